// Pushing the store's clockings to destinations: through receiver outages
// (refused, failing, an answer lost after the receiver took the batch) the
// cursor moves only past what was taken and each id arrives once; refused
// clockings are parked with the receiver's reason and sent again on retry;
// ERPNext's duplicate answer counts as delivered; a pusher killed between a
// send and its commit sends that batch again; kelo push says when a
// destination failed. Each clocking goes with its card's holder on its day
// and IN or OUT from the site's key meanings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "ProgramRig.h"
#include "TestReceiver.h"
#include "collector/PushRun.h"
#include "store/ExactlyOnce.h"
#include "store/SqliteStore.h"

namespace kelo::cli::test {
namespace {

using collector::ClockingPeople;
using collector::DestinationPush;
using collector::PushTarget;
using delivery::testing::Fault;
using delivery::testing::RefusingPort;
using delivery::testing::TestReceiver;

constexpr const char* kSecret = "push-test-hmac-5d1e";
constexpr const char* kToken = "api-key-77:api-secret-31";

// A secret file only its owner reads, as the destinations ask.
std::string SecretFile(const std::string& path, const std::string& secret) {
    WriteFile(path, secret + "\n");
    chmod(path.c_str(), 0600);
    return path;
}

store::DownloadFacts FactsOn(int day) {
    const std::string d = "2025-03-0" + std::to_string(day);
    return {d + "T10:00:00", d + "T10:00:05", "Europe/Berlin", {2025, 3, day}, 0};
}

class PushTest : public ::testing::Test {
  protected:
    PushTest() {
        // Two terminals, three downloads, seven clockings.
        const int64_t door = store.EnsureTerminal({"door", "l", 0});
        const int64_t gate = store.EnsureTerminal({"gate", "l", 1});
        store::Ingest(store, door, {{"1", 1, "03/01", "08:00"}, {"2", 1, "03/01", "08:02"}},
                      FactsOn(1));
        store::Ingest(
            store, gate,
            {{"1", 2, "03/01", "17:00"}, {"2", 2, "03/01", "17:01"}, {"9", 1, "03/02", "07:59"}},
            FactsOn(2));
        store::Ingest(store, door,
                      {{"1", 1, "03/01", "08:00"},
                       {"2", 1, "03/01", "08:02"},
                       {"1", 1, "03/03", "08:00"},
                       {"2", 1, "03/03", "08:03"}},
                      FactsOn(3));
        for (const store::StoredClocking& c : store.Clockings({})) ids.insert(c.id);
    }

    PushTarget Webhook(std::size_t batch, const std::string& url = "") const {
        delivery::WebhookSettings s;
        s.name = "hook";
        s.url = url.empty() ? receiver.WebhookUrl() : url;
        s.secretFile = secretFile;
        s.caFile = pki.caFile;
        s.batch = batch;
        s.timeout = std::chrono::seconds(2);
        return {s};
    }

    PushTarget Erpnext() const {
        delivery::ErpnextSettings s;
        s.name = "hr";
        s.url = receiver.SiteUrl();
        s.tokenFile = tokenFile;
        s.caFile = pki.caFile;
        s.timeout = std::chrono::seconds(2);
        return {s};
    }

    // Key 1 is in, key 2 out.
    static attendance::KeyMeanings InAndOut() {
        attendance::KeyMeanings keys;
        keys.byKey[1] = attendance::Meaning::In;
        keys.byKey[2] = attendance::Meaning::Out;
        return keys;
    }

    DestinationPush Push(const PushTarget& target) { return PushTo(store, target, people, {}); }

    std::set<std::string> Taken() const {
        const auto taken = receiver.TakenIds();
        return {taken.begin(), taken.end()};
    }

