/*
 * Builds the CSV text of a batch one line per clocking. Each text field goes through CsvCell,
 * which first replaces invalid UTF-8, then neutralises a formula lead, then quotes only when
 * needed. The key and the log type are written bare, since neither can hold a comma, quote or line
 * end.
 */
#include "delivery/CsvBatch.h"

#include "delivery/Text.h"

namespace kelo::delivery {

std::string CsvCell(std::string_view text) {
    std::string cell = ValidUtf8(text);
    // The apostrophe goes in before the quoting check, so "=1,2" first becomes "'=1,2" and is then
    // quoted whole.
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos)
        cell.insert(cell.begin(), '\'');
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string EncodeCsvBatch(std::span<const Clocking> clockings) {
    std::string csv = "id,timestamp,zone,card,key,terminal,employee,name,log_type\r\n";
    for (const Clocking& c : clockings) {
        csv += CsvCell(c.id) + ',' + CsvCell(c.timestamp) + ',' + CsvCell(c.zone) + ',' +
               CsvCell(c.card) + ',' + std::to_string(c.key) + ',' + CsvCell(c.terminal) + ',' +
               CsvCell(c.employee) + ',' + CsvCell(c.name) + ',' + LogTypeText(c.logType) + "\r\n";
    }
    return csv;
}

}  // namespace kelo::delivery
