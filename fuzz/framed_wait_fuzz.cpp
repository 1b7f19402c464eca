// The framed wait of a query or a block request, fed the terminal's answer
// in pieces with gaps (some near the reply time-out) and receive parity
// errors. The result must be what the rules of the exchange give for the
// same pieces, worked out here on their own:
// - after every piece, a collected text whose second-to-last character is
//   ETX is a complete frame, decoded by DecodeFrame;
// - for a block request, EOT alone ends the download;
// - a gap longer than the reply time-out ends the wait as a time-out with
//   what was collected; the clock restarts with every piece;
// - a parity error reported during the exchange (or, for a block request,
//   since the last exchange that cleared it) turns a failure or a complete
//   frame into code 2.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/KeloControl.h"
#include "support/FuzzCheck.h"
#include "support/MemoryLine.h"

using namespace kelo;
using kelo::fuzz::Input;
using kelo::fuzz::MemoryLine;

namespace {

constexpr int16_t kBauds[] = {9600, 4800, 1200, 300};

// Gaps: short ones, and half-millisecond steps from 1990 to 2053.5 ms, which
// straddle every reply time-out (2001 to 2040 ms).
double Gap(uint8_t g) {
    return g < 128 ? g : 1990.0 + (g - 128) * 0.5;
}

struct Expected {
    CommandResult result;
    bool endOfData = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.Byte();
    const char letter = "T>&"[mode % 3];
    const bool blockRequest = letter != 'T';
    const int16_t baud = kBauds[(mode / 3) % 4];
    const bool parityBefore = (mode & 0x80) != 0;

    // The pieces; those at the same moment arrive together.
    std::vector<MemoryLine::Piece> pieces;
    while (!in.Empty() && pieces.size() < 64) {
        MemoryLine::Piece p;
        p.afterMs = Gap(in.Byte());
        const uint8_t head = in.Byte();
        p.parityError = (head & 0x80) != 0;
        p.bytes = in.Bytes(head & 0x3F);
        pieces.push_back(std::move(p));
    }

    kelo::fuzz::Rig rig;
    rig.control->SetBaudRate(baud);
    // A query first: it clears the shared exchange flags, and with a parity
    // error reported during it leaves one behind for a block request.
    rig.line->Answer(rig.Command('T'),
                     parityBefore ? std::vector<MemoryLine::Piece>{{0, "", true}}
                                  : std::vector<MemoryLine::Piece>{{0, "\x02\x03\x01", false}});
    rig.control->SendCommand("T", "");
    FUZZ_CHECK(KeloControl::ParityErrorFlag() == parityBefore);
    rig.control->SetErrorCode(99);

    // What the rules give, on the moments the pieces arrive.
    const double exact = KeloControl::ReplyTimeoutMs(baud);
    const double timeout = letter == '&' ? exact : std::nearbyint(exact);
    bool parity = blockRequest && parityBefore;
    std::string collected;
    Expected want;
    bool decided = false;
    double at = 0, restarted = 0;
    for (size_t i = 0; i < pieces.size() && !decided;) {
        at += pieces[i].afterMs;
        if (at - restarted > timeout) break;
        // This piece and every later one due at the same moment arrive together.
        std::string arrived;
        do {
            arrived += pieces[i].bytes;
            parity = parity || pieces[i].parityError;
            ++i;
        } while (i < pieces.size() && pieces[i].afterMs == 0);
        if (arrived.empty()) continue;  // a parity error alone wakes nobody
        restarted = at;
        collected += arrived;
        if (FrameComplete(collected)) {
            want.result = parity ? CommandResult{false, code::ParityError, collected, false}
                                 : DecodeFrame(collected);
            decided = true;
        } else if (blockRequest && collected == std::string(1, ctl::EOT)) {
            want.result = CommandResult{true, code::Ok, {}, true};
            want.endOfData = true;
            decided = true;
        }
    }
    if (!decided) {
        want.result =
            CommandResult{false, parity ? code::ParityError : code::TimedOut, collected, false};
    }

    // What the exchange does.
    rig.line->Answer({}, pieces);
    const CommandResult got = rig.control->SendCommand(std::string(1, letter), "");

    FUZZ_CHECK(got == want.result);
    FUZZ_CHECK(!rig.line->PortOpen());
    FUZZ_CHECK(rig.control->ErrorCode() == (want.endOfData ? 0 : 99));
    const std::string sent = rig.line->Writes().back();
    if (letter == 'T') {
        // The query is acknowledged whatever its outcome.
        FUZZ_CHECK(sent == std::string(1, ctl::ACK));
        FUZZ_CHECK(rig.line->Writes()[rig.line->Writes().size() - 2] == rig.Command('T'));
    } else {
        FUZZ_CHECK(sent == std::string(1, letter == '>' ? ctl::ACK : ctl::NAK));
    }
    return 0;
}
