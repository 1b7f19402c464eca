// Payroll's list of card holders: the CSV read as RFC 4180 has it, every
// bad line refused with its number, and `kelo people import` and `list`
// against a store.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ProgramRig.h"
#include "people/CsvReader.h"
#include "people/PeopleChanges.h"
#include "people/PeopleFile.h"
#include "shared/UsageError.h"

namespace kelo::cli::test {
namespace {

// Messages are checked piece by piece, so a test passes whatever other text surrounds the part it
// expects.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Calls Next until it returns an empty result, copying each record out, so the whole text is
// parsed before any field is checked.
std::vector<CsvRecord> ReadAll(std::string_view text) {
    std::vector<CsvRecord> records;
    CsvReader reader(text);
    while (auto r = reader.Next()) records.push_back(*r);
    return records;
}

// The line endings mix CRLF and bare LF, the second line ends on a trailing comma, and the third
// record holds a line break inside quotes.
TEST(CsvReader, QuotedFieldsAndLineNumbers) {
    const auto records = ReadAll(
        "a,b,c\r\n"
        "\"x, y\",\"say \"\"hi\"\"\",\r\n"
        "\"two\nlines\",,z\n"
        "\n"
        "last,one,here");
    // Five source lines with text give four records, because the blank line yields no record at
    // all.
    ASSERT_EQ(records.size(), 4u);
    // A trailing comma gives an empty third field, and a doubled quote inside a quoted field reads
    // as one quote.
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{"x, y", "say \"hi\"", ""}));
    EXPECT_EQ(records[2].fields, (std::vector<std::string>{"two\nlines", "", "z"}));
    // A record's line is the one it begins on, even when its quoted field runs on to the next
    // line.
    EXPECT_EQ(records[2].line, 3u);
    EXPECT_EQ(records[3].line, 6u);  // after the field's own line break and a blank line
    EXPECT_EQ(records[3].fields, (std::vector<std::string>{"last", "one", "here"}));
}

