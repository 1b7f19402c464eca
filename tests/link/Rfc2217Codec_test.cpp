// The Telnet / Com Port Control codec on its own: negotiation answers,
// escaping both ways, subnegotiations, and commands split across reads.

#include "link/internal/Rfc2217Codec.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedLine.h"

namespace kelo::detail {
namespace {

using test::Hex;
using Role = TelnetCodec::Role;
using Sub = TelnetCodec::Subnegotiation;

// "FF FA 2C" -> the three bytes; words that are not hex pairs are taken as text.
std::string Wire(const std::string& text) {
    // Words are split on whitespace, so no spaces reach the output. A two-character word made of
    // hex digits becomes one byte: "2C" gives 0x2C, and "FF FA 2C" gives three bytes. Any other
    // word is appended as its characters, and an empty text gives an empty string.
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) {
        if (word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
            std::isxdigit(static_cast<unsigned char>(word[1])))
            out += static_cast<char>(std::stoi(word, nullptr, 16));
        else
            out += word;
    }
    return out;
}

// A codec that has sent its greeting, as on a fresh connection.
TelnetCodec Greeted(Role role) {
    // The greeting bytes are thrown away. Only the codec state that sending them leaves behind
    // matters: which options it has offered or asked for and now waits to hear about.
    TelnetCodec c(role);
    c.Greeting();
    return c;
}

TEST(TelnetGreeting, EachRoleOffersAndAsksForItsOptions) {
    // Hex on both sides turns a mismatch into readable pairs. In Telnet, FF FB is IAC WILL and FF
    // FD is IAC DO. The client offers and asks for option 00 and offers 2C. The server also offers
    // 03 and asks the other side to do 2C.
    EXPECT_EQ(Hex(TelnetCodec(Role::Client).Greeting()), Hex(Wire("FF FB 00 FF FD 00 FF FB 2C")));
    EXPECT_EQ(Hex(TelnetCodec(Role::Server).Greeting()),
              Hex(Wire("FF FB 00 FF FD 00 FF FB 03 FF FD 2C")));
}

// One row per scenario. The codec is freshly greeted in `role`, is fed the bytes of `input`, and
// must send exactly `reply`.
struct NegotiationCase {
    const char* name;
    Role role;
    const char* input;
    const char* reply;
    // Options expected in force afterwards: {option, on us, enabled}.
    std::vector<std::tuple<unsigned char, bool, bool>> state;
    // Checked only for client rows, against Answered(kComPort, true). Rows in which nothing
    // arrives about the client's own offer of 2C set it to false.
    bool comPortAnswered = true;
};

TEST(TelnetNegotiation, AnswersAsTheTableSays) {
    using namespace telnet;
    // Rows worth tracing. In "the same offer twice is answered once", the second FF FB 03 gets no
    // reply because the option is already on. In "a server may not offer com port control", FF FB
    // 2C is refused with FF FE 2C. The FF FD 2C that follows agrees with the offer the greeting
    // already made, so it is not answered. In "a refusal of what was never on is not answered",
    // both refusals concern an option that was off, so nothing goes back.
    const NegotiationCase cases[] = {
        // What ser2net sends on a new connection: go-ahead suppressed both
        // ways, echo offered (refused: an echo would read as the terminal's
        // answer), binary both ways and Com Port Control taken on.
        {"ser2net greeting",
         Role::Client,
         "FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C",
         "FF FD 03 FF FB 03 FF FE 01",
         {{kSuppressGoAhead, false, true},
          {kSuppressGoAhead, true, true},
          {kEcho, false, false},
          {kBinary, true, true},
          {kBinary, false, true},
          {kComPort, true, true}}},
        {"server refuses com port control",
         Role::Client,
         "FF FE 2C",
         "",
         {{kComPort, true, false}}},
        {"no answer yet", Role::Client, "", "", {{kComPort, true, false}}, false},
        {"unknown options refused",
         Role::Client,
         "FF FD 18 FF FB 1F",
         "FF FC 18 FF FE 1F",
         {},
         false},
        {"a server may not offer com port control",
         Role::Client,
         "FF FB 2C FF FD 2C",
         "FF FE 2C",
         {{kComPort, false, false}, {kComPort, true, true}}},
        {"the same offer twice is answered once",
         Role::Client,
         "FF FB 03 FF FB 03",
         "FF FD 03",
         {{kSuppressGoAhead, false, true}},
         false},
        {"binary withdrawn after it was agreed",
         Role::Client,
         "FF FB 00 FF FC 00",
         "FF FE 00",
         {{kBinary, false, false}},
         false},
        {"a refusal of what was never on is not answered",
         Role::Client,
         "FF FC 03 FF FE 03",
         "",
         {{kSuppressGoAhead, false, false}},
         false},
        {"server takes the client's greeting",
         Role::Server,
         "FF FB 00 FF FD 00 FF FB 2C FF FD 03",
         "",
         {{kComPort, false, true}, {kBinary, true, true}, {kSuppressGoAhead, true, true}},
         false},
        {"server refuses to do com port control itself",
         Role::Server,
         "FF FD 2C",
         "FF FC 2C",
         {{kComPort, true, false}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetCodec codec = Greeted(c.role);
        TelnetCodec::Output out;
        // An empty `input` gives an empty string here. The "no answer yet" row then checks the
        // state the greeting alone leaves.
        codec.Feed(Wire(c.input), out);
        EXPECT_EQ(Hex(out.reply), Hex(Wire(c.reply)));
        // Negotiation bytes must never leak into the decoded data stream.
        EXPECT_TRUE(out.data.empty()) << Hex(out.data);
        // Us() is the option as done by this side and Him() is the option as done by the peer. The
        // message names which side failed.
        for (const auto& [option, onUs, enabled] : c.state)
            EXPECT_EQ(onUs ? codec.Us(option) : codec.Him(option), enabled)
                << "option " << int(option) << (onUs ? " on us" : " on him");
        if (c.role == Role::Client) {
            EXPECT_EQ(codec.Answered(kComPort, true), c.comPortAnswered);
        }
    }
}

// A codec in binary both ways (or in neither, with `binary` false).
TelnetCodec Agreed(bool binary) {
    // Stands in for the server's side of the handshake. With `binary` true it accepts binary both
    // ways. With `binary` false it refuses both directions with FF FE 00 FF FC 00. Either way it
    // accepts Com Port Control with FF FD 2C. The codec's reply is dropped.
    TelnetCodec codec = Greeted(Role::Client);
    TelnetCodec::Output out;
    codec.Feed(Wire(binary ? "FF FD 00 FF FB 00 FF FD 2C" : "FF FE 00 FF FC 00 FF FD 2C"), out);
    return codec;
}

// In binary mode only 0xFF is doubled, so "41 FF 42" becomes "41 FF FF 42". Outside binary, every
// CR also gets a NUL after it, even when an LF follows. For example, "0D 0A FF" becomes "0D 00 0A
// FF FF".
TEST(TelnetData, EncodingDoublesIacAndStuffsCrOutsideBinary) {
    const struct {
        const char* data;
        bool binary;
        const char* wire;
    } cases[] = {
        {"05 30 4D", true, "05 30 4D"},     {"41 FF 42", true, "41 FF FF 42"},
        {"FF FF", true, "FF FF FF FF"},     {"02 0D 0A 00 03", true, "02 0D 0A 00 03"},
        {"02 0D 03", false, "02 0D 00 03"}, {"0D 0A FF", false, "0D 00 0A FF FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(Hex(Agreed(c.binary).EncodeData(Wire(c.data))), Hex(Wire(c.wire)));
    }
}

// Decoding is the reverse of encoding, and subnegotiations are collected aside from the data. Some
// rows need a trace. In "a subnegotiation ended by the next command", the FF FC 01 closes the open
// subnegotiation with its payload kept. That command refuses an option that was never on, so
// `reply` stays empty. In "empty subnegotiation ignored", FF FA is followed directly by FF F0 with
// no option byte, and nothing is collected.
TEST(TelnetData, DecodingUndoesEscapesAndCollectsSubnegotiations) {
    const struct {
        const char* name;
        bool binary;
        const char* wire;
        const char* data;
        std::vector<Sub> subneg;
    } cases[] = {
        {"plain", true, "02 31 32 03 00", "02 31 32 03 00", {}},
        {"doubled IAC is one data byte", true, "41 FF FF 42", "41 FF 42", {}},
        {"line state", true, "30 FF FA 2C 6A 04 FF F0 31", "30 31", {{44, Wire("6A 04")}}},
        {"doubled IAC inside a subnegotiation",
         true,
         "FF FA 2C 65 00 00 FF FF 00 FF F0",
         "",
         {{44, Wire("65 00 00 FF 00")}}},
        {"two subnegotiations in a row",
         true,
         "FF FA 2C 67 03 FF F0 FF FA 2C 68 01 FF F0",
         "",
         {{44, Wire("67 03")}, {44, Wire("68 01")}}},
        {"commands without meaning are dropped",
         true,
         "41 FF F1 42 FF F9 43 FF F2",
         "41 42 43",
         {}},
        {"a subnegotiation ended by the next command",
         true,
         "FF FA 2C 6A 04 FF FC 01 41",
         "41",
         {{44, Wire("6A 04")}}},
        {"empty subnegotiation ignored", true, "FF FA FF F0 41", "41", {}},
        {"CR NUL outside binary is CR", false, "0D 00 0D 0A 0D 00", "0D 0D 0A 0D", {}},
        {"CR NUL in binary stays", true, "0D 00", "0D 00", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetCodec codec = Agreed(c.binary);
        TelnetCodec::Output out;
        codec.Feed(Wire(c.wire), out);
        EXPECT_EQ(Hex(out.data), Hex(Wire(c.data)));
        EXPECT_EQ(out.subneg, c.subneg);
        // None of these streams asks for anything, so no answer may be produced.
        EXPECT_TRUE(out.reply.empty());
    }
}

TEST(TelnetData, AnOversizedSubnegotiationIsDroppedWhole) {
    TelnetCodec codec = Agreed(true);
    // The payload is four times kMaxSubnegotiation bytes long. The decoder must drop all of it,
    // including its closing FF F0, and resume cleanly. The 'A' and the following line-state
    // subnegotiation must still come through.
    std::string wire = Wire("FF FA 2C 00") + std::string(TelnetCodec::kMaxSubnegotiation * 4, 'x') +
                       Wire("FF F0 41 FF FA 2C 6A 04 FF F0");
    TelnetCodec::Output out;
    codec.Feed(wire, out);
    EXPECT_EQ(out.data, "A");
    EXPECT_EQ(out.subneg, (std::vector<Sub>{{44, Wire("6A 04")}}));
}

// Every stream decodes the same whether it arrives whole, in two pieces cut
// anywhere, or byte by byte.
TEST(TelnetData, ASplitAnywhereDecodesTheSame) {
    // The trailing space keeps the greeting's last word apart from the first word of each stream.
    // These bytes take the client into binary and Com Port Control before the data starts.
    const std::string greeting = "FF FB 03 FF FD 00 FF FB 00 FF FD 2C ";
    const std::string streams[] = {
        greeting + "02 31 FF FF 32 03 FF 00",
        greeting + "30 FF FA 2C 65 00 00 FF FF 00 FF F0 31 FF FA 2C 6A 04 FF F0 32",
        greeting + "FF FD 18 41 FF F1 42 0D 0A",
        "FF FC 00 0D 00 41 0D 0A FF FF",
    };
    // Each run uses a new codec, and all pieces go into one Output. Results that accumulate across
    // Feed calls can then be compared with a single whole-stream feed.
    auto feed = [](const std::vector<std::string>& pieces) {
        TelnetCodec codec = Greeted(Role::Client);
        TelnetCodec::Output out;
        for (const auto& p : pieces) codec.Feed(p, out);
        return std::make_tuple(out.data, out.reply, out.subneg);
    };
    for (const std::string& text : streams) {
        SCOPED_TRACE(text);
        const std::string wire = Wire(text);
        const auto whole = feed({wire});
        // Every cut from 1 to size-1 is tried. Among them are cuts inside IAC pairs, inside
        // subnegotiation headers and payloads, and between CR and NUL.
        for (size_t cut = 1; cut < wire.size(); ++cut)
            EXPECT_EQ(feed({wire.substr(0, cut), wire.substr(cut)}), whole) << "cut at " << cut;
        std::vector<std::string> bytes;
        for (char c : wire) bytes.emplace_back(1, c);
        EXPECT_EQ(feed(bytes), whole);
    }
}

// Each setting goes out as its own FF FA 2C ... FF F0 subnegotiation with a code byte. Code 01 is
// the baud as four big-endian bytes: 9600 is 00 00 25 80 and 4800 is 00 00 12 C0. Code 02 is the
// data bits. Code 03 is the parity, where the rows give N 01, O 02, E 03, M 04 and S 05. Code 04
// is the stop bits.
TEST(ComPortControl, SettingsGoOutAsFourCommands) {
    const struct {
        const char* settings;
        const char* wire;
    } cases[] = {
        {"4800,E,7,1",
         "FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 07 FF F0 FF FA 2C 03 03 FF F0 "
         "FF FA 2C 04 01 FF F0"},
        {"9600,N,8,1",
         "FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0 "
         "FF FA 2C 04 01 FF F0"},
        {"300,M,7,2",
         "FF FA 2C 01 00 00 01 2C FF F0 FF FA 2C 02 07 FF F0 FF FA 2C 03 04 FF F0 "
         "FF FA 2C 04 02 FF F0"},
        {"115200,O,7,1",
         "FF FA 2C 01 00 01 C2 00 FF F0 FF FA 2C 02 07 FF F0 FF FA 2C 03 02 FF F0 "
         "FF FA 2C 04 01 FF F0"},
        {"1200,S,7,1",
         "FF FA 2C 01 00 00 04 B0 FF F0 FF FA 2C 02 07 FF F0 FF FA 2C 03 05 FF F0 "
         "FF FA 2C 04 01 FF F0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Dereferenced without a check. Every text in the table must parse.
        LineSettings s = *ParseLineSettings(c.settings);
        const std::string wire = rfc2217::SettingsCommands(s);
        EXPECT_EQ(Hex(wire), Hex(Wire(c.wire)));

        // A server decodes them back to the same settings, and answers with
        // the values in force.
        TelnetCodec server = Greeted(Role::Server);
        TelnetCodec::Output out;
        server.Feed(wire, out);
        ASSERT_EQ(out.subneg.size(), 4u);
        LineSettings seen;
        std::string answers;
        for (const Sub& sub : out.subneg) {
            ASSERT_EQ(sub.option, telnet::kComPort);
            // The payload starts with the command code, and the value follows it.
            auto code = static_cast<unsigned char>(sub.payload[0]);
            EXPECT_TRUE(rfc2217::ApplySetting(code, sub.payload.substr(1), seen));
            // Each answer reflects `seen` after its own setting was applied. Concatenated, the
            // answers must equal the full settings encoded with the second argument true.
            answers += rfc2217::Answer(code, seen);
        }
        EXPECT_EQ(seen, s);
        EXPECT_EQ(Hex(answers), Hex(rfc2217::SettingsCommands(s, true)));
    }
}

// Each value must be rejected with false and leave the line untouched. The rows are: speed zero, a
// speed no line takes, all-ones, a baud of the wrong length, data sizes and parities out of range,
// one-and-a-half stop bits, a two-byte stop size, and a control code. Starting from "2400,O,7,1"
// makes any partial change show up in ToText().
TEST(ComPortControl, ValuesNoLineTakesLeaveTheSettingsAlone) {
    const struct {
        unsigned char code;
        const char* value;
    } cases[] = {
        {rfc2217::kSetBaudRate, "00 00 00 00"},  // asks for the current speed
        {rfc2217::kSetBaudRate, "00 00 30 39"},  // 12345
        {rfc2217::kSetBaudRate, "FF FF FF FF"},
        {rfc2217::kSetBaudRate, "25 80"},
        {rfc2217::kSetDataSize, "00"},
        {rfc2217::kSetDataSize, "09"},
        {rfc2217::kSetParity, "00"},
        {rfc2217::kSetParity, "06"},
        {rfc2217::kSetStopSize, "03"},  // one and a half
        {rfc2217::kSetStopSize, "01 01"},
        {rfc2217::kSetControl, "01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + ": " + c.value);
        LineSettings s = *ParseLineSettings("2400,O,7,1");
        EXPECT_FALSE(rfc2217::ApplySetting(c.code, Wire(c.value), s));
        EXPECT_EQ(s.ToText(), "2400,O,7,1");
    }
}

}  // namespace
}  // namespace kelo::detail
