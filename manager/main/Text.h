#pragma once
// Texts between the window and the library: field texts are read as numbers
// the way the library reads them, terminal texts hold one byte per character.

#include <QString>
#include <cstdint>
#include <string>

#include "common/Conversions.h"

namespace kelo::manager {

inline std::string Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}
inline QString FromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Leading decimal number of a field's text, blanks ignored, 0 when none.
inline double ValueOf(const QString& text) {
    return Val(Bytes(text));
}

// A field's value brought to the nearest whole number (halves to even) and
// held inside 16 bits, for checks that correct a field rather than fail.
int16_t ClampedWhole(double value);

inline QString Plain(int64_t value) {
    return QString::fromStdString(PlainDecimal(value));
}
inline QString Signed(int64_t value) {
    return QString::fromStdString(SignedDecimal(value));
}
inline QString Signed(double value) {
    return QString::fromStdString(SignedDecimal(value));
}
// Plain decimal form of a number that may have a fraction.
inline QString Plain(double value) {
    QString text = Signed(value);
    return text.startsWith(' ') ? text.mid(1) : text;
}

}  // namespace kelo::manager
