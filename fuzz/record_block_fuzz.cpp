// A block of formatted records cut by ParseRecordBlock, under any layout:
// the first bytes choose the card ID length, the ID field width (taken as
// the terminal's settings give it, or as any 16-bit value) and the year
// setting; the rest is the block.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/RecordBlock.h"
#include "support/FuzzCheck.h"

using namespace kelo;
using kelo::fuzz::ExpectRaised;
using kelo::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t flags = in.Byte();
    RecordLayout layout;
    layout.idLen = in.Int16();
    layout.yearKeep = (flags & 1) != 0;
    const bool ascii = (flags & 2) != 0;
    const int16_t rawWidth = in.Int16();
    const std::string block = in.Rest();

    try {
        layout.idFieldWidth = (flags & 4) ? rawWidth : IdFieldWidth(layout.idLen, ascii);
    } catch (const KeloError& e) {
        // Only a card ID length at the very top of 16 bits, widened to even.
        ExpectRaised(e, {err::Overflow});
        FUZZ_CHECK(layout.idLen == INT16_MAX && !ascii);
        return 0;
    }
    if (!(flags & 4)) {
        FUZZ_CHECK(layout.idFieldWidth >= layout.idLen && layout.idFieldWidth <= layout.idLen + 1);
        FUZZ_CHECK(ascii || layout.idFieldWidth % 2 == 0 || layout.idFieldWidth < 0);
    }

    std::vector<RecordFields> records;
    try {
        records = ParseRecordBlock(block, layout);
    } catch (const KeloError& e) {
        // A layout no terminal can have: a negative ID field (5) or a record
        // longer than 16 bits can count (6).
        ExpectRaised(e, {err::InvalidArgument, err::Overflow});
        FUZZ_CHECK(e.Number() == err::InvalidArgument
                       ? layout.idFieldWidth < 0 && !block.empty()
                       : int32_t{layout.idFieldWidth} + (layout.yearKeep ? 13 : 9) > INT16_MAX);
        return 0;
    }
    if (block.empty()) {
        FUZZ_CHECK(records.empty());
        return 0;
    }
    FUZZ_CHECK(layout.idFieldWidth >= 0);
    const size_t width = static_cast<size_t>(layout.idFieldWidth);
    const size_t length = width + (layout.yearKeep ? 13 : 9);
    FUZZ_CHECK(records.size() == block.size() / length);

    const size_t idChars = std::min<size_t>(width, std::max<int16_t>(layout.idLen, 0));
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string rec = block.substr(i * length, length);
        const RecordFields& f = records[i];
        FUZZ_CHECK(f.ID == rec.substr(0, idChars));
        FUZZ_CHECK(f.FunctionKey >= 0 && f.FunctionKey <= 9);
        FUZZ_CHECK(f.RecordTime.size() == 5 && f.RecordTime[2] == ':');
        if (layout.yearKeep) {
            FUZZ_CHECK(f.RecordDate.size() == 10 && f.RecordDate[4] == '/' &&
                       f.RecordDate[7] == '/');
            FUZZ_CHECK(f.RecordDate.substr(2, 2) == rec.substr(width + 2, 2));
            FUZZ_CHECK(f.RecordTime == rec.substr(width + 8, 2) + ":" + rec.substr(width + 10, 2));
        } else {
            FUZZ_CHECK(f.RecordDate.size() >= 5 && f.RecordDate.size() <= 7);
            FUZZ_CHECK(f.RecordDate.substr(f.RecordDate.size() - 3) ==
                       "/" + rec.substr(width + 2, 2));
            FUZZ_CHECK(f.RecordTime == rec.substr(width + 4, 2) + ":" + rec.substr(width + 6, 2));
        }
    }
    return 0;
}
