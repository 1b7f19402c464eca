#pragma once
// CSV as RFC 4180 has it: fields split by commas, records by CRLF (a bare
// LF is taken too), a field in double quotes may hold commas, line breaks
// and doubled quotes. Each record knows the line of the file it begins on,
// so that a bad record can be named.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::cli {

struct CsvRecord {
    size_t line = 0;  // 1-based, where the record begins
    std::vector<std::string> fields;
};

class CsvReader {
  public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    // The next record; nothing at the end of the text. A line that is empty
    // (the end of the last record, or a blank line) is no record. Raises
    // std::invalid_argument with the line for a quote left open, a quote
    // inside an unquoted field, or text after a closing quote.
    std::optional<CsvRecord> Next();

  private:
    std::string_view text_;
    size_t at_ = 0;
    size_t line_ = 1;
};

}  // namespace kelo::cli
