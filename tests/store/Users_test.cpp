// The web console's users and the audit record, on every backend: each
// change refused or made together with its audit entry.

#include <gtest/gtest.h>

#include "Backends.h"

namespace kelo::store::test {
namespace {

class StoreUsers : public testing::TestWithParam<BackendFactory> {
  protected:
    void SetUp() override { KELO_REQUIRE_BACKEND(GetParam()); }
};

// Builds an audit entry with a fixed time, the actor "shell:root" and an empty client, so tests
// vary only the action and detail.
AuditEntry Entry(const std::string& action, const std::string& detail) {
    return {0, "2027-03-20T10:00:00", "shell:root", "", action, detail};
}

// Joins each entry's action and detail with one space, so an entry with empty detail reads as
// "login " with a trailing space.
std::vector<std::string> Actions(StoreBackend& store) {
    std::vector<std::string> actions;
    for (const AuditEntry& a : store.RecentAudit(10)) actions.push_back(a.action + " " + a.detail);
    return actions;
}

TEST_P(StoreUsers, ChangesAreMadeOrRefusedWithTheirAuditEntry) {
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    EXPECT_TRUE(store->Users().empty());
    const UserRow zoe{"zoe", "viewer", "$argon2id$zoe", "2027-03-20T10:00:00",
                      "2027-03-20T10:00:00"};
    const UserRow ann{"ann", "admin", "$argon2id$ann", "2027-03-20T10:00:00",
                      "2027-03-20T10:00:00"};
    EXPECT_TRUE(store->ChangeUser(UserChange::Add, zoe, Entry("user-add", "zoe")));
    EXPECT_TRUE(store->ChangeUser(UserChange::Add, ann, Entry("user-add", "ann")));
    // Adding a name that already exists is refused, and its "zoe again" entry must not reach the
    // audit record.
    EXPECT_FALSE(store->ChangeUser(UserChange::Add, zoe, Entry("user-add", "zoe again")));
    // Users come back ordered by name, ann before zoe, though zoe was added first.
    EXPECT_EQ(store->Users(), (std::vector<UserRow>{ann, zoe}));

    UserRow clerk = zoe;
    clerk.role = "clerk";
    clerk.passwordHash = "$argon2id$new";
    clerk.changed = "2027-03-21T08:00:00";
    EXPECT_TRUE(store->ChangeUser(UserChange::Update, clerk, Entry("user-role", "zoe")));
    EXPECT_EQ(store->FindUser("zoe"), clerk);
    UserRow nobody = clerk;
    nobody.name = "nobody";
    // Updating or removing an unknown name is refused the same way, leaving no audit entry.
    EXPECT_FALSE(store->ChangeUser(UserChange::Update, nobody, Entry("user-role", "nobody")));
    EXPECT_FALSE(store->ChangeUser(UserChange::Remove, nobody, Entry("user-remove", "nobody")));
    EXPECT_TRUE(store->ChangeUser(UserChange::Remove, ann, Entry("user-remove", "ann")));
    EXPECT_EQ(store->FindUser("ann"), std::nullopt);

    store->AddAudit({0, "2027-03-21T09:00:00", "zoe", "192.0.2.1", "login", ""});
    // Only the five accepted changes appear, newest first; the three refused ones left nothing,
    // and ten is more than enough to return them all.
    EXPECT_EQ(Actions(*store),
              (std::vector<std::string>{"login ", "user-remove ann", "user-role zoe",
                                        "user-add ann", "user-add zoe"}));
    const AuditEntry latest = store->RecentAudit(1).at(0);
    EXPECT_EQ("zoe", latest.actor);
    EXPECT_EQ("192.0.2.1", latest.client);
    EXPECT_EQ("2027-03-21T09:00:00", latest.at);
}

// One instantiation per backend from AllBackends, each named by its factory's name.
INSTANTIATE_TEST_SUITE_P(Backends, StoreUsers, testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelo::store::test
