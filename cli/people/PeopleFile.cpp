/*
 * Turns payroll's CSV text into store rows, gathering every problem it can before refusing. The
 * text must be UTF-8, the first record must be the header, and each row needs six fields. The rows
 * together must also pass attendance::ValidateCardHolders, which gets each row's file line for its
 * messages. Any problem throws one UsageError listing them; otherwise the rows come back in file
 * order.
 */
#include "people/PeopleFile.h"

#include <stdexcept>

#include "attendance/CardHolders.h"
#include "people/CsvReader.h"
#include "shared/Formats.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

// Enough to fix a file by; the rest are of the same kind as often as not.
constexpr size_t kProblemsShown = 20;

// The line of the first byte that is not part of valid UTF-8; 0 when all is.
size_t FirstNonUtf8Line(std::string_view text) {
    size_t line = 1;
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        if (length == 0) return line;
        // A newline is a one-byte sequence, so looking at the first byte of each sequence is
        // enough to count lines.
        if (text.front() == '\n') ++line;
        text.remove_prefix(length);
    }
    return 0;
}

[[noreturn]] void Refuse(const std::string& source, const std::vector<std::string>& problems) {
    std::string message = source + ": refused, nothing changed:";
    // At most kProblemsShown problems are listed. With 25 problems, 20 lines follow, then "and 5
    // more".
    for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
        message += "\n  " + problems[i];
    if (problems.size() > kProblemsShown)
        message += "\n  and " + std::to_string(problems.size() - kProblemsShown) + " more";
    throw UsageError(message);
}

}  // namespace

std::vector<store::PersonRow> ParsePeopleCsv(std::string_view text, const std::string& source) {
    // The encoding is checked over the whole text first, so a bad byte refuses the file with that
    // one problem alone.
    if (const size_t line = FirstNonUtf8Line(text))
        Refuse(source, {"line " + std::to_string(line) + ": not UTF-8 text"});
    // A byte order mark, as some spreadsheets write one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    std::vector<std::string> problems;
    std::vector<store::PersonRow> rows;
    std::vector<attendance::CardHolder> holders;
    attendance::RowNames lines{"line", {}};
    try {
        CsvReader reader(text);
        const std::optional<CsvRecord> header = reader.Next();
        std::string headerText;
        // The header's fields are joined with commas before comparing, so a header with quoted
        // fields still matches, while one with spaces around a field does not.
        if (header)
            for (const std::string& field : header->fields)
                headerText += (headerText.empty() ? "" : ",") + field;
        if (headerText != kPeopleHeader)
            Refuse(source, {"line " + std::to_string(header ? header->line : 1) +
                            ": the header must be " + kPeopleHeader});
        while (std::optional<CsvRecord> record = reader.Next()) {
            if (record->fields.size() != 6) {
                problems.push_back("line " + std::to_string(record->line) + ": " +
                                   std::to_string(record->fields.size()) + " fields, not 6 (" +
                                   kPeopleHeader + ")");
                // A row with the wrong field count goes neither to rows nor to lines.numbers, so
                // the kept rows still line up with their file lines.
                continue;
            }
            auto& f = record->fields;
            rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
            holders.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
            lines.numbers.push_back(record->line);
        }
    } catch (const std::invalid_argument& e) {
        // A CSV syntax error stops reading there, but the rows read before it are still validated
        // below, so their problems are listed too.
        problems.push_back(e.what());
    }
    for (const attendance::CardHolderProblem& p : attendance::ValidateCardHolders(holders, lines))
        problems.push_back(p.message);
    if (!problems.empty()) Refuse(source, problems);
    return rows;
}

}  // namespace kelo::cli
