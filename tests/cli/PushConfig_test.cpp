// [[push]] tables: each kind read into its settings, and every mistake
// refused with the file and line.
#include <gtest/gtest.h>

#include "collect/CollectConfigFile.h"

namespace kelo::cli {
namespace {

// Three [[push]] tables of different kinds, plus a [keys] table shared by every destination. The
// timeout text "45s" becomes a std::chrono duration.
TEST(PushConfig, EachKindIsReadIntoItsSettings) {
    const CollectConfig config = ParseCollectConfig(R"(
[[push]]
name = "hook"
kind = "webhook"
url = "https://hr.example.com/kelo"
secret_file = "hook-key"
batch = 200
timeout = "45s"
[[push]]
name = "hr"
kind = "erpnext"
url = "https://erp.example.com"
token_file = "/etc/kelo/erp.token"
method = "erpnext.hr.doctype.employee_checkin.employee_checkin.add_log_based_on_employee_field"
match = "employee"
[[push]]
name = "payroll"
kind = "folder"
path = "/srv/payroll/in"
[keys]
1 = "in"
2 = "out"
)",
                                                    "collect.toml");
    ASSERT_EQ(config.push.size(), 3u);
    // std::get throws if the variant holds another kind's settings, so each line also checks that
    // the kind picked the right settings type.
    const auto& hook = std::get<delivery::WebhookSettings>(config.push[0].settings);
    EXPECT_EQ(hook.secretFile, "hook-key");
    EXPECT_EQ(hook.batch, 200u);
    EXPECT_EQ(hook.timeout, std::chrono::seconds(45));
    // The site's key meanings, for every destination's IN and OUT.
    EXPECT_EQ(config.keys.Of(2), attendance::Meaning::Out);
    const auto& hr = std::get<delivery::ErpnextSettings>(config.push[1].settings);
    // The text "employee" maps to EmployeeNumber.
    EXPECT_EQ(hr.match, delivery::EmployeeMatch::EmployeeNumber);
    // rfind from position 0 returning 0 means the method begins with that prefix.
    EXPECT_EQ(hr.method.rfind("erpnext.hr.", 0), 0u);
    EXPECT_EQ(std::get<delivery::FolderSettings>(config.push[2].settings).folder,
              "/srv/payroll/in");
}

TEST(PushConfig, MistakesAreRefusedWithTheirLine) {
    const std::string hook =
        "[[push]]\nname = \"hook\"\nkind = \"webhook\"\nurl = \"https://h/x\"\n"
        "secret_file = \"k\"\n";
    struct Case {
        std::string text;
        std::string says;
    } cases[] = {
        {"[[push]]\nname = \"a\"\nkind = \"ftp\"\n", "kind must be"},
        {hook + "password = \"x\"\n", "line 6: push: unknown setting \"password\""},
        {hook + hook, "given twice"},
        {"[[push]]\nname = \"a\"\nkind = \"webhook\"\nurl = \"http://h/x\"\nsecret_file = \"k\"\n",
         "https://"},
        {"[[push]]\nname = \"a\"\nkind = \"webhook\"\nurl = \"https://h/x\"\n", "secret_file"},
        {hook + "batch = 0\n", "batch must be"},
        {hook + "timeout = \"1h\"\n", "timeout must be"},
        {"[[push]]\nname = \"hr\"\nkind = \"erpnext\"\nurl = \"https://e\"\ntoken_file = \"t\"\n"
         "match = \"badge\"\n",
         "match must be"},
        {"push = 3\n", "[[push]] tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseCollectConfig(c.text, "collect.toml");
            ADD_FAILURE() << "accepted";
        } catch (const collector::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // Every message begins with the file and a line, even for problems such as a missing
            // setting.
            EXPECT_EQ(std::string(e.what()).rfind("collect.toml: line ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace kelo::cli