// Each text goes wrong on its second line, and the reader throws std::invalid_argument whose whole
// message must match exactly.
TEST(CsvReader, MalformedQuotingNamesItsLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"a\n\"open,b\nc\n", "line 2: a quoted field is never closed"},
        {"a\nb\"c\n", "line 2: a quote inside a field that does not begin with one"},
        {"a\n\"b\"c\n", "line 2: text after the closing quote of a field"},
    };
    for (const Case& c : cases) {
        try {
            ReadAll(c.text);
            // Reached only if ReadAll returned without throwing.
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(PeopleFile, EveryBadLineIsNamed) {
    const std::string header = "card,employee,name,department,valid_from,valid_to\n";
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    } cases[] = {
        {"card,employee,name\n1,E1,A\n", {"line 1: the header must be card,employee,"}},
        {"", {"line 1: the header must be"}},
        {header + "1,E1,A,,,\n2,E2,B\n,E3,C,,,\n4,,D,,,\n",
         {"line 3: 3 fields, not 6", "line 4: no card", "line 5: no employee number"}},
        {header + "1,E1,A,,2027-02-30,\n1,E1,A,,2027-03-02,2027-03-01\n",
         {"line 2: \"2027-02-30\" is not a date", "line 3: valid_to 2027-03-01 is before"}},
        {header + "7,E1,A,,,2027-03-15\n8,E2,B,,,\n7,E3,C,,2027-03-15,\n",
         {"card 7: lines 2 and 4 overlap (E1 from the start to 2027-03-15; E3 from 2027-03-15"}},
        {header + "1,E1,Zo\xeb,,,\n", {"line 2: not UTF-8 text"}},
        {header + "1,E1,\"open\n", {"line 2: a quoted field is never closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The second argument is the name the messages cite.
            ParsePeopleCsv(c.text, "people.csv");
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            const std::string message = e.what();
            // Every refusal names the file and states that nothing changed, whatever its problems.
            EXPECT_TRUE(Contains(message, "people.csv: refused, nothing changed")) << message;
            for (const std::string& p : c.problems) EXPECT_TRUE(Contains(message, p)) << message;
        }
    }
    // A byte order mark, quoted names, CRLF: as a spreadsheet saves it.
    const auto rows = ParsePeopleCsv(
        "\xEF\xBB\xBF" + header + "0012,E1,\"Lind, Ana\",Packing,2027-01-01,\r\n", "people.csv");
    // The byte order mark is skipped and CRLF is accepted. Card "0012" keeps its leading zeros as
    // text, and an empty valid_to stays "".
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (store::PersonRow{"0012", "E1", "Lind, Ana", "Packing", "2027-01-01", ""}));
}

// The exact bytes that list --format csv writes: CRLF endings, quoting only where a comma needs
// it, and empty trailing fields kept.
const char* const kList =
    "card,employee,name,department,valid_from,valid_to\r\n"
    "10001,E1,\"Lind, Ana\",Packing,,\r\n"
    "10002,E2,Bo Hahn,Dispatch,,2027-03-14\r\n"
    "10002,E3,Cy Mohr,Dispatch,2027-03-15,\r\n";

TEST(PeopleImport, ShowsWhatChangesAndTheFileIsTheWholeList) {
    TempDir dir;
    const std::string store = dir / "attendance.db";
    WriteFile(dir / "first.csv", kList);
    // A dry run prints the changes it would make, but the store stays empty, so list shows only
    // its header.
    Outcome dry = Kelo({"people", "import", dir / "first.csv", "--dry-run", "--store", store});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(Contains(dry.out, "+ card 10002: E3 Cy Mohr (Dispatch), from 2027-03-15 on\n"))
        << dry.out;
    EXPECT_TRUE(Contains(dry.out,
                         "3 added, 0 changed, 0 unchanged, 0 removed\n"
                         "nothing changed (--dry-run)\n"))
        << dry.out;
    EXPECT_EQ(Kelo({"people", "list", "--store", store}).out,
              "Card  Employee  Name  Department  Valid from  Valid to\n");

    Outcome first = Kelo({"people", "import", dir / "first.csv", "--store", store});
    EXPECT_EQ(first.status, 0) << first.err;
    // The list as CSV is a file the import takes back unchanged.
    Outcome listed = Kelo({"people", "list", "--format", "csv", "--store", store});
    // Byte-for-byte equal to the imported file, so an export can be imported back.
    EXPECT_EQ(listed.out, kList);

    WriteFile(dir / "second.csv",
              "card,employee,name,department,valid_from,valid_to\n"
              "10001,E1,\"Lind, Ana\",Packing,,\n"
              "10002,E2,Bo Hahn,Dispatch,,2027-03-10\n"  // ended sooner
              "10004,E4,Di Roth,Packing,,\n");
    Outcome second = Kelo({"people", "import", dir / "second.csv", "--store", store});
    EXPECT_EQ(second.status, 0) << second.err;
    // Relative to the first import, E1 is unchanged, E2's end moved, E3 is missing so it is
    // removed, and E4 is new. Added lines print first, then changed, then removed.
    EXPECT_EQ(second.out,
              "+ card 10004: E4 Di Roth (Packing), from the start on\n"
              "~ card 10002: E2 Bo Hahn (Dispatch), from the start to 2027-03-10 (was card 10002: "
              "E2 Bo Hahn (Dispatch), from the start to 2027-03-14)\n"
              "- card 10002: E3 Cy Mohr (Dispatch), from 2027-03-15 on\n"
              "1 added, 1 changed, 1 unchanged, 1 removed\n");
    // Columns are padded to their widest value, and empty trailing columns leave no spaces behind.
    EXPECT_EQ(Kelo({"people", "list", "--store", store}).out,
              "Card   Employee  Name       Department  Valid from  Valid to\n"
              "10001  E1        Lind, Ana  Packing\n"
              "10002  E2        Bo Hahn    Dispatch                2027-03-10\n"
              "10004  E4        Di Roth    Packing\n");

    // A bad line: nothing changes.
    WriteFile(dir / "bad.csv",
              "card,employee,name,department,valid_from,valid_to\n"
              "10001,E1,A,,,\n"
              "10005,E5,B,,2027-13-01,\n");
    Outcome bad = Kelo({"people", "import", dir / "bad.csv", "--store", store});
    // A refused file gives status 2 and prints nothing on stdout. The csv list below shows the
    // store still as the second import left it.
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Contains(bad.err, "line 3: \"2027-13-01\" is not a date")) << bad.err;
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(Kelo({"people", "list", "--format", "csv", "--store", store}).out,
              "card,employee,name,department,valid_from,valid_to\r\n"
              "10001,E1,\"Lind, Ana\",Packing,,\r\n"
              "10002,E2,Bo Hahn,Dispatch,,2027-03-10\r\n"
              "10004,E4,Di Roth,Packing,,\r\n");

    // A file that cannot be read is also status 2, and the message names its path.
    Outcome missing = Kelo({"people", "import", dir / "nosuch.csv", "--store", store});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Contains(missing.err, "nosuch.csv")) << missing.err;
}

}  // namespace
}  // namespace kelo::cli::test
