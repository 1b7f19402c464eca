// The hours page: the command's CSV for the same choice, the days and
// totals a person's table shows, and how a review decision changes them.

#include <gtest/gtest.h>

#include "PageRig.h"
#include "RunProgram.h"

namespace kelo::web::test {
namespace {

using kelo::test::RunProgram;

TEST(HoursPage, TheCsvIsTheCommandsForTheSameChoice) {
    PageRig rig;
    rig.FlaggedStore();
    struct Case {
        httplib::Params query;
        std::vector<std::string> options;
    };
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
        ASSERT_TRUE(Contains(command.out, "\r\n")) << command.out;

        const PageAnswer csv = rig.Get("/hours.csv", Role::Viewer, c.query);
        EXPECT_EQ(csv.status, 200);
        EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
        EXPECT_EQ(csv.filename, "hours-" + c.query.find("from")->second + "-" +
                                    c.query.find("to")->second + ".csv");
        EXPECT_EQ(csv.body, command.out);
    }
}

TEST(HoursPage, APersonsDaysAndTotalsAndADropThatChangesThem) {
    PageRig rig;
    const std::vector<std::string> flagged = rig.FlaggedStore();
    ASSERT_EQ(flagged.size(), 2u);

    // Today is in March: the page shows March unless asked.
    PageAnswer page = rig.Get("/hours", Role::Viewer);
    ASSERT_EQ(page.status, 200) << page.html;
    EXPECT_EQ(page.title, "Hours 2025-03-01 to 2025-03-31");
    EXPECT_TRUE(Contains(page.html, "href=\"/hours.csv?from=2025-03-01&amp;to=2025-03-31\""))
        << page.html;
    // A name from the store is text, never markup.
    EXPECT_TRUE(Contains(page.html, "<h2>Ann &lt;Example&gt; ")) << page.html;
    EXPECT_FALSE(Contains(page.html, "<Example>"));
    // Ann: in at 08:00 (and its possible repeat), out at 16:00.
    EXPECT_TRUE(Contains(page.html,
                         "<tr data-date=\"2025-03-03\" class=\"attention\"><td>2025-03-03</td>"
                         "<td>08:00</td><td>16:00</td><td class=\"worked\">8:00</td>"))
        << page.html;
    EXPECT_TRUE(Contains(page.html, "awaiting review 08:00 (door)")) << page.html;

    // The repeat of Ann's in dropped: her day is plain; Bob's repeat remains.
    const PageAnswer drop =
        rig.Post("/review/decide", Role::Clerk, {{"id", flagged[0]}, {"decision", "drop"}});
    ASSERT_EQ(drop.redirect, "/review") << drop.html;
    page = rig.Get("/hours", Role::Viewer, {{"employee", "0007"}, {"from", "2025-03-01"}});
    EXPECT_TRUE(Contains(page.html,
                         "<tr data-date=\"2025-03-03\"><td>2025-03-03</td><td>08:00</td>"
                         "<td>16:00</td><td class=\"worked\">8:00</td><td>0:00</td><td></td>"))
        << page.html;
    EXPECT_TRUE(Contains(page.html, "<th scope=\"row\">Total, 1 day</th>"));
    EXPECT_TRUE(Contains(page.html, "0 exceptions"));
    EXPECT_FALSE(Contains(page.html, "data-employee=\"0008\"")) << "only the employee asked for";
    EXPECT_TRUE(Contains(page.html, "<option value=\"0007\" selected>"));

    page = rig.Get("/hours", Role::Viewer, {{"department", "Yard"}});
    EXPECT_TRUE(Contains(page.html, "awaiting review 08:05 (door)")) << page.html;
    EXPECT_FALSE(Contains(page.html, "data-employee=\"0007\""));

    page = rig.Get("/hours", Role::Viewer, {{"from", "2025-04-01"}});
    EXPECT_TRUE(Contains(page.html, "No working day in this period.")) << page.html;
}

TEST(HoursPage, AnUnreasonablePeriodIsRefusedAsTheChoiceSays) {
    PageRig rig;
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
