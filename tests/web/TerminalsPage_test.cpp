// The Terminals page as served: the configured terminals and those only the
// store knows, each with its state word and the attention mark where it
// needs one, and the deliveries of the configuration's destinations.

#include <gtest/gtest.h>

#include "ConsoleRig.h"
#include "collect/CollectConfigFile.h"
#include "store/ExactlyOnce.h"

namespace kelo::test {
namespace {

// A download of one record finishing at `finished`; or a failure then.
void Collected(store::StoreBackend& store, const std::string& name, const std::string& finished,
               const std::string& failure = "") {
    // Ensures the terminal exists under its name and returns its id, so each name needs only one
    // call.
    const int64_t terminal = store.EnsureTerminal({name, "/dev/ttyS0", 0});
    // A failure commits a download with no records plus a failure event, and stops there.
    if (!failure.empty()) {
        store::NewDownload failed;
        failed.terminal = terminal;
        failed.started = failed.finished = finished;
        failed.timeZone = "UTC";
        failed.failure = failure;
        store.CommitDownload(failed);
        store.AddEvent({terminal, finished, "failure", failure, std::nullopt});
        return;
    }
    // A success ingests one record for card 0042, so each successful terminal adds one clocking.
    store::Ingest(store, terminal, {{"0042", 1, "2026/03/02", "08:00"}},
                  {finished, finished, "UTC", {2026, 3, 2}, 3});
}

// The row of the terminal's name, from its <tr> to its </tr>.
std::string RowOf(const std::string& page, const std::string& name) {
    // The match includes the closing quote, so one terminal's name cannot match a longer name.
    const size_t at = page.find("<tr data-terminal=\"" + name + "\"");
    if (at == std::string::npos) return {};
    // The row runs up to, but not including, its closing tag, so the checks stay within that row.
    return page.substr(at, page.find("</tr>", at) - at);
}

TEST(TerminalsPage, EachTerminalWithItsStateAndTheDeliveries) {
    const cli::ConfigFile config = cli::ParseConfigFile(R"(
[schedule]
every = "15m"
[[line]]
device = "/dev/ttyS0"
terminal = [ { number = 0, name = "front" }, { number = 1, name = "late" },
             { number = 2, name = "back" }, { number = 3, name = "gate" },
             { number = 4, name = "dock" } ]
[[push]]
name = "payroll"
kind = "folder"
path = "/tmp/nowhere"
)",
                                                        "test.toml");
    // The rig serves every page and reads terminals and destinations from this configuration.
    ConsoleRig rig({}, {}, web::AddPages, config);
    {
        auto store = rig.Open(store::StoreAccess::ReadWrite);
        Collected(*store, "front", "2026-03-02T09:50:00");
        Collected(*store, "late", "2026-03-02T09:32:00");  // 28 minutes: past 27.5
        Collected(*store, "gate", "2026-03-02T09:55:00", "configuration read: time-out");
        Collected(*store, "dock", "2026-03-02T09:55:00",
                  "Cannot open /dev/ttyS0: in use by another program");
        // retired is known only to the store, not to the configuration.
        Collected(*store, "retired", "2026-01-10T12:00:00");
    }
    Browser browser(rig.Port());
    ASSERT_EQ(303, browser.LogIn("vera"));
    const std::string page = browser.Get("/terminals")->body;
    struct Expected {
        std::string name;
        std::string state;
        bool attention;
    };
    // back is configured and never collected, so it has no store row. It still gets a row, and it
    // needs attention.
    for (const Expected& e :
         {Expected{"front", "ok", false}, Expected{"late", "stale", true},
          Expected{"back", "never collected", true}, Expected{"gate", "failing", true},
          Expected{"dock", "line busy", true}, Expected{"retired", "not configured", false}}) {
        SCOPED_TRACE(e.name);
        const std::string row = RowOf(page, e.name);
        ASSERT_FALSE(row.empty()) << page;
        EXPECT_NE(std::string::npos, row.find("data-state=\"" + e.state + "\"")) << row;
        EXPECT_NE(std::string::npos, row.find(">" + e.state + "</td>")) << row;
        // The mark is checked in both directions, so ok and not configured must not carry it.
        EXPECT_EQ(e.attention, row.find("class=\"attention\"") != std::string::npos) << row;
    }
    EXPECT_LT(page.find("data-terminal=\"dock\""), page.find("data-terminal=\"retired\""))
        << "the configured ones first, in the file's order";
    const size_t payroll = page.find("<tr data-destination=\"payroll\"");
    ASSERT_NE(std::string::npos, payroll) << page;
    // front, late and retired each ingested one record, while gate and dock stored none. That
    // gives the three waiting for payroll.
    EXPECT_NE(std::string::npos, page.find("<td class=\"number\">3</td>", payroll))
        << "the three clockings stored wait to be delivered" << page.substr(payroll);
}

}  // namespace
}  // namespace kelo::test
