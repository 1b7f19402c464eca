// The review page: possible repeats decided by the logged-in clerk and
// audited, refusals that record nothing, and parked deliveries sent again
// as kelo push retry sends them.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "PageRig.h"
#include "TestReceiver.h"
#include "collector/PushRun.h"

namespace kelo::web::test {
namespace {

TEST(ReviewPage, AClerkDecidesAndTheDecisionIsRecordedAsTheirs) {
    PageRig rig;
    // FlaggedStore fills the store with two possible repeats and returns their ids.
    const std::vector<std::string> ids = rig.FlaggedStore();
    ASSERT_EQ(ids.size(), 2u);

    // A viewer sees both, with no form to decide.
    PageAnswer page = rig.Get("/review", Role::Viewer);
    for (const std::string& id : ids)
        EXPECT_TRUE(Contains(page.html, "<tr data-id=\"" + id + "\" class=\"attention\">"))
            << page.html;
    // A viewer's page has no form at all, so it offers no CSRF field and no decide button.
    EXPECT_FALSE(Contains(page.html, "<form")) << page.html;
    EXPECT_TRUE(Contains(page.html, "No decision yet."));

    page = rig.Get("/review", Role::Clerk);
    // The clerk's forms carry the rig's fixed CSRF token.
    EXPECT_TRUE(Contains(page.html, "name=\"csrf\" value=\"rig-csrf-token\"")) << page.html;
    EXPECT_TRUE(Contains(page.html, "name=\"id\" value=\"" + ids[1] + "\""));

    // The decision takes its time from rig.now, which shows in the notice and the stored record.
    rig.now = "2025-03-10T12:34:56";
    const PageAnswer keep =
        rig.Post("/review/decide", Role::Clerk, {{"id", ids[1]}, {"decision", "keep"}}, "carla");
    EXPECT_EQ(keep.redirect, "/review");
    EXPECT_EQ(keep.notice, "Kept " + ids[1] + " (by carla, 2025-03-10T12:34:56)");
    EXPECT_EQ(rig.audit, std::vector<std::string>{"review-keep: " + ids[1]});

    // Only the decided clocking gains a latest decision. The other stays undecided and in its
    // place.
    const std::vector<store::FlaggedClocking> flagged = rig.OpenStore()->Flagged();
    ASSERT_EQ(flagged.size(), 2u);
    EXPECT_FALSE(flagged[0].latest);
    ASSERT_TRUE(flagged[1].latest);
    EXPECT_EQ(flagged[1].latest->decision, store::ReviewDecision::Keep);
    EXPECT_EQ(flagged[1].latest->by, "carla");
    EXPECT_EQ(flagged[1].latest->at, "2025-03-10T12:34:56");

    page = rig.Get("/review", Role::Viewer);
    EXPECT_TRUE(Contains(page.html, "<table class=\"review\" id=\"decided\">")) << page.html;
    EXPECT_TRUE(Contains(page.html, "<tr data-id=\"" + ids[1] + "\">"));
    // The decided table shows the time through TimeText, with a space for the T.
    EXPECT_TRUE(Contains(page.html, "keep by carla at 2025-03-10 12:34:56"));
    // A decided one offers the other decision only.
    page = rig.Get("/review", Role::Clerk);
    // The check is limited to the decided table, so undecided rows, which offer both buttons,
    // cannot satisfy it.
    const std::string decided = page.html.substr(page.html.find("id=\"decided\""));
    EXPECT_TRUE(Contains(decided, "value=\"drop\">Drop</button>")) << decided;
    EXPECT_FALSE(Contains(decided, "value=\"keep\"")) << decided;
}

TEST(ReviewPage, AnUnknownIdOrDecisionRecordsNothing) {
    PageRig rig;
    const std::vector<std::string> ids = rig.FlaggedStore();
    struct Case {
        httplib::Params fields;
        int status;
    };
    // An unknown or missing id gives 404, and an unknown or missing decision on a known id gives
    // 400.
    const Case cases[] = {
        {{{"id", "0123456789abcdef0123456789abcdef-1"}, {"decision", "drop"}}, 404},
        {{{"decision", "drop"}}, 404},
        {{{"id", ids[0]}, {"decision", "delete"}}, 400},
        {{{"id", ids[0]}}, 400},
    };
    for (const Case& c : cases) {
        const PageAnswer answer = rig.Post("/review/decide", Role::Clerk, c.fields);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.redirect.empty());
    }
    EXPECT_TRUE(rig.audit.empty());
    // None of the refusals wrote a decision or an audit line.
    for (const store::FlaggedClocking& f : rig.OpenStore()->Flagged()) EXPECT_FALSE(f.latest);
}

// An ERPNext receiver that knows card 7's holder and not card 8's.
TEST(ReviewPage, AParkedDeliveryIsSentAgainAndTheOutcomeSaid) {
    kelo::test::TempDir keys;
    const delivery::testing::TestPki pki = delivery::testing::MakeTestPki(keys.path);
    const std::string token = "api-key-1:api-secret-2";
    const std::string tokenFile = keys / "hr.token";
    std::ofstream(tokenFile) << token << "\n";
    // The token file is made readable by its owner only.
    chmod(tokenFile.c_str(), 0600);
    delivery::testing::TestReceiver receiver{{pki, "", token}};
    receiver.AddEmployee("7", "HR-EMP-7");

    // Adds an ERPNext destination named hr to the base configuration, pointing at the test
    // receiver with its CA and token file.
    PageRig rig(std::string(kInAndOut) + "[[push]]\nname = \"hr\"\nkind = \"erpnext\"\nurl = \"" +
                receiver.SiteUrl() + "\"\ntoken_file = \"" + tokenFile + "\"\nca_file = \"" +
                pki.caFile + "\"\ntimeout = \"5s\"\n");
    rig.FlaggedStore();
    {
        auto store = rig.OpenStore();
        const collector::DestinationPush push =
            collector::PushTo(*store, rig.config.collect.push.at(0),
                              collector::PeopleOf(*store, rig.config.collect.keys), {});
        // The push runs directly against the store before any page is asked. Only card 8's
        // clocking parks, because the receiver knows no holder for it.
        ASSERT_EQ(push.result.error, "");
        // Card 8; the possible repeats wait for review, not for the receiver.
        ASSERT_EQ(push.result.parked, 1);
    }
    const std::vector<store::ParkedClocking> parked = rig.OpenStore()->Parked("hr");
    ASSERT_EQ(parked.size(), 1u);
    const std::string first = parked[0].clocking.clocking.id;

    // The terminals page says the possible repeats wait for a review, not
    // for the receiver.
    const std::string terminals = rig.Get("/terminals", Role::Viewer).html;
    const size_t hr = terminals.find("<tr data-destination=\"hr\"");
    ASSERT_NE(std::string::npos, hr) << terminals;
    // The two flagged clockings count as waiting for hr, apart from the one parked.
    EXPECT_NE(std::string::npos, terminals.find("<td class=\"number waiting\">2</td>", hr))
        << terminals.substr(hr);

    PageAnswer page = rig.Get("/review", Role::Viewer);
    EXPECT_TRUE(Contains(page.html, "<section class=\"destination\" data-destination=\"hr\">"));
    EXPECT_TRUE(Contains(page.html, "<tr class=\"attention\" data-id=\"" + first + "\">"))
        << page.html;
    // The receiver's reason for parking is shown with the parked row.
    EXPECT_TRUE(Contains(page.html, "No Employee found")) << page.html;
    EXPECT_FALSE(Contains(page.html, "Retry all"));
    page = rig.Get("/review", Role::Clerk);
    // Retry all appears only for a clerk.
    EXPECT_TRUE(Contains(page.html, "Retry all 1 parked")) << page.html;

    // Still unknown to the receiver: parked again, and said so.
    PageAnswer retry =
        rig.Post("/review/retry", Role::Clerk, {{"destination", "hr"}, {"id", first}});
    EXPECT_EQ(retry.redirect, "/review");
    EXPECT_EQ(retry.notice, "Retry hr: 0 delivered, 1 parked, 0 pending, 2 waiting for review")
        << retry.notice;

    receiver.AddEmployee("8", "HR-EMP-8");
    // With card 8 known, a retry with no id sends all parked and empties the list. Each retry
    // writes its own audit line.
    retry = rig.Post("/review/retry", Role::Clerk, {{"destination", "hr"}});
    EXPECT_EQ(retry.notice, "Retry hr: 1 delivered, 0 parked, 0 pending, 2 waiting for review")
        << retry.notice;
    EXPECT_TRUE(rig.OpenStore()->Parked("hr").empty());
    EXPECT_EQ(rig.audit,
              (std::vector<std::string>{"push-retry: hr: " + first, "push-retry: hr: all parked"}));

    // A destination not in the configuration gives 404.
    EXPECT_EQ(rig.Post("/review/retry", Role::Clerk, {{"destination", "payroll"}}).status, 404);
}

}  // namespace
}  // namespace kelo::web::test
