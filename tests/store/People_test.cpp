// Who held a card when, on every backend; and the clockings read one at a
// time, more of them than one batch of a reader holds.

#include <gtest/gtest.h>

#include "Backends.h"
#include "store/ExactlyOnce.h"

namespace kelo::store::test {
namespace {

class StorePeople : public testing::TestWithParam<BackendFactory> {
  protected:
    void SetUp() override { KELO_REQUIRE_BACKEND(GetParam()); }
};

TEST_P(StorePeople, TheListIsReplacedWhole) {
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    EXPECT_TRUE(store->People().empty());
    const std::vector<PersonRow> first = {
        {"10002", "E3", "Cy Mohr", "Dispatch", "2027-03-15", ""},
        {"10002", "E2", "Bö Hahn", "", "", "2027-03-14"},
        {"10001", "E1", "Ana \"Lind\", jr.", "Packing", "", ""},
    };
    store->ReplacePeople(first);
    // By card, an open start first.
    EXPECT_EQ(store->People(), (std::vector<PersonRow>{first[2], first[1], first[0]}));
    store->ReplacePeople({first[2]});
    EXPECT_EQ(store->People(), (std::vector<PersonRow>{first[2]}));
}

TEST_P(StorePeople, ClockingsComeOneAtATimeInTheirOrder) {
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    // Two terminals' downloads that interleave in time; more rows than a
    // batch of the PostgreSQL reader.
    for (const char* name : {"door", "gate"}) {
        std::vector<TerminalRecord> records;
        for (int i = 0; i < 6000; ++i) {
            char time[8];
            std::snprintf(time, sizeof time, "%02d:%02d", i / 60 % 24, i % 60);
            records.push_back({std::to_string(i % 7), i % 2 + 1,
                               "2027/03/" + std::to_string(10 + i / 1440), time});
        }
        Ingest(*store, store->EnsureTerminal({name, std::string("/dev/") + name, 0}), records,
               {"2027-03-20T10:00:00", "2027-03-20T10:00:05", "UTC", {2027, 3, 20}, 0});
    }
    size_t count = 0;
    std::string last;
    store->EachClocking({"2027-03-11", "2027-03-13", "", ""}, [&](const StoredClocking& c) {
        const std::string key = c.row.timestamp + " " + c.terminal;
        EXPECT_LT(last, key);
        last = key;
        ++count;
    });
    EXPECT_EQ(count, 2u * 1440 * 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorePeople, testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelo::store::test
