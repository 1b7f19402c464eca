#pragma once
// An HTTPS receiver for the delivery tests, on 127.0.0.1 at a port of its
// own, with a certificate from a test authority. It takes webhook batches
// at /hook (checking their signature, counting each id once however often
// it comes) and answers ERPNext's check-in method at /api/method/<method>
// as that method does, duplicates included. On demand it misbehaves: a
// queue of faults, one per request, then normal answers again.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestPki.h"

namespace kelo::delivery::testing {

struct Fault {
    enum class Kind {
        Status,        // answers `status` with `body`, taking nothing
        TakeThenDrop,  // takes the request, then closes the connection unanswered
        TakeThenHang,  // takes the request, then answers only after Release()
        EchoHeaders,   // answers `status` with the request's headers as its body
    };
    Kind kind = Kind::Status;
    int status = 500;
    std::string body;
    std::string contentType = "text/plain";
    std::string location;  // a Location header, for redirects

    // The request goes through unharmed.
    static Fault None() { return {Kind::Status, 0, {}, {}, {}}; }
    static Fault Answer(int status, std::string body = {}) {
        return {Kind::Status, status, std::move(body), "text/plain", {}};
    }
    static Fault Redirect(int status, std::string location) {
        return {Kind::Status, status, {}, "text/plain", std::move(location)};
    }
    static Fault Drop() { return {Kind::TakeThenDrop, 0, {}, {}, {}}; }
    static Fault Hang() { return {Kind::TakeThenHang, 0, {}, {}, {}}; }
    static Fault Echo(int status) { return {Kind::EchoHeaders, status, {}, {}, {}}; }
};

struct ReceiverOptions {
    TestPki pki;
    std::string webhookSecret;  // the HMAC key batches must be signed with
    std::string erpnextToken;   // API_KEY:API_SECRET
    std::string erpnextMethod =
        "hrms.hr.doctype.employee_checkin.employee_checkin.add_log_based_on_employee_field";
    bool keepRequests = true;  // false: only counts (for the benchmark)
};

struct SeenRequest {
    std::string path;
    httplib::Headers headers;
    std::string body;
    httplib::Params params;
};

struct Checkin {
    std::string employee, time, deviceId, logType, fieldname;
};

class TestReceiver {
  public:
    explicit TestReceiver(ReceiverOptions options);
    ~TestReceiver();
    TestReceiver(const TestReceiver&) = delete;
    TestReceiver& operator=(const TestReceiver&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const;  // https://127.0.0.1:PORT + path
    std::string WebhookUrl() const { return Url("/hook"); }
    std::string SiteUrl() const { return Url(""); }

    void QueueFaults(std::vector<Fault> faults);
    // The webhook lists `id` as refused, with `reason`.
    void RefuseId(const std::string& id, const std::string& reason);
    // An employee the ERPNext method finds by `fieldValue`.
    void AddEmployee(const std::string& fieldValue, const std::string& employee,
                     bool active = true);
    // Lets the answers TakeThenHang holds now go.
    void Release();

    // Webhook: each id taken once, in the order they first came.
    std::vector<std::string> TakenIds() const;
    // How often `id` came in a batch, taken, refused or repeated.
    int TimesReceived(const std::string& id) const;
    int BadSignatures() const;
    // ERPNext: the check-ins made.
    std::vector<Checkin> Checkins() const;
    // Every request that reached a handler, in order.
    std::vector<SeenRequest> Requests() const;
    int RequestCount() const;

  private:
    void Webhook(const httplib::Request& request, httplib::Response& response);
    void Erpnext(const httplib::Request& request, httplib::Response& response);
    // What the receiver does with a request that reached it unharmed.
    void TakeBatch(const httplib::Request& request, httplib::Response& response);
    void TakeCheckin(const httplib::Request& request, httplib::Response& response);
    // Applies a queued fault that answers without taking anything; true when
    // one did.
    bool AnswerWithFault(const Fault& fault, const httplib::Request& request,
                         httplib::Response& response);
    // After the request was handled, before the answer leaves: drop, hang
    // or go on.
    void AfterTaking(const Fault& fault, const httplib::Request& request);
    Fault NextFault(const httplib::Request& request);

    ReceiverOptions options_;
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    unsigned releases_ = 0;  // Release() calls so far
    std::deque<Fault> faults_;
    std::map<std::string, std::string> refuse_;
    struct Employee {
        std::string name;
        bool active;
    };
    std::map<std::string, Employee> employees_;
    std::vector<std::string> taken_;
    std::map<std::string, int> times_;
    int badSignatures_ = 0;
    std::vector<Checkin> checkins_;
    std::set<std::pair<std::string, std::string>> checkinKeys_;
    std::vector<SeenRequest> requests_;
    int requestCount_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening,
// held until this goes.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string Url(const std::string& path) const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace kelo::delivery::testing
