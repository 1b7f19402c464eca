// `kelo report hours` end to end: clockings as the terminals deliver them go
// into a store, payroll's list is imported, and the report gives the days
// a clerk works out by hand (times Europe/Berlin; keys 1 in, 2 out,
// 3 break-out, 4 break-in).

#include <sqlite3.h>

#include <map>
#include <sstream>

#include "ProgramRig.h"
#include "store/ExactlyOnce.h"
#include "store/OpenStore.h"

namespace kelo::cli::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One clocking as a terminal delivers it: the function key pressed and the local Berlin time as
// text. Store turns the time into a record's date and time.
struct Punch {
    int key;
    const char* at;  // "yyyy-mm-dd hh:mm"
};

// One case: a card, its clockings in the order the terminal gave them, and the report rows
// expected for every person who holds that card.
struct Pattern {
    const char* name;
    const char* card;
    std::vector<Punch> punches;
    // employee,name,date,first_in,last_out,worked_minutes,break_minutes,exceptions,card,
    // department; the days of the pattern's people, by date.
    std::vector<std::string> rows;
};

// The [keys] table goes after the `store = "..."` line of each keys.toml. Keys 3 and 4 mark a
// break, and keys 1 and 2 mark work. A gap between an out (2) and the next in (1) counts as
// neither work nor break, which is why the split shift shows 0 break minutes.
const char* const kKeys = "[keys]\n1 = \"in\"\n2 = \"out\"\n3 = \"break-out\"\n4 = \"break-in\"\n";

// A function-local static, so every call returns the same vector in the same order. Store names
// pattern i's terminal "t<i>", so the terminal in an expected exception is the pattern's index:
// the missing out is pattern 6, so it shows "(t6)". DayPatternsThroughTheStore uses Patterns()[9]
// by index.
const std::vector<Pattern>& Patterns() {
    static const std::vector<Pattern> patterns = {
        {"day shift with a break",
         "101",
         {{1, "2027-03-10 08:00"},
          {3, "2027-03-10 12:00"},
          {4, "2027-03-10 12:30"},
          {2, "2027-03-10 16:30"}},
         {"E1,Day Break,2027-03-10,2027-03-10T08:00:00,2027-03-10T16:30:00,480,30,,101,Packing"}},
        {"split shift: the gap is neither work nor break",
         "102",
         {{1, "2027-03-10 06:00"},
          {2, "2027-03-10 10:00"},
          {1, "2027-03-10 16:00"},
          {2, "2027-03-10 20:00"}},
         {"E2,Split Shift,2027-03-10,2027-03-10T06:00:00,2027-03-10T20:00:00,480,0,,102,Packing"}},
        {"night shift across midnight counts on the day it began",
         "103",
         {{1, "2027-03-10 22:00"},
          {3, "2027-03-11 02:00"},
          {4, "2027-03-11 02:30"},
          {2, "2027-03-11 06:00"}},
         {"E3,Night Shift,2027-03-10,2027-03-10T22:00:00,2027-03-11T06:00:00,450,30,,103,Packing"}},
        {"night shift across a month's end: 21:51 to 06:06 is 8:15",
         "104",
         {{1, "2027-03-31 21:51"}, {2, "2027-04-01 06:06"}},
         {"E4,Month End,2027-03-31,2027-03-31T21:51:00,2027-04-01T06:06:00,495,0,,104,Packing"}},
        {"spring clock change: 22:00 to 06:00 is seven hours",
         "105",
         {{1, "2027-03-27 22:00"}, {2, "2027-03-28 06:00"}},
         {"E5,Spring Night,2027-03-27,2027-03-27T22:00:00,2027-03-28T06:00:00,420,0,,105,Packing"}},
        {"autumn clock change: 22:00 to 06:00 is nine hours",
         "106",
         {{1, "2027-10-30 22:00"}, {2, "2027-10-31 06:00"}},
         {"E6,Autumn Night,2027-10-30,2027-10-30T22:00:00,2027-10-31T06:00:00,540,0,,106,Packing"}},
        {"missing out: the in counts nothing, the next day stands alone",
         "107",
         {{1, "2027-03-10 08:00"}, {1, "2027-03-11 08:00"}, {2, "2027-03-11 16:00"}},
         {"E7,Missing Out,2027-03-10,2027-03-10T08:00:00,,0,0,missing out 2027-03-10T08:00:00 "
          "(t6),107,Packing",
          "E7,Missing Out,2027-03-11,2027-03-11T08:00:00,2027-03-11T16:00:00,480,0,,107,Packing"}},
        {"missing in: the out counts nothing",
         "108",
         {{2, "2027-03-10 16:00"}},
         {"E8,Missing In,2027-03-10,,2027-03-10T16:00:00,0,0,missing in 2027-03-10T16:00:00 "
          "(t7),108,Packing"}},
        {"double tap: counted once and shown",
         "109",
         {{1, "2027-03-10 08:00"}, {1, "2027-03-10 08:01"}, {2, "2027-03-10 16:30"}},
         {"E9,Double Tap,2027-03-10,2027-03-10T08:00:00,2027-03-10T16:30:00,510,0,double tap "
          "2027-03-10T08:01:00 (t8),109,Packing"}},
        {"card reissued mid-period: each holder on their own days",
         "110",
         {{1, "2027-03-14 08:00"},
          {2, "2027-03-14 16:00"},
          {1, "2027-03-15 08:00"},
          {2, "2027-03-15 16:30"}},
         {"E10,Old Holder,2027-03-14,2027-03-14T08:00:00,2027-03-14T16:00:00,480,0,,110,Packing",
          "E11,New Holder,2027-03-15,2027-03-15T08:00:00,2027-03-15T16:30:00,510,0,,110,"
          "Dispatch"}},
        {"a card nobody holds is shown, never dropped",
         "999",
         {{1, "2027-03-10 09:00"}, {2, "2027-03-10 10:00"}},
         {",unknown,2027-03-10,2027-03-10T09:00:00,2027-03-10T10:00:00,60,0,,999,"}},
    };
    return patterns;
}

