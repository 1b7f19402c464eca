// The example programs against kelo-sim: what they print must be what the
// terminal holds, and they must change what they claim to change.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "ServingProgram.h"

namespace {

using json = nlohmann::json;
using kelo::test::RunProgram;
using kelo::test::ServingProgram;

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/kelo-examples-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

json ReadJson(const std::string& path) {
    std::ifstream f(path);
    return json::parse(f);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The CSV lines a terminal's saved clockings should come out as: the card ID
// cut or padded to the configured length, the date with the year only when
// the terminal keeps it.
std::multiset<std::string> ExpectedRows(const json& state) {
    const size_t width = state["config"]["IDLength"].get<size_t>();
    const bool yearKeep = state["config"]["Yearkeep"].get<bool>();
    std::multiset<std::string> rows;
    for (const json& r : state["records"]) {
        std::string card = r["card"].get<std::string>();
        card = card.size() > width ? card.substr(card.size() - width)
                                   : std::string(width - card.size(), '0') + card;
        std::string date = r["date"].get<std::string>();
        std::replace(date.begin(), date.end(), '-', '/');
        if (!yearKeep) date = date.substr(5);
        rows.insert(card + "," + std::to_string(r["key"].get<int>()) + "," + date + "," +
                    r["time"].get<std::string>());
    }
    return rows;
}

class Examples : public testing::Test {
  protected:
    std::string StatePath() const { return dir_.path + "/terminal.json"; }

    // kelo-sim on a pseudo-terminal at 9600 baud, odd parity, keeping its state.
    std::unique_ptr<ServingProgram> StartSim(std::vector<std::string> args) {
        args.insert(args.end(), {"--state", StatePath(), "--baud", "9600", "--parity", "odd"});
        auto sim = std::make_unique<ServingProgram>(KELO_SIM_PROGRAM, args);
        if (sim->FirstLine().empty()) ADD_FAILURE() << "kelo-sim did not start";
        return sim;
    }

    TempDir dir_;
};

// Several blocks, so that the loop over ReadNext is walked more than once.
TEST_F(Examples, DownloadPrintsEveryRecordTheTerminalHolds) {
    auto sim = StartSim({"--records", "45", "--block-size", "16"});
    auto result = RunProgram(DOWNLOAD_CSV_PROGRAM, {sim->FirstLine(), "9600", "odd"});
    ASSERT_EQ(result.status, 0) << result.err;
    sim->Stop();

    std::vector<std::string> lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "id,key,date,time");
    std::multiset<std::string> rows(lines.begin() + 1, lines.end());
    const json state = ReadJson(StatePath());
    ASSERT_EQ(state["records"].size(), 45u);
    EXPECT_EQ(rows, ExpectedRows(state));
}

TEST_F(Examples, ProgramsReportAPortTheyCannotOpen) {
    for (const char* program : {DOWNLOAD_CSV_PROGRAM, CLOCK_SYNC_PROGRAM}) {
        auto result = RunProgram(program, {dir_.path + "/no-such-device"});
        EXPECT_EQ(result.status, 3) << program << ": " << result.err;
        EXPECT_NE(result.err.find("no-such-device"), std::string::npos) << result.err;
    }
}

TEST_F(Examples, ProgramsRefuseAnUnknownParity) {
    for (const char* program : {DOWNLOAD_CSV_PROGRAM, CLOCK_SYNC_PROGRAM}) {
        auto result = RunProgram(program, {"/dev/null", "9600", "sideways"});
        EXPECT_EQ(result.status, 2) << program;
        EXPECT_NE(result.err.find("usage"), std::string::npos) << result.err;
    }
}

// The terminal's clock starts a week and a half off; afterwards it agrees
// with this computer's.
TEST_F(Examples, ClockSyncSetsTheTerminalToLocalTime) {
    StartSim({})->Stop();  // writes a state file to spoil
    json state = ReadJson(StatePath());
    state["clockOffsetSeconds"] = -1000000;
    std::ofstream(StatePath()) << state.dump();

    auto sim = StartSim({});
    auto result = RunProgram(CLOCK_SYNC_PROGRAM, {sim->FirstLine()});
    ASSERT_EQ(result.status, 0) << result.err;
    sim->Stop();

    EXPECT_NE(result.out.find("terminal clock was "), std::string::npos) << result.out;
    const double offset = ReadJson(StatePath())["clockOffsetSeconds"].get<double>();
    EXPECT_LT(std::fabs(offset), 5.0) << result.out;
}

}  // namespace
