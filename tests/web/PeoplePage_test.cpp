// The people page: an upload previewed as what it would change, applied
// only as previewed, by its uploader, while the store's list is as it was.

#include <gtest/gtest.h>

#include "PageRig.h"
#include "web/pages/PendingImports.h"
#include "web/pages/PeoplePage.h"

namespace kelo::web::test {
namespace {

// Bob's row carries a valid_to, so an upload that copies these rows must repeat it to leave him
// unchanged.
const std::vector<store::PersonRow> kStored = {
    {"7", "0007", "Ann Example", "Gate", "", ""},
    {"8", "0008", "Bob Example", "Yard", "", "2025-02-28"},
    {"9", "0009", "Cy Example", "Yard", "", ""},
};

// Ann moves to the yard, Bob's card is gone from the list, Dee is new.
const char* const kUpload =
    "card,employee,name,department,valid_from,valid_to\r\n"
    "7,0007,Ann Example,Yard,,\r\n"
    "9,0009,Cy Example,Yard,,\r\n"
    "10,0010,Dee <Example>,Gate,2025-03-01,\r\n";

// Each test gets a fresh store holding kStored, and an app that serves only the people page.
class PeoplePageTest : public ::testing::Test {
  protected:
    PeoplePageTest() {
        // The page's own, with a clock the test moves.
        rig.app = WebApp();
        // The page reads the time through this lambda, so raising seconds ages pending previews
        // without waiting.
        AddPeoplePage(rig.app, [this] { return seconds; });
        rig.OpenStore()->ReplacePeople(kStored);
    }

    // Sends the text as a multipart file named payroll.csv, as a clerk, by ann unless another user
    // is named.
    PageAnswer Upload(const std::string& text, const std::string& user = "ann") {
        return rig.Call(WebApp::Method::Post, "/people/preview", Role::Clerk, {},
                        {{"file", {"file", text, "payroll.csv", "text/csv"}}}, user);
    }
    // The preview's token, from the upload's redirect.
    std::string Token(const PageAnswer& upload) {
        const std::string prefix = "/people/preview?token=";
        EXPECT_EQ(upload.redirect.rfind(prefix, 0), 0u) << upload.status << upload.html;
        // The min keeps substr in range when the upload did not redirect. The token is then empty
        // instead of substr throwing.
        return upload.redirect.substr(std::min(prefix.size(), upload.redirect.size()));
    }
    PageAnswer Apply(const std::string& token, const std::string& user = "ann") {
        return rig.Post("/people/apply", Role::Clerk, {{"token", token}}, user);
    }

