// What leaves for a receiver or a folder: the webhook's JSON, the CSV
// files, and the text kept from a receiver's answer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DeliveryTestData.h"
#include "delivery/CsvBatch.h"
#include "delivery/Text.h"
#include "delivery/WebhookBatch.h"

namespace kelo::delivery {
namespace {

// Expected outputs are built by joining this mark, so the number of marks in a case shows how many
// input bytes were replaced.
const std::string kReplacement = "\xEF\xBF\xBD";

// In these cases a rejected sequence gives one mark per byte rather than one per sequence: a
// cut-off tail of two bytes gives two marks, and a four-byte sequence that is out of range gives
// four. Valid multibyte characters and an embedded NUL pass through unchanged.
TEST(Encoding, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"ASCII", "Anna 42", "Anna 42"},
        {"two, three and four bytes", "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80",
         "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"Latin-1 byte", "J\xFCrgen", "J" + kReplacement + "rgen"},
        {"lone continuation", "a\x80z", "a" + kReplacement + "z"},
        {"cut-off sequence at the end", "ab\xE2\x82", "ab" + kReplacement + kReplacement},
        {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        {"overlong three bytes", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         kReplacement + kReplacement + kReplacement + kReplacement},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // The case name is streamed into the failure message, so a mismatch says which input failed.
    for (const Case& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.what;
}

// In these cases a tag becomes a separator, runs of blanks, tabs and line ends collapse to one
// space with none left at the end, and a '<' followed by a blank is kept as text. The cut is made
// in bytes without splitting a character: with a limit of 5 on three two-byte characters, 4 bytes
// are kept, because a fifth would split the third character, and "..." is added.
TEST(Encoding, AnExcerptIsOneShortLineOfPlainText) {
    struct Case {
        const char* what;
        std::string in;
        size_t limit;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"plain", "No Employee found", 300, "No Employee found"},
        {"markup dropped", "same timestamp.<Br><a href=\"/app/x\">EMP-1</a>", 300,
         "same timestamp. EMP-1"},
        {"comparison kept", "value < 5 and > 2", 300, "value < 5 and > 2"},
        {"line ends and tabs", "line one\r\n\tline two\n", 300, "line one line two"},
        {"cut with dots", "abcdefghij", 5, "abcde..."},
        {"cut between characters", "\xC3\xBC\xC3\xBC\xC3\xBC", 5, "\xC3\xBC\xC3\xBC..."},
        {"invalid bytes", "bad \xFF", 300, "bad " + kReplacement},
    };
    for (const Case& c : cases) EXPECT_EQ(Excerpt(c.in, c.limit), c.out) << c.what;
}

// A cell that starts with = + - @ tab or CR gets a leading apostrophe. A cell containing a comma,
// quote, CR or newline is wrapped in quotes, with inner quotes doubled. A cell can get both, as
// the HYPERLINK and CR cases do, while the tab case gets only the apostrophe.
TEST(Encoding, CsvCellsAreNeutralisedAndQuoted) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", ""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"a=b", "a=b"},  // only a leading sign starts a formula
        {"Smith, Anna", "\"Smith, Anna\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"J\xFCrgen", "J" + kReplacement + "rgen"},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvCell(c.in), c.out) << c.in;
}

// Lines end in CRLF, including the last one. The cleared employee and the unknown log type become
// empty fields. The formula-like name gets its apostrophe but no quotes, since it has no comma,
// quote or line end.
TEST(Encoding, ACsvBatchHasAHeaderAndALinePerClocking) {
    std::vector<Clocking> clockings = testing::SampleClockings(2);
    clockings[1].name = "=cmd|' /C calc'!A0";
    clockings[1].employee.clear();
    clockings[1].logType = LogType::Unknown;
    EXPECT_EQ(EncodeCsvBatch(clockings),
              "id,timestamp,zone,card,key,terminal,employee,name,log_type\r\n"
              "c-1,2024-03-01T00:01:00,Europe/Berlin,100001,1,front-door,E1,Person 1,IN\r\n"
              "c-2,2024-03-01T00:02:00,Europe/Berlin,100002,0,front-door,,'=cmd|' /C "
              "calc'!A0,\r\n");
}

// The second clocking's name holds an invalid byte, a quote, a backslash and a control byte, so
// the body parses only if each of these is escaped or replaced.
TEST(Encoding, TheWebhookBodyCarriesEveryFieldAndStaysValidJson) {
    std::vector<Clocking> clockings = testing::SampleClockings(2);
    clockings[1].employee.clear();
    clockings[1].name = "J\xFCrgen \"the\" \\ \x01";
    clockings[1].logType = LogType::Unknown;
    const std::string body = EncodeWebhookBatch(clockings);
    const nlohmann::json parsed = nlohmann::json::parse(body);  // throws when invalid
    ASSERT_EQ(parsed.at("clockings").size(), 2u);
    // Comparing parsed objects rather than text makes the check independent of key order and
    // spacing.
    EXPECT_EQ(parsed["clockings"][0],
              nlohmann::json::parse(R"({"id":"c-1","timestamp":"2024-03-01T00:01:00",
                "zone":"Europe/Berlin","card":"100001","key":1,"terminal":"front-door",
                "employee":"E1","name":"Person 1","log_type":"IN"})"));
    const nlohmann::json& second = parsed["clockings"][1];
    // An empty employee and an unknown log type are sent as JSON null, not as empty strings.
    EXPECT_TRUE(second.at("employee").is_null());
    EXPECT_TRUE(second.at("log_type").is_null());
    EXPECT_EQ(second.at("name"), "J" + kReplacement + "rgen \"the\" \\ \x01");
    // An empty batch still has the clockings key, and here the exact text is compared, so no
    // spaces are allowed.
    EXPECT_EQ(EncodeWebhookBatch({}), R"({"clockings":[]})");
}

}  // namespace
}  // namespace kelo::delivery
