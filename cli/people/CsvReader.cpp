/*
 * Splits CSV text into records, one per call to Next. Next skips blank lines, then reads
 * comma-separated fields, quoted or not, up to a line end. The byte offset at_ and the 1-based
 * line_ persist between calls, so each record carries the line it began on. Each syntax error
 * leaves through Refuse as std::invalid_argument with that line put in front.
 */
#include "people/CsvReader.h"

#include <stdexcept>

namespace kelo::cli {

namespace {

[[noreturn]] void Refuse(size_t line, const std::string& what) {
    throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

}  // namespace

std::optional<CsvRecord> CsvReader::Next() {
    // Blank lines between records say nothing.
    while (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) {
        if (text_[at_] == '\n') ++line_;
        ++at_;
    }
    if (at_ >= text_.size()) return std::nullopt;

    CsvRecord record;
    record.line = line_;
    std::string field;
    for (;;) {
        field.clear();
        if (at_ < text_.size() && text_[at_] == '"') {
            // The line of the opening quote is kept so that a quote never closed is reported where
            // it opened. Embedded line breaks would have moved line_ on by then.
            const size_t opened = line_;
            ++at_;
            for (;;) {
                if (at_ >= text_.size()) Refuse(opened, "a quoted field is never closed");
                const char c = text_[at_++];
                if (c == '"') {
                    // A doubled quote inside a quoted field is one literal quote: "a""b" gives
                    // a"b.
                    if (at_ < text_.size() && text_[at_] == '"') {
                        field += '"';
                        ++at_;
                        continue;
                    }
                    break;
                }
                // A line break inside quotes stays in the field but is still counted, so later
                // records keep their true line numbers.
                if (c == '\n') ++line_;
                field += c;
            }
            if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n')
                Refuse(line_, "text after the closing quote of a field");
        } else {
            while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' &&
                   text_[at_] != '\n') {
                if (text_[at_] == '"')
                    Refuse(line_, "a quote inside a field that does not begin with one");
                field += text_[at_++];
            }
        }
        record.fields.push_back(field);
        if (at_ < text_.size() && text_[at_] == ',') {
            ++at_;
            continue;
        }
        // The record's end: CRLF, LF, a lone CR, or the end of the text.
        if (at_ < text_.size() && text_[at_] == '\r') ++at_;
        if (at_ < text_.size() && text_[at_] == '\n') ++at_;
        // Counts the line just ended, whether it ended in CRLF, LF, a lone CR or the end of the
        // text.
        ++line_;
        return record;
    }
}

}  // namespace kelo::cli