    PageRig rig;
    int64_t seconds = 1000;
};

// Against kStored the upload adds Dee, changes Ann's department, leaves Cy, and drops Bob, giving
// one of each.
TEST_F(PeoplePageTest, APreviewSaysWhatChangesAndApplyDoesIt) {
    const std::string token = Token(Upload(kUpload));
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(rig.OpenStore()->People(), kStored) << "a preview changes nothing";

    const PageAnswer preview = rig.Get("/people/preview", Role::Clerk, {{"token", token}});
    ASSERT_EQ(preview.status, 200) << preview.html;
    EXPECT_EQ(preview.title, "Import payroll.csv: preview");
    EXPECT_TRUE(Contains(preview.html, "1 added, 1 changed, 1 unchanged, 1 removed"));
    EXPECT_TRUE(Contains(
        preview.html, "<table class=\"people\" id=\"added\">\n<thead><tr><th scope=\"col\">Card"))
        << preview.html;
    // Dee's angle brackets come back escaped, so uploaded text cannot add markup to the preview.
    EXPECT_TRUE(Contains(preview.html, "<td>Dee &lt;Example&gt;</td>"));
    // Old and new of what changed; what did not, once.
    EXPECT_TRUE(Contains(preview.html,
                         "<tr data-card=\"7\"><td>7</td><td>0007</td>"
                         "<td>Ann Example</td><td class=\"changed\"><del>Gate</del> → "
                         "<ins>Yard</ins></td>"))
        << preview.html;
    EXPECT_TRUE(Contains(preview.html, "id=\"removed\""));
    EXPECT_TRUE(Contains(preview.html, "data-card=\"8\"><td>8</td><td>0008</td><td>Bob Example"));
    // The apply form carries the preview's token back along with a CSRF field.
    EXPECT_TRUE(Contains(preview.html, "name=\"token\" value=\"" + token + "\""));
    EXPECT_TRUE(Contains(preview.html, "name=\"csrf\""));

    const PageAnswer applied = Apply(token);
    EXPECT_EQ(applied.redirect, "/people");
    EXPECT_EQ(applied.notice, "Imported payroll.csv: 1 added, 1 changed, 1 unchanged, 1 removed");
    EXPECT_EQ(rig.audit,
              std::vector<std::string>{
                  "people-import: payroll.csv: 1 added, 1 changed, 1 unchanged, 1 removed"});
    const std::vector<store::PersonRow> now = rig.OpenStore()->People();
    // Three rows remain: Ann in the yard, Cy, and Dee.
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(rig.Get("/people", Role::Viewer).html.find("Bob Example"), std::string::npos);

    // Applied once: the same token again is no longer kept.
    EXPECT_EQ(Apply(token).status, 410);
    // The refused second apply wrote no audit line.
    EXPECT_EQ(rig.audit.size(), 1u);
}

// bea's upload keeps only Ann at Gate, so applying it changes the list mine was previewed against.
TEST_F(PeoplePageTest, ApplyIsRefusedWhenTheStoreChangedSinceThePreview) {
    const std::string mine = Token(Upload(kUpload));
    // Another clerk's import in between.
    const std::string theirs = Token(
        Upload("card,employee,name,department,valid_from,valid_to\r\n7,0007,Ann Example,Gate,,\r\n",
               "bea"));
    ASSERT_EQ(Apply(theirs, "bea").redirect, "/people");
    const std::vector<store::PersonRow> after = rig.OpenStore()->People();

    const PageAnswer refused = Apply(mine);
    // The 409 leaves the store exactly as bea's import left it, and adds no audit line of its own.
    EXPECT_EQ(refused.status, 409);
    EXPECT_TRUE(Contains(refused.html, "changed since this preview")) << refused.html;
    EXPECT_EQ(rig.OpenStore()->People(), after);
    EXPECT_EQ(rig.audit.size(), 1u);
    // The stale preview is gone: a new upload is the way on.
    EXPECT_EQ(Apply(mine).status, 410);
}

TEST_F(PeoplePageTest, APreviewIsItsUploadersAndLastsAQuarterOfAnHour) {
    const std::string token = Token(Upload(kUpload));
    // A token shown to another user gets the same 410 as a token that never existed.
    EXPECT_EQ(rig.Get("/people/preview", Role::Clerk, {{"token", token}}, "bea").status, 410);
    EXPECT_EQ(Apply(token, "bea").status, 410);
    EXPECT_EQ(Apply("not-a-token").status, 410);

    seconds += PendingImports::kLifetimeSeconds - 1;
    // Viewing a preview one second before its lifetime ends does not renew it: one second later
    // apply already gets 410.
    EXPECT_EQ(rig.Get("/people/preview", Role::Clerk, {{"token", token}}).status, 200);
    seconds += 1;
    EXPECT_EQ(Apply(token).status, 410);
    EXPECT_EQ(rig.OpenStore()->People(), kStored);
    EXPECT_TRUE(rig.audit.empty());
}

TEST_F(PeoplePageTest, AFaultyUploadIsRefusedWithItsReason) {
    struct Case {
        std::string text;
        int status;
        const char* why;
    };
    const Case cases[] = {
        {"card,employee,name\r\n7,0007,Ann\r\n", 400, "payroll.csv"},
        {"card,employee,name,department,valid_from,valid_to\r\n7,0007,Ann,Gate,2025-02-30,\r\n",
         400, "line 2"},
        {std::string(kLargestPeopleUpload + 1, 'x'), 413, "larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        const PageAnswer answer = Upload(c.text);
        EXPECT_EQ(answer.status, c.status) << c.why;
        EXPECT_TRUE(answer.redirect.empty());
        EXPECT_TRUE(Contains(answer.html, c.why)) << answer.html;
    }
    // A post with no file part at all is a bad request too.
    const PageAnswer none = rig.Post("/people/preview", Role::Clerk, {});
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(rig.OpenStore()->People(), kStored);
}

TEST_F(PeoplePageTest, AnUploadThatChangesNothingOffersNoApply) {
    // Rebuilds kStored as CSV field for field, Bob's valid_to included, so every row compares
    // unchanged.
    std::string same = "card,employee,name,department,valid_from,valid_to\r\n";
    for (const store::PersonRow& p : kStored)
        same += p.card + "," + p.employee + "," + p.name + "," + p.department + "," + p.validFrom +
                "," + p.validTo + "\r\n";
    const std::string token = Token(Upload(same));
    const PageAnswer preview = rig.Get("/people/preview", Role::Clerk, {{"token", token}});
    EXPECT_TRUE(Contains(preview.html, "0 added, 0 changed, 3 unchanged, 0 removed"));
    EXPECT_TRUE(Contains(preview.html, "Nothing would change."));
    // With nothing to change, the preview has no apply form.
    EXPECT_FALSE(Contains(preview.html, "people-apply"));
}

}  // namespace
}  // namespace kelo::web::test