    TempDir dir;
    delivery::testing::TestPki pki = delivery::testing::MakeTestPki(dir.path);
    std::string secretFile = SecretFile(dir / "hook.key", kSecret);
    std::string tokenFile = SecretFile(dir / "hr.token", kToken);
    TestReceiver receiver{{pki, kSecret, kToken}};
    store::SqliteStore store{dir / "attendance.db"};
    ClockingPeople people{{}, InAndOut()};
    std::set<std::string> ids;
};

TEST_F(PushTest, ReceiverOutagesHoldTheCursorAndEachIdArrivesOnce) {
    // The first batch taken, the second refused by a failing receiver.
    receiver.QueueFaults({Fault::None(), Fault::Answer(503, "maintenance")});
    DestinationPush push = Push(Webhook(3));
    EXPECT_EQ(push.result.delivered, 3);
    EXPECT_NE(push.result.error.find("503"), std::string::npos) << push.result.error;
    EXPECT_EQ(push.status.pending, 4);
    EXPECT_EQ(push.status.failuresInARow, 1);
    EXPECT_EQ(push.status.lastErrorAt.empty(), false);

    // No receiver at all.
    RefusingPort refusing;
    push = Push(Webhook(3, refusing.Url("/hook")));
    EXPECT_EQ(push.result.delivered, 0);
    EXPECT_FALSE(push.result.error.empty());
    EXPECT_EQ(push.status.pending, 4);
    EXPECT_EQ(push.status.failuresInARow, 2);

    // The receiver takes the batch, and its answer is lost.
    receiver.QueueFaults({Fault::Drop()});
    push = Push(Webhook(3));
    EXPECT_EQ(push.result.delivered, 0);
    EXPECT_EQ(push.status.pending, 4);

    push = Push(Webhook(3));
    EXPECT_EQ(push.result.error, "");
    EXPECT_EQ(push.result.delivered, 4);
    EXPECT_EQ(push.status.pending, 0);
    EXPECT_EQ(push.status.failuresInARow, 0);
    EXPECT_FALSE(push.status.lastSuccess.empty());
    EXPECT_EQ(Taken(), ids);
    EXPECT_EQ(receiver.TakenIds().size(), ids.size());
    // The batch whose answer was lost came twice.
    int twice = 0;
    for (const std::string& id : ids) twice += receiver.TimesReceived(id) == 2;
    EXPECT_EQ(twice, 3);
    EXPECT_EQ(receiver.BadSignatures(), 0);

    // Nothing new: nothing sent.
    const int requests = receiver.RequestCount();
    EXPECT_EQ(Push(Webhook(3)).result.delivered, 0);
    EXPECT_EQ(receiver.RequestCount(), requests);
}

TEST_F(PushTest, RefusedClockingsAreParkedAndSentAgainOnRetry) {
    receiver.AddEmployee("1", "HR-EMP-1");
    receiver.AddEmployee("2", "HR-EMP-2");
    // The first check-in is made and its answer lost: the next push is told
    // it is a duplicate, which counts as delivered.
    receiver.QueueFaults({Fault::Drop()});
    DestinationPush push = Push(Erpnext());
    EXPECT_EQ(push.result.delivered, 0);
    EXPECT_FALSE(push.result.error.empty());
    push = Push(Erpnext());
    EXPECT_EQ(push.result.error, "");
    EXPECT_EQ(push.result.delivered, 6);
    EXPECT_EQ(push.result.parked, 1);  // card 9 is nobody's
    EXPECT_EQ(push.status.pending, 0);
    EXPECT_EQ(push.status.parked, 1);
    EXPECT_EQ(receiver.Checkins().size(), 6u);
    const auto parked = store.Parked("hr");
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].clocking.clocking.row.record.card, "9");
    EXPECT_NE(parked[0].reason.find("No Employee found"), std::string::npos) << parked[0].reason;
    // IN and OUT from the keys.
    for (const auto& checkin : receiver.Checkins())
        EXPECT_TRUE(checkin.logType == "IN" || checkin.logType == "OUT");

    // An id that is not parked is named; still refused, it stays parked.
    const std::vector<std::string> unknown{"nothing-1"};
    push = PushTo(store, Erpnext(), people, {}, &unknown);
    EXPECT_NE(push.result.error.find("nothing-1"), std::string::npos);
    const std::vector<std::string> nine{parked[0].clocking.clocking.id};
    push = PushTo(store, Erpnext(), people, {}, &nine);
    EXPECT_EQ(push.result.parked, 1);
    EXPECT_EQ(push.status.parked, 1);

    receiver.AddEmployee("9", "HR-EMP-9");
    push = PushTo(store, Erpnext(), people, {}, &nine);
    EXPECT_EQ(push.result.error, "");
    EXPECT_EQ(push.result.delivered, 1);
    EXPECT_EQ(push.status.parked, 0);
    EXPECT_EQ(receiver.Checkins().size(), 7u);
}

