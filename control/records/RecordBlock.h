#pragma once
// Cutting a block of formatted attendance records into its records. Plain
// functions with no link to a control, so they can be driven on their own.
//
// A record is the card ID field, the function key, the date and the time:
//   year kept:  ID field (W), key, century flag, yy, mm, dd, hh, mi, one spare
//   short form: ID field (W), key, month as one character, dd, hh, mi, one spare

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KeloCtrlExport.h"

namespace kelo {

// How the records of one download are laid out.
struct RecordLayout {
    int16_t idLen = 0;         // card ID characters kept from the ID field
    int16_t idFieldWidth = 0;  // characters the card ID occupies in a record
    bool yearKeep = false;     // records carry century and year
};

// The fields of one record, as the download hands them on.
struct RecordFields {
    std::string ID;
    int16_t FunctionKey = 0;
    std::string RecordDate;  // "yyyy/mm/dd" or "mm/dd"
    std::string RecordTime;  // "hh:mm"

    bool operator==(const RecordFields&) const = default;
};

// The width of the card ID field: the card ID length, made even when the
// terminal stores IDs packed rather than as characters. Raises overflow (6)
// when the width does not fit 16 bits.
KELO_API int16_t IdFieldWidth(int16_t idLen, bool storeIdInAscii);

// Characters per record: W + 13 with the year, W + 9 without. Raises
// overflow (6) when it does not fit 16 bits.
KELO_API int16_t RecordLength(const RecordLayout& layout);

// The records of `block`, in order. Trailing characters that do not fill a
// record are ignored. Field contents are not checked: what the terminal sent
// is copied as it stands. A negative ID field width describes no record the
// terminal can send: a block that is not empty then raises invalid argument
// (5) rather than being read from outside its records.
KELO_API std::vector<RecordFields> ParseRecordBlock(std::string_view block,
                                                    const RecordLayout& layout);

}  // namespace kelo