// Payroll's CSV, with CRLF line ends. Card 110 belongs to E10 up to 2027-03-14 and to E11 from
// 2027-03-15, so pattern 9's four clockings split between two people by date. Card 999 is absent,
// so its day has an empty employee and "unknown". E12 (card 120) is used only by
// AlternateModeWithoutKeys.
const char* const kPeople =
    "card,employee,name,department,valid_from,valid_to\r\n"
    "101,E1,Day Break,Packing,,\r\n"
    "102,E2,Split Shift,Packing,,\r\n"
    "103,E3,Night Shift,Packing,,\r\n"
    "104,E4,Month End,Packing,,\r\n"
    "105,E5,Spring Night,Packing,,\r\n"
    "106,E6,Autumn Night,Packing,,\r\n"
    "107,E7,Missing Out,Packing,,\r\n"
    "108,E8,Missing In,Packing,,\r\n"
    "109,E9,Double Tap,Packing,,\r\n"
    "110,E10,Old Holder,Packing,,2027-03-14\r\n"
    "110,E11,New Holder,Dispatch,2027-03-15,\r\n"
    "120,E12,No Keys,Packing,,\r\n";

// Each pattern's clockings as one download of a terminal of its own.
void Store(const std::string& where, const std::vector<Pattern>& patterns) {
    // All patterns go into one store, each as its own terminal and download.
    auto store = store::OpenStore(where);
    for (size_t i = 0; i < patterns.size(); ++i) {
        std::vector<store::TerminalRecord> records;
        for (const Punch& p : patterns[i].punches) {
            // Splits "yyyy-mm-dd hh:mm" at fixed offsets. Take "2027-03-10 08:00": its first 10
            // chars become "2027/03/10" and chars 11 to 15 become "08:00". The record holds the
            // date with slashes.
            std::string day(p.at, 10);
            std::replace(day.begin(), day.end(), '-', '/');
            records.push_back({patterns[i].card, p.key, day, std::string(p.at + 11, 5)});
        }
        // The terminal's name "t<i>" and its device "/dev/ttyS<i>" come from the pattern's index,
        // so every pattern has a terminal distinct from the others.
        const std::string name = "t" + std::to_string(i);
        // Every download carries the same ingest details, including the Europe/Berlin zone that
        // gives the local punch times their meaning, so only the punches differ between patterns.
        store::Ingest(
            *store, store->EnsureTerminal({name, "/dev/ttyS" + std::to_string(i), 0}), records,
            {"2027-12-31T10:00:00", "2027-12-31T10:00:05", "Europe/Berlin", {2027, 12, 31}, 0});
    }
}

