/*
 * Builds a whole COPY binary payload in one string: the constructor writes the header, each row is
 * BeginRow with its field count followed by that many values, each a four-byte length and its
 * bytes (Null writes only the length), and Finish appends the trailer.
 */
#include "store/PgBinaryCopy.h"

namespace kelo::store {

namespace {
constexpr std::string_view kSignature{"PGCOPY\n\377\r\n\0", 11};
}  // namespace

PgBinaryCopy::PgBinaryCopy(size_t expectedBytes) {
    out_.reserve(expectedBytes + kSignature.size() + 10);
    out_ += kSignature;
    Raw(0, 4);  // flags: no OIDs
    Raw(0, 4);  // no header extension
}

void PgBinaryCopy::Raw(uint64_t v, int bytes) {
    // Writes the low `bytes` bytes of v, most significant first, so Raw(8, 4) appends 00 00 00 08.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out_ += static_cast<char>((v >> shift) & 0xff);
}

void PgBinaryCopy::BeginRow(int16_t fields) {
    Raw(static_cast<uint16_t>(fields), 2);
}

void PgBinaryCopy::Int8(int64_t v) {
    Raw(8, 4);
    Raw(static_cast<uint64_t>(v), 8);
}

void PgBinaryCopy::Int4(int32_t v) {
    Raw(4, 4);
    Raw(static_cast<uint32_t>(v), 4);
}

void PgBinaryCopy::Bool(bool v) {
    Raw(1, 4);
    out_ += v ? '\1' : '\0';
}

void PgBinaryCopy::Text(std::string_view v) {
    Raw(v.size(), 4);
    out_ += v;
}

void PgBinaryCopy::Null() {
    Raw(0xffffffff, 4);  // length -1
}

const std::string& PgBinaryCopy::Finish() {
    Raw(0xffff, 2);  // field count -1
    return out_;
}

}  // namespace kelo::store
