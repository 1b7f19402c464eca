#pragma once
// The one exception type of the library: a numbered error with its description.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "KeloCtrlExport.h"

namespace kelo {

// Error numbers raised by the library. The run-time numbers are the classic
// ones callers already know; the 1001-1003 family belongs to this library.
namespace err {
constexpr int32_t InvalidArgument = 5;  // invalid procedure call or argument
constexpr int32_t Overflow = 6;         // a value does not fit its type
constexpr int32_t ObjectNotSet = 91;    // a child object has no owning control
constexpr int32_t FileAccess = 75;      // a file that cannot be read or written
constexpr int32_t TypeMismatch = 13;    // a text that is not the number or date asked for
constexpr int32_t InvalidPropertyValue = 380;
constexpr int32_t DesignTime = 382;     // property not available at design time
constexpr int32_t DuplicateKey = 457;   // key already used in a collection
constexpr int32_t MistakeValue = 1001;  // a value out of range
constexpr int32_t TooManyItems = 1002;  // a table is full
constexpr int32_t DataFormat = 1003;    // a date, time or table text of the wrong form

// Errors of the serial component.
constexpr int32_t PortInvalid = 8002;         // no such port number
constexpr int32_t PortAlreadyOpen = 8005;     // the device is in use
constexpr int32_t PortUnavailable = 8010;     // the device cannot be opened
constexpr int32_t PortSettingsFailed = 8015;  // the line did not take the settings
constexpr int32_t PortIo = 8020;              // reading or writing the device failed

// Whether `number` says the line could not be used, whatever the terminal:
// the serial component's own errors (8000-8099), or line settings it refuses.
constexpr bool IsLineError(int32_t number) {
    return (number >= 8000 && number < 8100) || number == InvalidPropertyValue;
}
}  // namespace err

class KELO_API KeloError : public std::runtime_error {
  public:
    KeloError(int32_t number, std::string description);

    int32_t Number() const { return number_; }
    const std::string& Description() const { return description_; }
    // The description, or the bare message of an error raised without one.
    std::string Why() const { return description_.empty() ? std::string(what()) : description_; }

  private:
    int32_t number_;
    std::string description_;
};

// The string table text for an error number ("" for numbers raised without one).
KELO_API std::string ErrorText(int32_t number);

// Raise `number` with its string table text as description.
[[noreturn]] KELO_API void Raise(int32_t number);
// Raise `number` with a description of the caller's (a device path, a reason).
[[noreturn]] KELO_API void Raise(int32_t number, std::string description);

}  // namespace kelo