// By the employee number of the card's holder on the clocking's day, from
// the store's people: a reissued card goes to each holder for their own
// days, a card nobody held is parked. IN and OUT from the keys' meanings.
TEST_F(PushTest, ErpnextFindsTheEmployeeByTheHolderOnTheClockingsDay) {
    store.ReplacePeople({{"1", "E-100", "Ada", "", "", "2025-03-02"},
                         {"1", "E-200", "Ben", "", "2025-03-03", ""},
                         {"2", "E-300", "Cy", "", "", ""}});
    for (const char* employee : {"E-100", "E-200", "E-300"})
        receiver.AddEmployee(employee, std::string("HR-") + employee);
    PushTarget target = Erpnext();
    auto& settings = std::get<delivery::ErpnextSettings>(target.settings);
    settings.match = delivery::EmployeeMatch::EmployeeNumber;
    settings.employeeFieldname = "employee_number";
    const DestinationPush push = PushTo(store, target, collector::PeopleOf(store, InAndOut()), {});
    EXPECT_EQ(push.result.error, "");
    EXPECT_EQ(push.result.delivered, 6);
    ASSERT_EQ(push.result.parked, 1);
    EXPECT_EQ(store.Parked("hr")[0].reason, "card 9 has no employee number");
    std::multiset<std::string> got;
    for (const auto& checkin : receiver.Checkins()) {
        EXPECT_EQ(checkin.fieldname, "employee_number");
        got.insert(checkin.employee + " " + checkin.time.substr(0, 10) + " " + checkin.logType);
    }
    EXPECT_EQ(got,
              (std::multiset<std::string>{"HR-E-100 2025-03-01 IN", "HR-E-100 2025-03-01 OUT",
                                          "HR-E-300 2025-03-01 IN", "HR-E-300 2025-03-01 OUT",
                                          "HR-E-200 2025-03-03 IN", "HR-E-300 2025-03-03 IN"}));
}

TEST_F(PushTest, ADestinationThatCannotBeMadeIsAFailureOnRecord) {
    PushTarget target = Webhook(3);
    std::get<delivery::WebhookSettings>(target.settings).secretFile = dir / "missing.key";
    const DestinationPush push = Push(target);
    EXPECT_NE(push.result.error.find("missing.key"), std::string::npos) << push.result.error;
    EXPECT_EQ(push.status.lastError, push.result.error);
    EXPECT_EQ(push.status.pending, 7);
}

// The program: a configuration, the receiver in this process.
class PushProgramTest : public PushTest {
  protected:
    std::string Config(const std::string& url) const {
        const std::string path = dir / "collect.toml";
        WriteFile(path, "store = \"" + std::string(dir / "attendance.db") +
                            "\"\n[[push]]\nname = \"hook\"\nkind = \"webhook\"\nurl = \"" + url +
                            "\"\nsecret_file = \"" + secretFile + "\"\nca_file = \"" + pki.caFile +
                            "\"\nbatch = 4\ntimeout = \"5s\"\n");
        return path;
    }
};

TEST_F(PushProgramTest, APusherKilledBetweenASendAndItsCommitSendsTheBatchAgain) {
    const std::string config = Config(receiver.WebhookUrl());
    setenv("KELO_TEST_KILL_AT", "push-sent", 1);
    const Outcome killed = Kelo({"push", "--once", "--config", config});
    unsetenv("KELO_TEST_KILL_AT");
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_EQ(receiver.TakenIds().size(), 4u);  // the first batch arrived

    const Outcome again = Kelo({"push", "--once", "--config", config});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "push hook: 7 delivered, 0 parked, 0 pending\n");
    EXPECT_EQ(Taken(), ids);
    EXPECT_EQ(receiver.TakenIds().size(), ids.size());
    int twice = 0;
    for (const std::string& id : ids) twice += receiver.TimesReceived(id) == 2;
    EXPECT_EQ(twice, 4);

    const Outcome status = Kelo({"status", "--config", config});
    EXPECT_NE(status.out.find("Destination"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("hook "), std::string::npos) << status.out;
}

