// What each kind of destination refuses in its settings, and in words that
// say what to change.

#include "delivery/Settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "TempDir.h"
#include "delivery/Destination.h"
#include "delivery/MakeDestination.h"

namespace kelo::delivery {
namespace {

// A valid webhook baseline. Every webhook case changes one field of a copy of it, so it must
// itself raise no problem. Batch and timeout keep their defaults, which therefore have to lie
// inside the ranges tested below.
WebhookSettings Webhook() {
    WebhookSettings s;
    s.name = "payroll";
    s.url = "https://hooks.example.com/kelo";
    s.secretFile = "/etc/kelo/webhook.key";
    return s;
}

// A valid ERPNext baseline with a bare relative `tokenFile`. `ExpectProblems` first requires this
// to pass, so a relative token file is accepted, as are the default `method` and
// `employeeFieldname`.
ErpnextSettings Erpnext() {
    ErpnextSettings s;
    s.name = "hr";
    s.url = "https://erp.example.com";
    s.tokenFile = "erpnext-token";
    return s;
}

// A valid folder baseline. The default `prefix` is left in place and must pass.
FolderSettings Folder() {
    FolderSettings s;
    s.name = "exports";
    s.folder = "/srv/payroll/in";
    return s;
}

// Each problem must be found, and named in the text.
template <class Settings>
struct Case {
    // Text that must appear inside the single problem the change causes, such as "batch must be".
    const char* says;
    // Breaks exactly one rule on a copy of the valid settings. It must not raise a second problem,
    // or the size check fails.
    std::function<void(Settings&)> change;
};

// Checks the baseline both as the concrete settings type and, per case, wrapped in `PushSettings`,
// so both forms of `SettingsProblems` are exercised. `ASSERT_EQ` returns from this helper, so the
// first case that yields zero or two problems hides the cases after it.
template <class Settings>
void ExpectProblems(Settings valid, const std::vector<Case<Settings>>& cases) {
    EXPECT_TRUE(SettingsProblems(valid).empty());
    for (const auto& c : cases) {
        Settings s = valid;
        c.change(s);
        const std::vector<std::string> problems = SettingsProblems(PushSettings(s));
        ASSERT_EQ(problems.size(), 1u) << c.says;
        EXPECT_NE(problems[0].find(c.says), std::string::npos) << problems[0];
    }
}

// Both ends of each range are probed just outside it. Batch 0 and 10001 are refused, so 1 to 10000
// passes. Timeout 0 ms and 11 minutes are refused. A name with a space or a leading hyphen gives
// the same "letters, digits" text.
TEST(Settings, WebhookProblems) {
    ExpectProblems<WebhookSettings>(
        Webhook(),
        {
            {"every destination needs a name", [](auto& s) { s.name = ""; }},
            {"letters, digits", [](auto& s) { s.name = "pay roll"; }},
            {"letters, digits", [](auto& s) { s.name = "-x"; }},
            {"url is missing", [](auto& s) { s.url = ""; }},
            {"https://", [](auto& s) { s.url = "http://hooks.example.com/kelo"; }},
            {"not a URL", [](auto& s) { s.url = "hooks.example.com/kelo"; }},
            {"user or password", [](auto& s) { s.url = "https://me:pw@hooks.example.com/"; }},
            {"fragment", [](auto& s) { s.url = "https://hooks.example.com/#x"; }},
            {"secret_file is missing", [](auto& s) { s.secretFile = ""; }},
            {"batch must be 1 to 10000, not 0", [](auto& s) { s.batch = 0; }},
            {"batch must be", [](auto& s) { s.batch = 10001; }},
            {"timeout", [](auto& s) { s.timeout = std::chrono::milliseconds(0); }},
            {"timeout", [](auto& s) { s.timeout = std::chrono::minutes(11); }},
        });
}

// Only rules that differ from, or repeat for, the webhook are listed. A query in the url is
// refused, and `method` must be a dotted path: empty, a doubled dot and slashes each fail.
TEST(Settings, ErpnextProblems) {
    ExpectProblems<ErpnextSettings>(
        Erpnext(), {
                       {"https://", [](auto& s) { s.url = "http://erp.example.com"; }},
                       {"without a query", [](auto& s) { s.url = "https://erp.example.com/?a=b"; }},
                       {"dotted module path", [](auto& s) { s.method = ""; }},
                       {"dotted module path", [](auto& s) { s.method = "hrms..add_log"; }},
                       {"dotted module path", [](auto& s) { s.method = "hrms/hr/add_log"; }},
                       {"token_file is missing", [](auto& s) { s.tokenFile = ""; }},
                       {"employee_fieldname", [](auto& s) { s.employeeFieldname = "card no"; }},
                       {"batch must be", [](auto& s) { s.batch = 0; }},
                   });
    // The older releases' path is as good as the newer one's.
    ErpnextSettings older = Erpnext();
    // A five-part dotted path must pass like the default, so `method` is checked by shape rather
    // than against one fixed value.
    older.method =
        "erpnext.hr.doctype.employee_checkin.employee_checkin.add_log_based_on_employee_field";
    EXPECT_TRUE(SettingsProblems(older).empty());
}

// The folder must be absolute, so both empty and relative paths fail. The prefix may not be empty,
// start with a dot or hold a slash. Batch 20000 shows folders keep a batch ceiling below that
// value.
TEST(Settings, FolderProblems) {
    ExpectProblems<FolderSettings>(Folder(),
                                   {
                                       {"absolute path", [](auto& s) { s.folder = ""; }},
                                       {"absolute path", [](auto& s) { s.folder = "payroll/in"; }},
                                       {"prefix", [](auto& s) { s.prefix = ""; }},
                                       {"prefix", [](auto& s) { s.prefix = ".hidden"; }},
                                       {"prefix", [](auto& s) { s.prefix = "a/b"; }},
                                       {"batch must be", [](auto& s) { s.batch = 20000; }},
                                   });
}

TEST(Settings, EveryProblemIsNamedAtOnceAndNamesTheDestination) {
    WebhookSettings s = Webhook();
    s.url = "ftp://x";
    s.secretFile = "";
    s.batch = 0;
    const auto problems = SettingsProblems(s);
    ASSERT_EQ(problems.size(), 3u);
    for (const std::string& problem : problems)
        EXPECT_TRUE(problem.starts_with("push \"payroll\": ")) << problem;
    try {
        MakeDestination(s);
        // Reached only when `MakeDestination` returns. An exception of any other type than
        // `DeliveryError` escapes and fails the test instead.
        ADD_FAILURE() << "made a destination from settings that do not hold";
    } catch (const DeliveryError& e) {
        // The thrown message must hold every problem text, so a user sees all three at once.
        for (const std::string& problem : problems)
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
    }
}

// `SettingsProblems` judges the path only by its text. Whether the folder exists is checked only
// when `MakeDestination` runs: a missing subfolder throws, and the existing temp directory passes.
TEST(Settings, AFolderThatIsNotOneIsRefusedWhenTheDestinationIsMade) {
    test::TempDir dir;
    FolderSettings s = Folder();
    s.folder = dir / "missing";
    EXPECT_THROW(MakeDestination(s), DeliveryError);
    s.folder = dir.path;
    EXPECT_NO_THROW(MakeDestination(s));
}

}  // namespace
}  // namespace kelo::delivery