// The report's day rows by employee (or card, for nobody's), totals apart.
std::map<std::string, std::vector<std::string>> DaysByPerson(const std::string& csv,
                                                             std::vector<std::string>* totals) {
    // Keyed by employee, or by "card <n>" when the employee column is empty. A std::map, so the
    // keys come out sorted, but each person's rows keep the report's order.
    std::map<std::string, std::vector<std::string>> days;
    std::istringstream lines(csv);
    std::string line;
    // The first line is the header. The caller checks it separately.
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        // The report ends its lines with CRLF, and getline splits only on '\n'. Without this step,
        // every row would keep a trailing '\r' and no comparison would match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A total row has "total" in the date column, so ",total," finds it. Totals go to the
        // caller in report order.
        if (Contains(line, ",total,")) {
            totals->push_back(line);
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // A plain comma split with no CSV quoting. It gives the right columns only because no
        // expected field holds a comma: the exceptions are joined with "; ".
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        // fields[8] is the card column. Card 999's row has no employee, so it is filed under "card
        // 999".
        days[fields[0].empty() ? "card " + fields[8] : fields[0]].push_back(line);
    }
    return days;
}

TEST(ReportHours, DayPatternsThroughTheStore) {
    TempDir dir;
    const std::string where = dir / "attendance.db";
    Store(where, Patterns());
    WriteFile(dir / "people.csv", kPeople);
    // The config names the store and maps the keys. Both commands read it with --config.
    WriteFile(dir / "keys.toml", "store = \"" + where + "\"\n" + kKeys);
    Outcome imported =
        Kelo({"people", "import", dir / "people.csv", "--config", dir / "keys.toml"});
    ASSERT_EQ(imported.status, 0) << imported.err;

    // A range covering all of 2027, so every pattern's day falls inside it.
    Outcome report = Kelo({"report", "hours", "--from", "2027-01-01", "--to", "2027-12-31",
                           "--format", "csv", "--config", dir / "keys.toml"});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.err, "");
    // Only the header line, up to the first CRLF.
    EXPECT_EQ(report.out.substr(0, report.out.find("\r\n")),
              "employee,name,date,first_in,last_out,worked_minutes,break_minutes,exceptions,card,"
              "department");
    std::vector<std::string> totals;
    const auto days = DaysByPerson(report.out, &totals);
    std::vector<std::string> all;
    // For each pattern, collects the report rows of every person its expected rows name, then
    // compares them to the expected rows in order. A person's extra or missing day therefore fails
    // that pattern.
    for (const Pattern& p : Patterns()) {
        SCOPED_TRACE(p.name);
        std::vector<std::string> got;
        for (const std::string& want : p.rows) {
            // The employee is the first column. It is empty for a card nobody holds, and then the
            // lookup uses the pattern's card.
            const std::string employee = want.substr(0, want.find(','));
            const auto found =
                days.find(employee.empty() ? "card " + std::string(p.card) : employee);
            // A person with several expected rows is looked up once per row. If found->second[0]
            // is already in `got`, that person's rows are already in. E7's two rows would
            // otherwise appear four times.
            if (found != days.end() &&
                std::find(got.begin(), got.end(), found->second[0]) == got.end())
                got.insert(got.end(), found->second.begin(), found->second.end());
        }
        EXPECT_EQ(got, p.rows);
    }
    // Totals per person for the period, nobody's card last.
    EXPECT_EQ(totals.front(), "E1,Day Break,total,,,480,30,0,,Packing");
    // E7's total is 480 with 1 exception: the 2027-03-10 in without an out adds 0, and 2027-03-11
    // adds 480.
    EXPECT_NE(std::find(totals.begin(), totals.end(), "E7,Missing Out,total,,,480,0,1,,Packing"),
              totals.end());
    EXPECT_EQ(totals.back(), ",unknown,total,,,60,0,0,999,");

    // The period's ends: the night across the month's end is March's.
    Outcome april = Kelo({"report", "hours", "--from", "2027-04-01", "--to", "2027-04-30",
                          "--format", "csv", "--employee", "E4", "--config", dir / "keys.toml"});
    ASSERT_EQ(april.status, 0) << april.err;
    // E4's night from 2027-03-31 21:51 to 2027-04-01 06:06 counts on the day it began. An
    // April-only report therefore has nothing after the header line.
    EXPECT_EQ(april.out.substr(april.out.find("\r\n") + 2), "");
    Outcome byDepartment =
        Kelo({"report", "hours", "--from", "2027-03-15", "--to", "2027-03-15", "--format", "csv",
              "--department", "Dispatch", "--config", dir / "keys.toml"});
    // On 2027-03-15 card 110 is E11's, and E11 is in Dispatch. E10's 14 March day is in Packing
    // and outside the date range, so only E11's row and total appear.
    EXPECT_EQ(byDepartment.out.substr(byDepartment.out.find("\r\n") + 2),
              Patterns()[9].rows[1] + "\r\nE11,New Holder,total,,,510,0,0,,Dispatch\r\n");
}

