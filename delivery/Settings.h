#pragma once
// What each kind of destination is set up with: the fields of a [[push]]
// table in plain values. SettingsProblems checks what can be checked
// without touching files; MakeDestination reads the files.

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace kelo::delivery {

// HTTPS POSTs of JSON batches, each signed with a shared secret.
struct WebhookSettings {
    std::string name;
    std::string url;         // https://...
    std::string secretFile;  // the HMAC key: a path, or a systemd credential's name
    std::string caFile;      // empty: the system's certificate store
    std::size_t batch = 500;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

// Which of a clocking's values the HR system finds the employee by.
enum class EmployeeMatch {
    Card,            // the card number (ERPNext's "Attendance Device ID")
    EmployeeNumber,  // the employee number from the people table
};

// ERPNext / Frappe HR: one call of the check-in method per clocking.
struct ErpnextSettings {
    std::string name;
    std::string url;  // the site: https://erp.example.com
    // The method's module path: this for Frappe HR (v14 and later);
    // "erpnext.hr.doctype.employee_checkin.employee_checkin.
    // add_log_based_on_employee_field" for the releases before it.
    std::string method =
        "hrms.hr.doctype.employee_checkin.employee_checkin."
        "add_log_based_on_employee_field";
    std::string tokenFile;  // "API_KEY:API_SECRET": a path, or a systemd credential's name
    std::string caFile;
    EmployeeMatch match = EmployeeMatch::Card;
    // The Employee field the value is looked up in; empty: the method's
    // default (attendance_device_id).
    std::string employeeFieldname;
    std::size_t batch = 100;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

// A CSV file per batch in a folder, for payroll systems that import files.
struct FolderSettings {
    std::string name;
    std::string folder;  // absolute path of an existing folder
    std::string prefix = "kelo";
    std::size_t batch = 500;
};

using PushSettings = std::variant<WebhookSettings, ErpnextSettings, FolderSettings>;

inline constexpr std::size_t kMaxBatch = 10000;

// Every problem with the settings, each a sentence naming the destination
// and the field; empty when they hold.
std::vector<std::string> SettingsProblems(const WebhookSettings& settings);
std::vector<std::string> SettingsProblems(const ErpnextSettings& settings);
std::vector<std::string> SettingsProblems(const FolderSettings& settings);
std::vector<std::string> SettingsProblems(const PushSettings& settings);

}  // namespace kelo::delivery
