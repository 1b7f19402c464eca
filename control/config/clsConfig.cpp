#include "config/clsConfig.h"

#include "common/Conversions.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"

namespace kelo {

namespace {

// The configuration record is exactly this many characters long.
constexpr size_t kConfigLength = 12;

// --- Reading the record -----------------------------------------------------

// Code of the character at the 1-based `pos`. A character the answer does not
// have cannot be decoded: invalid argument (5).
int CharCode(const std::string& s, size_t pos) {
    if (pos > s.size()) Raise(err::InvalidArgument);
    return static_cast<unsigned char>(s[pos - 1]);
}

// A two-character field: high half first, each character 48 + its half.
int16_t PairAt(const std::string& s, size_t pos) {
    return static_cast<int16_t>(CharCode(s, pos) * 16 + CharCode(s, pos + 1) - 816);
}

// Numeric value of the one character at `pos`; a non-digit (or a character
// the answer does not have) counts as 0.
int16_t DigitAt(const std::string& s, size_t pos) {
    return ToInt16(Val(Mid(s, pos, 1)));
}

bool InNibble(int v) {
    return v >= 0 && v <= 15;
}

// --- Writing the record -----------------------------------------------------

// The character with this code; a code outside one byte cannot be written.
char Chr(int code) {
    if (code < 0 || code > 255) Raise(err::InvalidArgument);
    return static_cast<char>(code);
}

// The two-character field of `v`: 48 + (v div 16), then 48 + (v mod 16).
std::string Pair(int v) {
    return {Chr(48 + v / 16), Chr(48 + v % 16)};
}

// The smallest n >= 1 with 75 * 2^n >= baud.
int BaudCode(int baud) {
    int n = 1;
    while ((75 << n) < baud) ++n;
    return n;
}

}  // namespace

int MaxIDLength(int cardType) {
    switch (cardType) {
        case 0:
            return 37;
        case 1:
            return 104;
        case 2:
            return 76;
        case 3:
            return 69;
        default:
            return 0;
    }
}

// --- Properties ---------------------------------------------------------------

void clsConfig::SetPWDCheck(PWDType value) {
    pwdCheck_ = CheckInt16(static_cast<int32_t>(value));
}

void clsConfig::SetIDAddress(int16_t value) {
    if (value < 1 || value > 36) Raise(err::MistakeValue);
    idAddress_ = value;
}

void clsConfig::SetIDLength(int16_t value) {
    const int most = MaxIDLength(magneticCardType_);
    if (most == 0) return;
    if (value < 1 || value > most) Raise(err::MistakeValue);
    idLength_ = value;
}

void clsConfig::SetParity(ParityType value) {
    if (value < ParityType::None || value > ParityType::Odd) Raise(err::MistakeValue);
    parity_ = value;
}

void clsConfig::SetBaudRate(int16_t value) {
    switch (value) {
        case 300:
        case 600:
        case 1200:
        case 2400:
        case 4800:
        case 9600:
            baudRate_ = value;
            return;
        default:
            Raise(err::MistakeValue);
    }
}

void clsConfig::SetID(int16_t value) {
    if (value < 0 || value > 31) Raise(err::MistakeValue);
    id_ = value;
}

// --- Operations -----------------------------------------------------------------

bool clsConfig::GetDevVersion() {
    auto owner = Owner();
    CommandResult r = owner->SendCommand("Z", "");
    if (!r.Success) {
        owner->SetErrorCode(r.Code);
        return false;
    }
    deviceVersion_ = r.Answer;
    return true;
}

bool clsConfig::Refresh() {
    auto owner = Owner();
    CommandResult r = owner->SendCommand("M", "");
    if (!r.Success) {
        owner->SetErrorCode(r.Code);
        return false;
    }
    const std::string& s = r.Answer;
    // A record of the wrong length is still decoded as far as it goes.
    if (s.size() != kConfigLength) owner->SetErrorCode(code::TimedOut);

    // Field by field; a short record stops with error 5 at the first field it
    // lacks, and the fields before it keep what was decoded.
    id_ = static_cast<int16_t>(CharCode(s, 1) * 16 + CharCode(s, 2) - 864);
    parity_ = static_cast<ParityType>(DigitAt(s, 3));

    int v = CharCode(s, 5) - 48;
    if (InNibble(v)) {
        yearkeep_ = (v & 1) != 0;
        magneticInput_ = (v & 2) != 0;
        magneticCardType_ = static_cast<int16_t>(v / 4);
    }

    v = CharCode(s, 6) - 48;
    if (InNibble(v)) {
        displayID_ = (v & 4) != 0;
        storeIDinASCII_ = (v & 8) != 0;
    }
    pwdCheck_ = static_cast<int16_t>(v % 4);  // keeps the sign of v

    idAddress_ = PairAt(s, 7);
    idLength_ = PairAt(s, 9);
    doorOpen_ = PairAt(s, 11);

    // Baud code n gives 75 * 2^n; 0 (or a non-digit) stands for 9600. Code 9
    // (38400) does not fit and raises overflow.
    const int16_t n = DigitAt(s, 4);
    baudRate_ = n == 0 ? int16_t{9600} : CheckInt16(int64_t{75} << n);

    orgData_ = s;
    owner->SetIDLen(idLength_);

    if (owner->BaudRate() == baudRate_ && owner->ParityMode() == parity_) {
        owner->SetErrorCode(code::Ok);
        return true;
    }
    return false;
}

bool clsConfig::Commit() {
    const std::string text = ConfigText();
    auto owner = Owner();
    // The write and the reset that makes the terminal take it, as one.
    HeldLine held(*owner);
    CommandResult r = owner->SendCommand("P", text);
    if (!r.Success) {
        owner->SetErrorCode(r.Code);
        return false;
    }
    // The terminal answers to its new number from now on; the reset makes it
    // take the new settings. Whether the reset was answered does not matter.
    owner->SetID(id_);
    owner->Reset();
    owner->SetErrorCode(code::Ok);
    return true;
}

std::string clsConfig::ConfigText() const {
    std::string text;
    text += Chr(51 + id_ / 16);  // the terminal number carries the address offset 48
    text += Chr(48 + id_ % 16);
    text += PlainDecimal(static_cast<int32_t>(parity_));
    text += PlainDecimal(BaudCode(baudRate_));
    text += Chr(48 + magneticCardType_ * 4 + (magneticInput_ ? 2 : 0) + (yearkeep_ ? 1 : 0));
    text += Chr(48 + pwdCheck_ + (displayID_ ? 4 : 0) + (storeIDinASCII_ ? 8 : 0));
    text += Pair(idAddress_);
    text += Pair(idLength_);
    text += Pair(doorOpen_);
    return text;
}

}  // namespace kelo
