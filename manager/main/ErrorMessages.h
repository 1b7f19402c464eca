#pragma once
// The standard message of an error number, as the operator has always seen it
// for the errors the library and the serial port raise. Numbers of the
// library's own (1001 to 1003) and any others get the generic text.

#include <QString>
#include <cstdint>
#include <exception>

namespace kelo::manager {

QString StandardErrorMessage(int32_t number);
// The number of a library error; 0 for anything else.
int32_t ErrorNumber(const std::exception& error);
// The description the error carries (its number when it has none).
QString ErrorDescription(const std::exception& error);

}  // namespace kelo::manager
