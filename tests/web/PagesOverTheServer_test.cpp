// The review and people pages behind the real server: what a viewer may
// not do is refused before the page runs, and a clerk's multipart upload
// carries its CSRF token as a URL-encoded form does.

#include <gtest/gtest.h>

#include "ConsoleRig.h"
#include "FlaggedStore.h"

namespace kelo::test {
namespace {

// A multipart form as a browser sends it, with `browser`'s cookies.
httplib::Result Upload(int port, const Browser& browser,
                       const httplib::MultipartFormDataItems& form) {
    std::string cookie;
    for (const auto& [name, value] : browser.cookies)
        cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
    httplib::Client client("127.0.0.1", port);
    return client.Post("/people/preview", {{"Cookie", cookie}}, form);
}

TEST(PagesOverTheServer, AViewerLooksAClerkDecidesAndUploads) {
    ConsoleRig rig;
    std::vector<std::string> ids;
    {
        auto store = rig.Open(store::StoreAccess::ReadWrite);
        ids = web::test::MakeFlaggedStore(*store);
    }
    const auto latestOfFirst = [&] {
        return rig.Open(store::StoreAccess::ReadOnly)->Flagged()[0].latest;
    };
    const std::string csv =
        "card,employee,name,department,valid_from,valid_to\r\n7,0007,Ann,Gate,,\r\n";

    Browser vera(rig.Port());
    ASSERT_EQ(303, vera.LogIn("vera"));
    EXPECT_EQ(200, vera.Get("/review")->status);
    std::string token = vera.FormToken("/review");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(403,
              vera.Post("/review/decide", {{"csrf", token}, {"id", ids[0]}, {"decision", "drop"}})
                  ->status);
    EXPECT_EQ(403, vera.Post("/review/retry", {{"csrf", token}, {"destination", "hr"}})->status);
    EXPECT_EQ(
        403, Upload(rig.Port(), vera, {{"csrf", token, "", ""}, {"file", csv, "p.csv", "text/csv"}})
                 ->status);
    EXPECT_FALSE(latestOfFirst());

    Browser carl(rig.Port());
    ASSERT_EQ(303, carl.LogIn("carl"));
    token = carl.FormToken("/review");
    // Without the token, nothing; with it, the decision is carl's.
    EXPECT_EQ(403, carl.Post("/review/decide", {{"id", ids[0]}, {"decision", "drop"}})->status);
    EXPECT_FALSE(latestOfFirst());
    const auto decided =
        carl.Post("/review/decide", {{"csrf", token}, {"id", ids[0]}, {"decision", "drop"}});
    EXPECT_EQ(303, decided->status);
    EXPECT_EQ("/review", decided->get_header_value("Location"));
    ASSERT_TRUE(latestOfFirst());
    EXPECT_EQ("carl", latestOfFirst()->by);

    EXPECT_EQ(403, Upload(rig.Port(), carl, {{"file", csv, "p.csv", "text/csv"}})->status);
    const auto uploaded =
        Upload(rig.Port(), carl, {{"csrf", token, "", ""}, {"file", csv, "p.csv", "text/csv"}});
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(303, uploaded->status) << uploaded->body;
    const std::string preview = uploaded->get_header_value("Location");
    EXPECT_EQ(0u, preview.rfind("/people/preview?token=", 0)) << preview;
    // The preview is carl's: vera's session does not reach it.
    EXPECT_EQ(403, vera.Get(preview)->status);
    const auto shown = carl.Get(preview);
    EXPECT_EQ(200, shown->status);
    EXPECT_NE(std::string::npos, shown->body.find("0 added, 1 changed, 0 unchanged, 1 removed"))
        << shown->body;
}

}  // namespace
}  // namespace kelo::test