TEST(ReportHours, AlternateModeWithoutKeys) {
    TempDir dir;
    const std::string where = dir / "attendance.db";
    // Key 0 on every clocking, so meaning comes only from the order. 08:00 in, 12:00 out, 12:30
    // in, 16:30 out gives 4h+4h = 480 worked and a 30-minute break. The 16:31 clocking, one minute
    // after the out, is the double tap.
    Store(where, {{"in, out, in, out with no key: the gap is a break",
                   "120",
                   {{0, "2027-03-10 08:00"},
                    {0, "2027-03-10 12:00"},
                    {0, "2027-03-10 12:30"},
                    {0, "2027-03-10 16:30"},
                    {0, "2027-03-10 16:31"}},
                   {}}});
    WriteFile(dir / "people.csv", kPeople);
    WriteFile(dir / "alternate.toml", "store = \"" + where + "\"\n[keys]\nmode = \"alternate\"\n");
    // Imports with --store instead of a config file. The report below still finds E12.
    ASSERT_EQ(Kelo({"people", "import", dir / "people.csv", "--store", where}).status, 0);
    Outcome report = Kelo({"report", "hours", "--format", "csv", "--employee", "E12", "--config",
                           dir / "alternate.toml"});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out.substr(report.out.find("\r\n") + 2),
              "E12,No Keys,2027-03-10,2027-03-10T08:00:00,2027-03-10T16:30:00,480,30,double tap "
              "2027-03-10T16:31:00 (t0),120,Packing\r\n"
              "E12,No Keys,total,,,480,30,1,,Packing\r\n");
    // Without [keys] the same, and it says so.
    Outcome bare =
        Kelo({"report", "hours", "--format", "csv", "--employee", "E12", "--store", where});
    // Identical stdout to the alternate-mode run; only stderr carries the warning.
    EXPECT_EQ(bare.out, report.out);
    EXPECT_TRUE(Contains(bare.err, "no [keys] in the configuration")) << bare.err;

    // A table for people, JSON a line each.
    Outcome table =
        Kelo({"report", "hours", "--employee", "E12", "--config", dir / "alternate.toml"});
    // The table shows times as hh:mm and minutes as h:mm: 480 is "8:00" and 30 is "0:30". The
    // exception keeps only the time and the terminal.
    EXPECT_EQ(
        table.out,
        "Employee   Name                   Date       First in    Last out    Worked  Break   "
        "Exceptions\n"
        "E12        No Keys                2027-03-10 08:00       16:30       8:00    0:30    "
        "double tap 16:31 (t0)\n"
        "\nTotals\n"
        "Employee   Name                   Days       Worked  Break   Exceptions\n"
        "E12        No Keys                1          8:00    0:30    1\n");
    // Each exception names its clocking by the id export gives it.
    std::string tap;
    // Reads the store directly to get the 16:31 clocking's id. The JSON below must carry that same
    // id.
    for (const store::StoredClocking& c : store::OpenStore(where)->Clockings({}))
        if (c.row.timestamp == "2027-03-10T16:31:00") tap = c.id;
    // One JSON object per line. The total's card is null, as the CSV total leaves it empty for a
    // named employee.
    Outcome json = Kelo({"report", "hours", "--format", "json", "--employee", "E12", "--config",
                         dir / "alternate.toml"});
    EXPECT_EQ(
        json.out,
        "{\"kind\":\"day\",\"employee\":\"E12\",\"name\":\"No Keys\",\"department\":\"Packing\","
        "\"card\":\"120\",\"date\":\"2027-03-10\",\"first_in\":\"2027-03-10T08:00:00\","
        "\"last_out\":\"2027-03-10T16:30:00\",\"worked_minutes\":480,\"break_minutes\":30,"
        "\"exceptions\":[{\"kind\":\"double tap\",\"at\":\"2027-03-10T16:31:00\","
        "\"terminal\":\"t0\",\"id\":\"" +
            tap +
            "\"}]}\n"
            "{\"kind\":\"total\",\"employee\":\"E12\",\"name\":\"No Keys\",\"department\":"
            "\"Packing\",\"card\":null,\"days\":1,\"worked_minutes\":480,\"break_minutes\":30,"
            "\"exceptions\":1}\n");
}

