// Possible repeats wait for review before kelo hands them on, as programs
// against each kind of store: kelo push and kelo export --since-cursor
// leave an undecided one out however often they run, give a kept one once
// (its download long passed by their cursors) and a dropped one never,
// and say how many wait. A cursor file from before possible repeats waited
// does not export again what it had passed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <sstream>

#include "FlaggedStore.h"
#include "TestReceiver.h"

namespace kelo::cli::test {
namespace {

constexpr const char* kSecret = "held-repeats-hmac-41c2";

// The ids of an export's rows (its last column), in its order.
std::vector<std::string> IdsIn(const std::string& csv) {
    std::vector<std::string> ids;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line))
        ids.push_back(line.substr(line.rfind(',') + 1, line.size() - line.rfind(',') - 2));
    return ids;
}

TEST(HeldRepeats, PushedAndExportedOnceKeptNeverDropped) {
    for (const StoreKind& kind : kStoreKinds) {
        if (kind.postgres && !kelo::test::PgClusterUsable()) break;
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string where = NewStore(kind, dir);
        const int64_t second = FlaggedStore(where);
        const std::vector<std::string> id = ExportedIds(where);
        std::vector<std::string> first;  // the first download's two
        for (const store::StoredClocking& c : store::OpenStore(where)->Clockings({}))
            if (c.download != second) first.push_back(c.id);
        ASSERT_EQ(first.size(), 2u);
        auto pki = delivery::testing::MakeTestPki(dir.path);
        delivery::testing::TestReceiver receiver{{pki, kSecret, "k:s"}};
        WriteFile(dir / "hook.key", std::string(kSecret) + "\n");
        chmod((dir / "hook.key").c_str(), 0600);
        const std::string config = dir / "collect.toml";
        WriteFile(config, "store = \"" + where +
                              "\"\n[[push]]\nname = \"hook\"\nkind = \"webhook\"\nurl = \"" +
                              receiver.WebhookUrl() + "\"\nsecret_file = \"" +
                              std::string(dir / "hook.key") + "\"\nca_file = \"" + pki.caFile +
                              "\"\n");
        auto push = [&] { return Kelo({"push", "--once", "--config", config}); };
        int exports = 0;
        auto exported = [&](const std::string& cursor) {
            const std::string out = dir / ("export-" + std::to_string(++exports) + ".csv");
            const Outcome o =
                Kelo({"export", "--store", where, "--since-cursor", dir / cursor, "--out", out});
            EXPECT_EQ(o.status, 0) << o.err;
            return IdsIn(ReadFile(out));
        };

        // Undecided: held, however often.
        for (int round = 0; round < 2; ++round) {
            const Outcome o = push();
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, "push hook: " + std::to_string(round ? 0 : 3) +
                                 " delivered, 0 parked, 0 pending, 2 waiting for review\n");
        }
        EXPECT_EQ(exported("c"), (std::vector<std::string>{first[0], first[1], id[3]}));
        EXPECT_EQ(exported("c"), std::vector<std::string>{});
        const std::set<std::string> plain = {first[0], first[1], id[3]};
        auto taken = receiver.TakenIds();
        EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()), plain);
        const Outcome status = Kelo({"status", "--config", config});
        EXPECT_TRUE(Contains(status.out, "Waiting for review")) << status.out;

        // Kept after every cursor passed its download: once. Dropped: never.
        ASSERT_EQ(Kelo({"review", "keep", id[1], "--store", where}).status, 0);
        ASSERT_EQ(Kelo({"review", "drop", id[2], "--store", where}).status, 0);
        Outcome o = push();
        EXPECT_EQ(o.out, "push hook: 1 delivered, 0 parked, 0 pending\n") << o.err;
        o = push();
        EXPECT_EQ(o.out, "push hook: 0 delivered, 0 parked, 0 pending\n") << o.err;
        EXPECT_EQ(receiver.TimesReceived(id[1]), 1);
        EXPECT_EQ(receiver.TimesReceived(id[2]), 0);
        EXPECT_EQ(exported("c"), std::vector<std::string>{id[1]});
        EXPECT_EQ(exported("c"), std::vector<std::string>{});

        // Cursor files an earlier kelo wrote: every clocking up to their
        // place went out then, possible repeats included. Past the second
        // download nothing comes again; past the first only what is new
        // to it.
        WriteFile(dir / "old-past-both", "kelo export cursor 1\n2 3\n");
        EXPECT_EQ(exported("old-past-both"), std::vector<std::string>{});
        WriteFile(dir / "old-past-first", "kelo export cursor 1\n1 2\n");
        EXPECT_EQ(exported("old-past-first"), (std::vector<std::string>{id[3], id[1]}));
        EXPECT_EQ(exported("old-past-first"), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kelo::cli::test
