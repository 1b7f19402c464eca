// One clocking, one schema: a download (`kelo records`) and the store
// (`kelo export`) write the same clocking with the same keys in the same
// order, the same values under them, and the same timestamp form; a download
// leaves out only what it cannot know.

#include "shared/ClockingSchema.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "readers/StoreReports.h"
#include "shared/Formats.h"

namespace kelo::cli {
namespace {

using json = nlohmann::ordered_json;

// What only the store knows.
bool StoreOnly(const std::string& key) {
    return key == "terminal" || key == "possible_repeat" || key == "time_zone" ||
           key == "employee" || key == "name" || key == "id";
}

std::vector<std::string> CsvCells(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

// Terminal 3's short-dated clocking of 25 December, downloaded on 3
// January, and the same clocking as the store keeps it.
const Record kDownloaded{3, "0012", 1, "12/25", "08:30"};
const CalendarDay kDownloadDay{2027, 1, 3};

store::StoredClocking Stored() {
    store::StoredClocking c;
    c.terminal = "door";
    c.terminalNumber = 3;
    c.row.record = {"0012", 1, "12/25", "08:30"};
    c.row.timestamp = "2026-12-25T08:30:00";
    c.row.yearInferred = true;
    c.timeZone = "Europe/Berlin";
    c.id = "5f3a9c0e-12";
    return c;
}

TEST(ClockingSchema, JsonOfADownloadIsTheStoresWithoutWhatOnlyTheStoreKnows) {
    const json download = json::parse(FormatRecord(RecordFormat::Json, kDownloaded, kDownloadDay));
    const json stored = json::parse(FormatExport(ExportFormat::Json, {Stored()}));
    json expected;
    for (const auto& [key, value] : stored.items())
        if (!StoreOnly(key)) expected[key] = value;
    EXPECT_EQ(download, expected);          // keys, their order and their values
    EXPECT_EQ(stored["terminal"], "door");  // the name; the number is "number"
    EXPECT_EQ(stored["number"], 3);
    EXPECT_EQ(download["timestamp"], "2026-12-25T08:30:00");
}

TEST(ClockingSchema, CsvOfADownloadIsTheStoresWithoutWhatOnlyTheStoreKnows) {
    const std::string download = FormatRecord(RecordFormat::Csv, kDownloaded, kDownloadDay);
    const std::string stored = FormatExport(ExportFormat::Csv, {Stored()});
    const std::vector<std::string> storedHeader = CsvCells(stored.substr(0, stored.find('\n')));
    const std::vector<std::string> storedRow = CsvCells(stored.substr(stored.find('\n') + 1));
    ASSERT_EQ(storedHeader.size(), storedRow.size());
    std::vector<std::string> header, row;
    for (size_t i = 0; i < storedHeader.size(); ++i) {
        if (StoreOnly(storedHeader[i])) continue;
        header.push_back(storedHeader[i]);
        row.push_back(storedRow[i]);
    }
    EXPECT_EQ(CsvCells(FormatHeader(RecordFormat::Csv)), header);
    EXPECT_EQ(CsvCells(download), row);
}

// A cell a spreadsheet would run as a formula is text in both CSV outputs.
TEST(ClockingSchema, NoCsvCellIsAFormula) {
    Record downloaded = kDownloaded;
    downloaded.card = "=1+2";
    store::StoredClocking stored = Stored();
    stored.row.record.card = "=1+2";
    EXPECT_EQ(CsvCells(FormatRecord(RecordFormat::Csv, downloaded, kDownloadDay))[2], "'=1+2");
    const std::string exported = FormatExport(ExportFormat::Csv, {stored});
    EXPECT_EQ(CsvCells(exported.substr(exported.find('\n') + 1))[3], "'=1+2");
}

}  // namespace
}  // namespace kelo::cli
