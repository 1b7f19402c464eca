// The hours page: the command's CSV for the same choice, everyone's period
// a row a person with the totals of that person's page and of the command,
// the days and totals a person's table shows, and how a review decision
// changes them.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "PageRig.h"
#include "RunProgram.h"
#include "readers/HoursReport.h"
#include "store/ExactlyOnce.h"

namespace kelo::web::test {
namespace {

using kelo::test::RunProgram;

// For each choice the program's "report hours" CSV, run with the rig's configuration file, must
// equal the body of /hours.csv byte for byte.
TEST(HoursPage, TheCsvIsTheCommandsForTheSameChoice) {
    PageRig rig;
    rig.FlaggedStore();
    struct Case {
        httplib::Params query;
        std::vector<std::string> options;
    };
    // The April period contains no stored clocking, so the page and the command must also agree
    // when the period is empty.
    const Case cases[] = {
        {{{"from", "2025-03-01"}, {"to", "2025-03-31"}},
         {"--from", "2025-03-01", "--to", "2025-03-31"}},
        {{{"from", "2025-03-03"}, {"to", "2025-03-03"}, {"employee", "0007"}},
         {"--from", "2025-03-03", "--to", "2025-03-03", "--employee", "0007"}},
        {{{"from", "2025-03-01"}, {"to", "2025-03-31"}, {"department", "Yard"}},
         {"--from", "2025-03-01", "--to", "2025-03-31", "--department", "Yard"}},
        {{{"from", "2025-04-01"}, {"to", "2025-04-30"}},
         {"--from", "2025-04-01", "--to", "2025-04-30"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"report", "hours",    "--format",
                                         "csv",    "--config", rig.configFile};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const kelo::test::Outcome command = RunProgram(KELO_PROGRAM, args, kelo::test::RunSetup{});
        ASSERT_EQ(command.status, 0) << command.err;
        // The command's output uses CRLF line ends, so the comparison below covers the line
        // terminators too.
        ASSERT_TRUE(Contains(command.out, "\r\n")) << command.out;

        const PageAnswer csv = rig.Get("/hours.csv", Role::Viewer, c.query);
        EXPECT_EQ(csv.status, 200);
        EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
        // The download name is built from both ends, e.g. hours-2025-03-01-2025-03-31.csv.
        EXPECT_EQ(csv.filename, "hours-" + c.query.find("from")->second + "-" +
                                    c.query.find("to")->second + ".csv");
        EXPECT_EQ(csv.body, command.out);
    }
}

// A row's cells as text, found by the row's start in `html`.
std::vector<std::string> CellsOfRow(const std::string& html, const std::string& rowStart) {
    // Returns no cells when the row's start is missing. The row is cut at the next "</tr>"; if
    // there is none, find yields npos and substr keeps the rest of the page.
    const size_t at = html.find(rowStart);
    if (at == std::string::npos) return {};
    const std::string row = html.substr(at, html.find("</tr>", at) - at);
    // The non-greedy pattern takes each td or th cell in turn. Tags inside a cell are stripped,
    // but entities are not decoded, so a link cell becomes "Ann &lt;Example&gt;".
    static const std::regex cell("<t[dh][^>]*>(.*?)</t[dh]>");
    static const std::regex tag("<[^>]*>");
    std::vector<std::string> cells;
    for (auto it = std::sregex_iterator(row.begin(), row.end(), cell); it != std::sregex_iterator();
         ++it)
        cells.push_back(std::regex_replace((*it)[1].str(), tag, ""));
    return cells;
}

TEST(HoursPage, EveryonesRowsHoldTheTotalsOfTheirPagesAndOfTheCommand) {
    PageRig rig;
    rig.FlaggedStore();
    // Ann: a day with a break; a night shift begun on the period's last day
    // and ended after it. Bob: a day without its out.
    {
        const auto store = rig.OpenStore();
        const int64_t t = store->EnsureTerminal({"door", "/dev/ttyS0", 1});
        // These add to the flagged store's clockings on the 3rd. Ann's 22:00 in on the 31st is
        // closed by an out on 1 April, outside the period asked for.
        store::Ingest(*store, t,
                      {{"7", 0, "2025/03/04", "07:58"},
                       {"7", 1, "2025/03/04", "12:00"},
                       {"7", 0, "2025/03/04", "12:30"},
                       {"7", 1, "2025/03/04", "17:01"},
                       {"8", 0, "2025/03/05", "09:00"},
                       {"7", 0, "2025/03/31", "22:00"},
                       {"7", 1, "2025/04/01", "06:00"}},
                      {"2025-04-01T09:00:00", "2025-04-01T09:00:05", "UTC", {2025, 4, 1}, 0});
    }
    const httplib::Params march = {{"from", "2025-03-01"}, {"to", "2025-03-31"}};
    const PageAnswer summary = rig.Get("/hours", Role::Viewer, march);
    ASSERT_EQ(summary.status, 200) << summary.html;
    // The summary for everyone has person rows only; day rows carry data-date.
    EXPECT_FALSE(Contains(summary.html, "data-date=")) << "no day rows for everyone";
    // A name from the store is text, never markup; it leads to the person's days.
    EXPECT_TRUE(Contains(summary.html,
                         "<a href=\"/hours?employee=0007&amp;from=2025-03-01&amp;"
                         "to=2025-03-31\">Ann &lt;Example&gt;</a>"))
        << summary.html;
    EXPECT_FALSE(Contains(summary.html, "<Example>"));

    std::vector<std::string> args = {"report",       "hours",  "--format",   "csv",  "--config",
                                     rig.configFile, "--from", "2025-03-01", "--to", "2025-03-31"};
    const kelo::test::Outcome command = RunProgram(KELO_PROGRAM, args, kelo::test::RunSetup{});
    ASSERT_EQ(command.status, 0) << command.err;

    struct Person {
        std::string employee;
        int days;  // what each source must agree on, checked against this too
        int exceptionDays;
    };
    // Ann works three days (the 3rd, 4th and 31st) with one exception day. Bob works two days (the
    // 3rd and the 5th), both counted as exceptions.
    for (const Person& p : {Person{"0007", 3, 1}, Person{"0008", 2, 2}}) {
        SCOPED_TRACE(p.employee);
        // Employee, name, department, days, worked, break, days with exceptions.
        const std::vector<std::string> row =
            CellsOfRow(summary.html, "<tr data-employee=\"" + p.employee + "\"");
        // Seven cells: employee, name, department, days, worked, break, days with exceptions.
        ASSERT_EQ(row.size(), 7u) << summary.html;
        EXPECT_EQ(row[3], std::to_string(p.days));
        // The wording follows the count: 1 gives "1 day to check", 2 gives "2 days to check".
        EXPECT_EQ(row[6], std::to_string(p.exceptionDays) +
                              (p.exceptionDays == 1 ? " day to check" : " days to check"));
        EXPECT_TRUE(Contains(summary.html,
                             "<tr data-employee=\"" + p.employee + "\" class=\"attention\">"));

        httplib::Params one = march;
        one.emplace("employee", p.employee);
        const PageAnswer page = rig.Get("/hours", Role::Viewer, one);
        // The person's own page must show the same day count in its total row, and the same worked
        // and break as the summary's cells 4 and 5.
        const std::vector<std::string> total = CellsOfRow(page.html, "<tr class=\"total\">");
        ASSERT_EQ(total.size(), 6u) << page.html;
        EXPECT_EQ(total[0], "Total, " + std::to_string(p.days) + " days");
        EXPECT_EQ(total[3], row[4]) << "worked";
        EXPECT_EQ(total[4], row[5]) << "break";

        // The command's total row: employee,name,total,,,worked,break,exceptions,...
        std::istringstream lines(command.out);
        std::string line;
        std::vector<std::string> csv;
        while (std::getline(lines, line))
            if (line.rfind(p.employee + ",", 0) == 0 && Contains(line, ",total,")) {
                std::istringstream fields(line);
                for (std::string f; std::getline(fields, f, ',');) csv.push_back(f);
            }
        ASSERT_GE(csv.size(), 7u) << command.out;
        // The CSV's worked and break are whole numbers; formatted by HoursMinutes they must match
        // the page's text.
        EXPECT_EQ(cli::HoursMinutes(std::stoll(csv[5])), row[4]) << "worked";
        EXPECT_EQ(cli::HoursMinutes(std::stoll(csv[6])), row[5]) << "break";
    }

    // A department's rows are its people only.
    const PageAnswer yard = rig.Get("/hours", Role::Viewer, {{"department", "Yard"}});
    // A department alone, with no dates, still filters the rows down to that department's people.
    EXPECT_TRUE(Contains(yard.html, "<tr data-employee=\"0008\"")) << yard.html;
    EXPECT_FALSE(Contains(yard.html, "data-employee=\"0007\""));
}

TEST(HoursPage, APersonsDaysAndTotalsAndADropThatChangesThem) {
    PageRig rig;
    const std::vector<std::string> flagged = rig.FlaggedStore();
    // One flagged repeat each for Ann and Bob; the test takes flagged[0] as Ann's because of the
    // store's order.
    ASSERT_EQ(flagged.size(), 2u);

    // Today is in March: the page shows March unless asked.
    PageAnswer page = rig.Get("/hours", Role::Viewer);
    ASSERT_EQ(page.status, 200) << page.html;
    // The rig's now is 2025-03-10, so with no query the period is March.
    EXPECT_EQ(page.title, "Hours 2025-03-01 to 2025-03-31");
    EXPECT_TRUE(Contains(page.html, "href=\"/hours.csv?from=2025-03-01&amp;to=2025-03-31\""))
        << page.html;
    // Ann's page: a name from the store is text, never markup.
    page = rig.Get("/hours", Role::Viewer, {{"employee", "0007"}});
    EXPECT_TRUE(Contains(page.html, "<h2>Ann &lt;Example&gt; ")) << page.html;
    EXPECT_FALSE(Contains(page.html, "<Example>"));
    // Ann: in at 08:00 (and its possible repeat), out at 16:00.
    EXPECT_TRUE(Contains(page.html,
                         "<tr data-date=\"2025-03-03\" class=\"attention\"><td>2025-03-03</td>"
                         "<td>08:00</td><td>16:00</td><td class=\"worked\">8:00</td>"))
        << page.html;
    // The flagged repeat appears on the day as awaiting review, with its time and terminal.
    EXPECT_TRUE(Contains(page.html, "awaiting review 08:00 (door)")) << page.html;

    // The repeat of Ann's in dropped: her day is plain; Bob's repeat remains.
    const PageAnswer drop =
        rig.Post("/review/decide", Role::Clerk, {{"id", flagged[0]}, {"decision", "drop"}});
    // A decision answers with a redirect back to the review list, not with a page.
    ASSERT_EQ(drop.redirect, "/review") << drop.html;
    page = rig.Get("/hours", Role::Viewer, {{"employee", "0007"}, {"from", "2025-03-01"}});
    // After the drop Ann's day row loses the attention class, shows a 0:00 break and an empty last
    // cell.
    EXPECT_TRUE(Contains(page.html,
                         "<tr data-date=\"2025-03-03\"><td>2025-03-03</td><td>08:00</td>"
                         "<td>16:00</td><td class=\"worked\">8:00</td><td>0:00</td><td></td>"))
        << page.html;
    // A single day gives the singular form "1 day".
    EXPECT_TRUE(Contains(page.html, "<th scope=\"row\">Total, 1 day</th>"));
    EXPECT_TRUE(Contains(page.html, "0 exceptions"));
    EXPECT_FALSE(Contains(page.html, "data-employee=\"0008\"")) << "only the employee asked for";
    EXPECT_TRUE(Contains(page.html, "<option value=\"0007\" selected>"));

    page = rig.Get("/hours", Role::Viewer, {{"employee", "0008"}});
    EXPECT_TRUE(Contains(page.html, "awaiting review 08:05 (door)")) << page.html;

    // Only "from" in April gives the period to 30 April, in which the flagged store has no
    // clocking.
    page = rig.Get("/hours", Role::Viewer, {{"from", "2025-04-01"}});
    EXPECT_TRUE(Contains(page.html, "No working day in this period.")) << page.html;
}

TEST(HoursPage, AnUnreasonablePeriodIsRefusedAsTheChoiceSays) {
    PageRig rig;
    // The page and the CSV both refuse with 400 and the choice's own message; no CSV body is sent
    // with the refusal.
    for (const char* path : {"/hours", "/hours.csv"}) {
        const PageAnswer page =
            rig.Get(path, Role::Viewer, {{"from", "2020-01-01"}, {"to", "2025-01-01"}});
        EXPECT_EQ(page.status, 400) << path;
        EXPECT_TRUE(Contains(page.html, "at most 366 days")) << page.html;
        EXPECT_TRUE(page.body.empty());
    }
}

}  // namespace
}  // namespace kelo::web::test
