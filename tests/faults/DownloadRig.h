#pragma once
// What the download fault tests share: a folder holding one record file that
// already has a line in it, terminals with generated clockings and faults,
// and the files a complete download makes of a terminal's data.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shared/Formats.h"
#include "simulator/Clockings.h"
#include "simulator/Terminal.h"

namespace kelo::cli::test {

namespace fs = std::filesystem;

constexpr char kEarlier[] = "00 0000000001 0 2001/01/01 08:00\r\n";

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own for each test, holding one record file that already
// has a line in it.
struct Folder {
    Folder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               (std::string("kelo-faults-") + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        std::ofstream(file(), std::ios::binary) << kEarlier;
    }
    ~Folder() { fs::remove_all(path); }
    fs::path file() const { return path / "t00.hst"; }
    // Nothing but the record file: no temporary file left behind.
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(path), {}));
    }
    fs::path path;
};

// A terminal holding `count` generated clockings, with faults seeded by `seed`.
inline std::shared_ptr<sim::Terminal> TerminalWith(size_t count, uint64_t seed,
                                                   const std::vector<std::string>& faults) {
    auto terminal = std::make_shared<sim::Terminal>();
    terminal->AddRecords(sim::GenerateClockings(count, terminal->Config().IDLength,
                                                terminal->Clock().Seconds(0), seed));
    terminal->Faults().Reseed(seed);
    for (const auto& f : faults) terminal->Faults().Add(f);
    return terminal;
}

// A clocking's date and time as a download with the year gives them.
inline std::string DateOf(const sim::Clocking& c) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", c.Year, c.Month, c.Day);
    return date;
}
inline std::string TimeOf(const sim::Clocking& c) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", c.Hour, c.Minute);
    return time;
}

// The file a complete download makes of the terminal's records.
inline std::string FileOf(const sim::Terminal& terminal) {
    std::string text = FormatHeader(RecordFormat::Hst);
    for (const sim::Clocking& c : terminal.Records())
        text += FormatRecord(RecordFormat::Hst, {0, c.Card, c.Key, DateOf(c), TimeOf(c)}, {});
    return text;
}

// The file a complete unformatted download makes: one line per block.
inline std::string RawFileOf(const sim::Terminal& terminal) {
    std::string text;
    for (const std::string& block : terminal.RawBlocks()) text += block + "\r\n";
    return text;
}

// Unformatted entries of every byte value, STX and ETX among them, as a
// terminal's raw memory may hold: the same seed gives the same entries.
inline std::vector<std::string> AnyByteEntries(size_t count, uint64_t seed) {
    std::vector<std::string> entries;
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < count; ++i) {
        std::string entry;
        for (int b = 0; b < 12; ++b) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            entry += static_cast<char>(x >> 56);
        }
        // Every entry holds the frame's own marks.
        entry[i % 10] = '\x02';
        entry[i % 10 + 1] = '\x03';
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kelo::cli::test