// A timestamp that is not one (other software wrote the row) leaves its
// clocking out of the report rather than ending it.
TEST(ReportHours, AClockingWithoutATimeIsLeftOut) {
    TempDir dir;
    const std::string where = dir / "attendance.db";
    // Only pattern 0's clockings, on terminal "t0", and no people import, so the day's employee is
    // empty and its name is "unknown".
    Store(where, {Patterns()[0]});
    sqlite3* db = nullptr;
    // Writes to the store outside kelo. The break-out (key 3) gets an unparsable timestamp and the
    // break-in (key 4) gets NULL.
    sqlite3_open(where.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE clockings SET timestamp = 'garbage' WHERE function_key = 3; "
                           "UPDATE clockings SET timestamp = NULL WHERE function_key = 4",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    WriteFile(dir / "keys.toml", "store = \"" + where + "\"\n" + kKeys);
    Outcome report = Kelo({"report", "hours", "--format", "csv", "--config", dir / "keys.toml"});
    ASSERT_EQ(report.status, 0) << report.err;
    // Without the two break clockings, the day is 08:00 to 16:30: 510 worked, 0 break, and no
    // exception. The report still exits 0.
    EXPECT_TRUE(Contains(report.out,
                         ",unknown,2027-03-10,2027-03-10T08:00:00,2027-03-10T16:30:00,"
                         "510,0,,101,"))
        << report.out;
}

TEST(ReportHours, MistakesAreToldWithTheirStatus) {
    TempDir dir;
    const std::string where = dir / "attendance.db";
    Store(where, {Patterns()[0]});
    struct Case {
        const char* config;  // the file's [keys] and [hours]
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"[keys]\n1 = \"in\"\n2 = \"leave\"\n",
         {},
         2,
         "line 4: keys: key 2: unknown meaning \"leave\""},
        {"[keys]\nmode = \"turns\"\n", {}, 2, "line 3: keys: unknown mode \"turns\""},
        {"[keys]\n1 = \"in\"\n", {}, 2, "keys: no key means \"out\""},
        {"[keys]\n12 = \"in\"\n2 = \"out\"\n", {}, 2, "keys: key 12: keys are 0 to 9"},
        {"[keys]\n1 = 1\n", {}, 2, "keys: 1 must be a text"},
        {"[hours]\nrounding = \"sideways\"\n", {}, 2, "hours: rounding must be"},
        {"[hours]\nrounding = \"up\"\nrounding_minutes = 7\n", {}, 2, "must divide an hour"},
        {"[hours]\nrounding = \"up\"\n", {}, 2, "rounding needs its step"},
        {"[hours]\ndouble_tap = 2\n", {}, 2, "hours: unknown setting \"double_tap\""},
        {"[hours]\nlongest_shift_hours = 30\n", {}, 2, "the longest shift must be 1 to 24 hours"},
        {"", {"--from", "2027-02-30"}, 2, "--from: \"2027-02-30\" is not a date"},
        {"", {"--format", "xml"}, 2, "--format"},
    };
    // site.toml is rewritten for each case, so no case's settings carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteFile(dir / "site.toml", "store = \"" + where + "\"\n" + c.config);
        std::vector<std::string> args = {"report", "hours", "--config", dir / "site.toml"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Kelo(args);
        // Every refusal here exits 2.
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
        // Nothing is written to stdout when the command is refused.
        EXPECT_EQ(o.out, "");
    }
    // The collector refuses the same file, before it touches a terminal.
    WriteFile(dir / "site.toml", "store = \"" + where + "\"\n[keys]\n1 = \"enter\"\n");
    // "enter" is not a meaning, like "leave" above.
    Outcome collect = Kelo({"collect", "--once", "--config", dir / "site.toml"});
    EXPECT_EQ(collect.status, 2) << collect.err;
    EXPECT_TRUE(Contains(collect.err, "unknown meaning \"enter\"")) << collect.err;
}

}  // namespace
}  // namespace kelo::cli::test
