// Whole record downloads, as a host runs them, against a terminal that holds
// a known set of clockings: what comes out must be exactly what it holds, in
// order, whatever the layout and however it is cut into blocks.

#include <gtest/gtest.h>

#include "RecordsRig.h"

namespace kelo::test {
namespace {

struct DownloadCase {
    const char* name;
    TerminalLayout layout;
    int records;
    size_t perBlock;
};

void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(WholeDownload, YieldsEveryRecordOnceInOrder) {
    const DownloadCase& c = GetParam();
    auto held = MakeClockings(c.records, c.layout.idLen);
    std::vector<RecordFields> want;
    for (const auto& k : held) want.push_back(Expected(k, c.layout));

    RecordsRig rig;
    rig.ScriptDownload(c.layout, MakeBlocks(held, c.layout, c.perBlock));
    auto got = DownloadAll(*rig.records);

    EXPECT_TRUE(rig.ScriptMet()) << ::testing::PrintToString(rig.line->Mismatches());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "record " << i;
    EXPECT_TRUE(rig.records->EOD());
}

INSTANTIATE_TEST_SUITE_P(
    Records, WholeDownload,
    ::testing::Values(DownloadCase{"NoRecords", {3, false, false}, 0, 10},
                      DownloadCase{"OneBlock", {3, false, false}, 7, 10},
                      DownloadCase{"ManyBlocks", {3, false, false}, 95, 10},
                      DownloadCase{"ShortPackedOdd", {5, false, false}, 120, 16},
                      DownloadCase{"ShortPackedEven", {6, false, false}, 120, 16},
                      DownloadCase{"ShortAscii", {5, true, false}, 120, 16},
                      DownloadCase{"YearPackedOdd", {7, false, true}, 120, 16},
                      DownloadCase{"YearPackedEven", {8, false, true}, 120, 16},
                      DownloadCase{"YearAscii", {9, true, true}, 120, 16},
                      DownloadCase{"TwentyThousand", {5, false, true}, 20000, 64},
                      DownloadCase{"TwentyThousandInOneBlock", {5, false, false}, 20000, 20000}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace kelo::test