// A retry killed after ERPNext made the check-in and before the clocking
// left the parking sends it again on the next retry: ERPNext's duplicate
// answer counts as delivered, and no second check-in is made.
TEST_F(PushProgramTest, ARetryKilledAfterItsSendMakesNoSecondCheckin) {
    const std::string config = dir / "erp.toml";
    WriteFile(config, "store = \"" + std::string(dir / "attendance.db") +
                          "\"\n[[push]]\nname = \"hr\"\nkind = \"erpnext\"\nurl = \"" +
                          receiver.SiteUrl() + "\"\ntoken_file = \"" + tokenFile +
                          "\"\nca_file = \"" + pki.caFile + "\"\n");
    receiver.AddEmployee("1", "HR-EMP-1");
    receiver.AddEmployee("2", "HR-EMP-2");
    ASSERT_EQ(Kelo({"push", "--once", "--config", config}).status, 0);
    EXPECT_EQ(store.Parked("hr").size(), 1u);  // card 9
    receiver.AddEmployee("9", "HR-EMP-9");

    setenv("KELO_TEST_KILL_AT", "push-sent", 1);
    const Outcome killed = Kelo({"push", "retry", "hr", "--config", config});
    unsetenv("KELO_TEST_KILL_AT");
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_EQ(receiver.Checkins().size(), 7u);
    EXPECT_EQ(store.Parked("hr").size(), 1u);

    const Outcome again = Kelo({"push", "retry", "hr", "--config", config});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "push hr: 1 delivered, 0 parked, 0 pending\n");
    EXPECT_TRUE(store.Parked("hr").empty());
    EXPECT_EQ(receiver.Checkins().size(), 7u);
}

TEST_F(PushProgramTest, AFailedDestinationIsAnErrorLineAndAStatus) {
    RefusingPort refusing;
    const std::string config = Config(refusing.Url("/hook"));
    const Outcome failed = Kelo({"push", "--once", "--config", config});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err.rfind("kelo: push hook: failed: ", 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find("7 pending"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find(kSecret), std::string::npos);

    const Outcome status = Kelo({"status", "--config", config});
    EXPECT_NE(status.out.find("never"), std::string::npos) << status.out;

    const Outcome usage = Kelo({"push", "--config", config});
    EXPECT_EQ(usage.status, 2);
    const Outcome unknown = Kelo({"push", "retry", "payroll", "--config", config});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("payroll"), std::string::npos);
}

// Each clocking once across runs; the cursor moves only once the output is
// on disk, and a run that could not write leaves it where it was.
TEST_F(PushTest, ExportSinceCursorGivesEachClockingOnce) {
    const std::string db = dir / "attendance.db";
    const std::string cursor = dir / "export.cursor";
    auto exportTo = [&](const std::string& out) {
        return Kelo({"export", "--store", db, "--since-cursor", cursor, "--out", out});
    };
    auto idsIn = [](const std::string& csv) {  // the last column of each row
        std::set<std::string> found;
        std::istringstream lines(csv);
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line))
            found.insert(line.substr(line.rfind(',') + 1, line.size() - line.rfind(',') - 2));
        return found;
    };
    // Written nowhere: the cursor file is not made.
    EXPECT_NE(exportTo(dir / "missing/first.csv").status, 0);
    EXPECT_FALSE(std::filesystem::exists(cursor));

    ASSERT_EQ(exportTo(dir / "first.csv").status, 0);
    const std::string first = ReadFile(dir / "first.csv");
    EXPECT_EQ(idsIn(first), ids);

    // The output exists already: refused, nothing moves.
    const Outcome again = exportTo(dir / "first.csv");
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;

    ASSERT_EQ(exportTo(dir / "second.csv").status, 0);
    EXPECT_EQ(ReadFile(dir / "second.csv"), first.substr(0, first.find("\r\n") + 2));

    store::Ingest(store, store.EnsureTerminal({"gate", "l", 1}),
                  {{"1", 2, "03/01", "17:00"},
                   {"2", 2, "03/01", "17:01"},
                   {"9", 1, "03/02", "07:59"},
                   {"7", 1, "03/04", "07:00"}},
                  FactsOn(4));
    const Outcome written = exportTo(dir / "third.csv");
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string third = ReadFile(dir / "third.csv");
    EXPECT_EQ(std::count(third.begin(), third.end(), '\n'), 2);
    EXPECT_NE(third.find(",7,1,03/04,07:00,"), std::string::npos) << third;

    WriteFile(cursor, "not a cursor\n");
    EXPECT_EQ(exportTo(dir / "fourth.csv").status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "fourth.csv"));
}

}  // namespace
}  // namespace kelo::cli::test
