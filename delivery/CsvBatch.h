#pragma once
// A batch as CSV for payroll systems that import files: a header line, then
// one line per clocking (id, timestamp, zone, card, key, terminal,
// employee, name, log_type), lines ended by CRLF, UTF-8 with U+FFFD for
// bytes that are not. A cell a spreadsheet would run as a formula (one
// starting with =, +, -, @, tab or carriage return) gets a leading
// apostrophe, so opening the file runs nothing.

#include <span>
#include <string>
#include <string_view>

#include "delivery/Clocking.h"

namespace kelo::delivery {

std::string EncodeCsvBatch(std::span<const Clocking> clockings);

// One cell: neutralised, then quoted when it holds a comma, quote or line end.
std::string CsvCell(std::string_view text);

}  // namespace kelo::delivery
