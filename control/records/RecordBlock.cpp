#include "records/RecordBlock.h"

#include <algorithm>

#include "common/Conversions.h"
#include "common/KeloError.h"

namespace kelo {

namespace {

int CodeOf(char c) {
    return static_cast<unsigned char>(c);
}

// A function key is a digit; anything else counts as key 0.
int16_t KeyValue(char c) {
    return (c >= '0' && c <= '9') ? static_cast<int16_t>(c - '0') : 0;
}

// The short form holds the month as one character counted from "0", so
// ":", ";" and "<" stand for 10, 11 and 12. Whatever the character, its
// number is written out; a single digit gets a leading "0".
std::string MonthText(char c) {
    std::string text = PlainDecimal(CodeOf(c) - 48);
    return text.size() == 1 ? "0" + text : text;
}

}  // namespace

int16_t IdFieldWidth(int16_t idLen, bool storeIdInAscii) {
    int32_t width = idLen;
    if (!storeIdInAscii && width % 2 > 0) ++width;
    return CheckInt16(width);
}

int16_t RecordLength(const RecordLayout& layout) {
    return CheckInt16(int32_t{layout.idFieldWidth} + (layout.yearKeep ? 13 : 9));
}

std::vector<RecordFields> ParseRecordBlock(std::string_view block, const RecordLayout& layout) {
    std::vector<RecordFields> records;
    if (block.empty()) return records;
    if (layout.idFieldWidth < 0) Raise(err::InvalidArgument);

    const size_t width = static_cast<size_t>(layout.idFieldWidth);
    const size_t length = static_cast<size_t>(RecordLength(layout));
    // Only the ID field holds the card ID, whatever the ID length says.
    const size_t idChars = std::min(width, static_cast<size_t>(std::max<int16_t>(layout.idLen, 0)));
    const size_t count = block.size() / length;
    records.reserve(count);

    for (size_t i = 0; i < count; ++i) {
        std::string_view rec = block.substr(i * length, length);
        std::string_view rest = rec.substr(width);  // from the function key on
        RecordFields f;
        f.ID = std::string(rec.substr(0, idChars));
        f.FunctionKey = KeyValue(rest[0]);
        if (layout.yearKeep) {
            std::string date = rest[1] == '0' ? "19" : "20";
            date.append(rest.substr(2, 2)).append("/");
            date.append(rest.substr(4, 2)).append("/");
            date.append(rest.substr(6, 2));
            f.RecordDate = std::move(date);
            f.RecordTime = std::string(rest.substr(8, 2)) + ":" + std::string(rest.substr(10, 2));
        } else {
            f.RecordDate = MonthText(rest[1]) + "/" + std::string(rest.substr(2, 2));
            f.RecordTime = std::string(rest.substr(4, 2)) + ":" + std::string(rest.substr(6, 2));
        }
        records.push_back(std::move(f));
    }
    return records;
}

}  // namespace kelo
