#pragma once
// Telnet as a network serial server speaks it, with the Com Port Control
// option (RFC 2217) on top: option negotiation, IAC escaping of data both
// ways, and the subnegotiations that carry a serial line's settings and its
// line state. No sockets here: bytes in, bytes out, so both ends (the
// control's network port and the simulator's server) share it and it can be
// tested on its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/LineSettings.h"

namespace kelo::detail {

namespace telnet {
constexpr unsigned char SE = 240;
constexpr unsigned char NOP = 241;
constexpr unsigned char SB = 250;
constexpr unsigned char WILL = 251;
constexpr unsigned char WONT = 252;
constexpr unsigned char DO = 253;
constexpr unsigned char DONT = 254;
constexpr unsigned char IAC = 255;

constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kComPort = 44;
}  // namespace telnet

// Com Port Control commands as the client sends them; the server answers
// each with the same code plus 100.
namespace rfc2217 {
constexpr unsigned char kSignature = 0;
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kNotifyLineState = 6;
constexpr unsigned char kNotifyModemState = 7;
constexpr unsigned char kSetLineStateMask = 10;
constexpr unsigned char kPurgeData = 12;
constexpr unsigned char kServerOffset = 100;

// SET-CONTROL value: no flow control.
constexpr unsigned char kControlNoFlow = 1;
// Line state bits of NOTIFY-LINESTATE.
constexpr unsigned char kLineParityError = 0x04;
constexpr unsigned char kLineFramingError = 0x08;

// The four commands that give a line its settings: SET-BAUDRATE,
// SET-DATASIZE, SET-PARITY (none, odd, even, mark, space) and SET-STOPSIZE,
// each a complete, escaped subnegotiation. `fromServer` gives the server's
// answers to them (codes 101-104) instead.
std::string SettingsCommands(const LineSettings& settings, bool fromServer = false);
// One Com Port Control subnegotiation with its value bytes, escaped.
std::string Command(unsigned char code, std::string_view value);

// A client's SET-BAUDRATE, SET-DATASIZE, SET-PARITY or SET-STOPSIZE applied
// to `settings`. Returns false, leaving `settings` as it was, for any other
// command, a value 0 (which only asks for the current one) and values no
// line takes.
bool ApplySetting(unsigned char code, std::string_view value, LineSettings& settings);
// The server's answer to a client's command, telling the value now in force.
std::string Answer(unsigned char code, const LineSettings& settings);
}  // namespace rfc2217

// One end of a Telnet connection. Feed it what the socket delivered; it
// hands back the data, the subnegotiations and the answers it owes the
// other end. Encode data before it goes out.
class TelnetCodec {
  public:
    enum class Role { Client, Server };
    explicit TelnetCodec(Role role);

    // What this end sends as soon as the connection is made: its own offers
    // and requests.
    std::string Greeting();

    struct Subnegotiation {
        unsigned char option = 0;
        std::string payload;  // unescaped; for Com Port Control, the code first
        bool operator==(const Subnegotiation&) const = default;
    };
    struct Output {
        std::string data;                    // the other end's data, unescaped
        std::string reply;                   // negotiation answers to send back
        std::vector<Subnegotiation> subneg;  // in the order they arrived
    };
    // Decodes `bytes`, appending to `out`. A command may be split anywhere
    // across calls; the codec keeps its place.
    void Feed(std::string_view bytes, Output& out);

    // Data as it goes on the connection: IAC doubled, and CR followed by NUL
    // while this end does not send in binary.
    std::string EncodeData(std::string_view data) const;

    // Whether an option is in force on this end ("us") or the other ("him").
    bool Us(unsigned char option) const { return us_[option].enabled; }
    bool Him(unsigned char option) const { return him_[option].enabled; }
    // Whether the other end has answered a request of this end for the
    // option (either way).
    bool Answered(unsigned char option, bool onUs) const {
        return !(onUs ? us_ : him_)[option].requested;
    }

    // Longest subnegotiation kept; longer ones are dropped whole.
    static constexpr size_t kMaxSubnegotiation = 64;

  private:
    struct OptionState {
        bool enabled = false;
        bool requested = false;  // asked for, no answer yet
    };
    enum class State { Data, Cr, Iac, Verb, Sb, SbIac };

    bool Accepts(unsigned char option, bool onUs) const;
    void Step(unsigned char b, Output& out);
    void Request(unsigned char verb, unsigned char option, std::string& out);
    void Negotiate(unsigned char verb, unsigned char option, std::string& reply);

    Role role_;
    std::array<OptionState, 256> us_{};
    std::array<OptionState, 256> him_{};
    State state_ = State::Data;
    unsigned char verb_ = 0;
    std::string sb_;
    bool sbOverflow_ = false;
};

}  // namespace kelo::detail
