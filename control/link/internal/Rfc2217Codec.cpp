#include "link/internal/Rfc2217Codec.h"

namespace kelo::detail {

using namespace telnet;

namespace {

char Byte(unsigned value) {
    return static_cast<char>(static_cast<unsigned char>(value));
}

std::string Verb(unsigned char verb, unsigned char option) {
    return {Byte(IAC), Byte(verb), Byte(option)};
}

unsigned char ParityCode(char parity) {
    switch (parity) {
        case 'O':
            return 2;
        case 'E':
            return 3;
        case 'M':
            return 4;
        case 'S':
            return 5;
        default:
            return 1;
    }
}

}  // namespace

namespace rfc2217 {

std::string Command(unsigned char code, std::string_view value) {
    std::string out = {Byte(IAC), Byte(SB), Byte(kComPort), Byte(code)};
    for (char c : value) {
        out += c;
        if (static_cast<unsigned char>(c) == IAC) out += c;
    }
    out += Byte(IAC);
    out += Byte(SE);
    return out;
}

namespace {
std::string Value(unsigned char code, const LineSettings& s) {
    switch (code) {
        case kSetBaudRate: {
            auto baud = static_cast<uint32_t>(s.baud);
            return {Byte(baud >> 24), Byte((baud >> 16) & 0xFF), Byte((baud >> 8) & 0xFF),
                    Byte(baud & 0xFF)};
        }
        case kSetDataSize:
            return {Byte(static_cast<unsigned>(s.dataBits))};
        case kSetParity:
            return {Byte(ParityCode(s.parity))};
        default:
            return {Byte(static_cast<unsigned>(s.stopBits))};
    }
}
}  // namespace

std::string SettingsCommands(const LineSettings& settings, bool fromServer) {
    std::string out;
    for (unsigned char code : {kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize})
        out += Command(fromServer ? code + kServerOffset : code, Value(code, settings));
    return out;
}

bool ApplySetting(unsigned char code, std::string_view value, LineSettings& settings) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(value[i]); };
    LineSettings s = settings;
    switch (code) {
        case kSetBaudRate: {
            if (value.size() != 4) return false;
            uint32_t baud = (uint32_t{at(0)} << 24) | (uint32_t{at(1)} << 16) |
                            (uint32_t{at(2)} << 8) | uint32_t{at(3)};
            if (baud > 1000000 || !IsStandardBaud(static_cast<int>(baud))) return false;
            s.baud = static_cast<int>(baud);
            break;
        }
        case kSetDataSize:
            if (value.size() != 1 || at(0) < 5 || at(0) > 8) return false;
            s.dataBits = at(0);
            break;
        case kSetParity: {
            static constexpr char kParities[] = {'N', 'O', 'E', 'M', 'S'};
            if (value.size() != 1 || at(0) < 1 || at(0) > 5) return false;
            s.parity = kParities[at(0) - 1];
            break;
        }
        case kSetStopSize:
            // 3 is one and a half stop bits, which this line never uses.
            if (value.size() != 1 || (at(0) != 1 && at(0) != 2)) return false;
            s.stopBits = at(0);
            break;
        default:
            return false;
    }
    settings = s;
    return true;
}

std::string Answer(unsigned char code, const LineSettings& settings) {
    return Command(code + kServerOffset, Value(code, settings));
}

}  // namespace rfc2217

TelnetCodec::TelnetCodec(Role role) : role_(role) {}

bool TelnetCodec::Accepts(unsigned char option, bool onUs) const {
    // Both ends send in binary and do without go-ahead; Com Port Control is
    // the client's to offer and the server's to accept. Anything else (echo
    // above all: an echoed command would read as the terminal's answer) is
    // refused.
    if (option == kBinary || option == kSuppressGoAhead) return true;
    if (option == kComPort) return onUs == (role_ == Role::Client);
    return false;
}

void TelnetCodec::Request(unsigned char verb, unsigned char option, std::string& out) {
    OptionState& st = (verb == WILL || verb == WONT) ? us_[option] : him_[option];
    st.requested = true;
    out += Verb(verb, option);
}

std::string TelnetCodec::Greeting() {
    std::string out;
    Request(WILL, kBinary, out);
    Request(DO, kBinary, out);
    if (role_ == Role::Client) {
        Request(WILL, kComPort, out);
    } else {
        Request(WILL, kSuppressGoAhead, out);
        Request(DO, kComPort, out);
    }
    return out;
}

void TelnetCodec::Negotiate(unsigned char verb, unsigned char option, std::string& reply) {
    const bool onUs = verb == DO || verb == DONT;
    const bool enable = verb == WILL || verb == DO;
    OptionState& st = onUs ? us_[option] : him_[option];
    const unsigned char yes = onUs ? WILL : DO;
    const unsigned char no = onUs ? WONT : DONT;
    if (enable && !Accepts(option, onUs)) {
        // Always answered, so the other end is never left waiting; a
        // refusal changes no state and so cannot start a loop.
        st = {};
        reply += Verb(no, option);
        return;
    }
    if (st.requested) {
        // The answer to our own request: acknowledge nothing.
        st.requested = false;
        st.enabled = enable;
        return;
    }
    if (st.enabled == enable) return;  // no change: never answered
    st.enabled = enable;
    reply += Verb(enable ? yes : no, option);
}

void TelnetCodec::Feed(std::string_view bytes, Output& out) {
    for (char ch : bytes) Step(static_cast<unsigned char>(ch), out);
}

void TelnetCodec::Step(unsigned char b, Output& out) {
    const char ch = static_cast<char>(b);
    switch (state_) {
        case State::Cr:
            // CR NUL stands for a lone CR from an end that is not in binary.
            state_ = State::Data;
            if (b == 0) return;
            [[fallthrough]];
        case State::Data:
            if (b == IAC) {
                state_ = State::Iac;
            } else {
                out.data += ch;
                if (b == '\r' && !Him(kBinary)) state_ = State::Cr;
            }
            return;
        case State::Iac:
            state_ = State::Data;
            if (b == IAC) {
                out.data += ch;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == SB) {
                sb_.clear();
                sbOverflow_ = false;
                state_ = State::Sb;
            }
            // NOP, go-ahead, data mark, break and the like carry nothing for
            // a serial line.
            return;
        case State::Verb:
            Negotiate(verb_, b, out.reply);
            state_ = State::Data;
            return;
        case State::Sb:
        case State::SbIac:
            if (state_ == State::Sb && b == IAC) {
                state_ = State::SbIac;
                return;
            }
            if (state_ == State::Sb || b == IAC) {
                // A payload byte (IAC doubled stands for one 255).
                if (sb_.size() <= kMaxSubnegotiation)
                    sb_ += ch;
                else
                    sbOverflow_ = true;
                state_ = State::Sb;
                return;
            }
            // IAC SE ends it. A sender that forgot the SE ends it with its
            // next command, which still counts.
            if (!sb_.empty() && !sbOverflow_)
                out.subneg.push_back({static_cast<unsigned char>(sb_[0]), sb_.substr(1)});
            sb_.clear();
            state_ = State::Iac;
            if (b != SE)
                Step(b, out);
            else
                state_ = State::Data;
            return;
    }
}

std::string TelnetCodec::EncodeData(std::string_view data) const {
    std::string out;
    out.reserve(data.size() + data.size() / 8);
    const bool binary = Us(kBinary);
    for (char c : data) {
        out += c;
        if (static_cast<unsigned char>(c) == IAC)
            out += c;
        else if (c == '\r' && !binary)
            out += '\0';
    }
    return out;
}

}  // namespace kelo::detail
