// The framed wait of a query or a block request, fed the terminal's answer
// in pieces with gaps (some near the reply time-out, some a trickle) and
// receive parity errors, on a line that lets a begun answer gather before
// the wait looks again. The result must be what the rules of the exchange
// give for the looks the wait made, worked out here on their own:
// - every look takes everything that has arrived; a piece is taken no later
//   than kLongestGatherMs after it arrived, and never once the wait should
//   have ended;
// - after every look, a collected text whose second-to-last character is
//   ETX is a complete frame, decoded by DecodeFrame; when a late answer may
//   still have been on its way (the query before timed out), a sound frame
//   that is two sound frames back to back is a bad frame;
// - for a block request, EOT alone ends the download;
// - the wait times out once ReplyTimeout has passed since the last look, or
//   once it has lasted kPauseBudgetMs plus twice the line time of what it
//   collected; it then has taken everything that had arrived;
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
#include "link/internal/LineWaits.h"
#include "support/FuzzCheck.h"
#include "support/JoinedFrames.h"
#include "support/MemoryLine.h"

using namespace kelo;
using kelo::fuzz::Input;
using kelo::fuzz::MemoryLine;
using kelo::fuzz::TwoSoundFrames;

namespace {

constexpr int16_t kBauds[] = {9600, 4800, 1200, 300};

// Gaps: short ones, and half-millisecond steps from 1990 to 2053.5 ms, which
// straddle every reply time-out (2001 to 2040 ms).
double Gap(uint8_t g) {
    return g < 128 ? g : 1990.0 + (g - 128) * 0.5;
}

// How closely the wait keeps to its deadlines: it sleeps a microsecond past
// them, and its clock sums are not exact.
constexpr double kSlackMs = 0.01;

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

    // What the exchange does.
    rig.line->Answer({}, pieces);
    const size_t looksBefore = rig.line->Looks().size();
    const CommandResult got = rig.control->SendCommand(std::string(1, letter), "");
    const double end = rig.line->NowMs();

    // When the request went out (a block request after a time-out waits for
    // a quiet line first), and when each piece arrived.
    const auto& writes = rig.line->WriteTimes();
    const double first = writes[writes.size() - (letter == 'T' ? 2 : 1)];
    std::vector<double> arrival;
    double at = first;
    for (const auto& p : pieces) arrival.push_back(at += p.afterMs);
    auto arrivedBy = [&](double t) {
        std::string bytes;
        bool parity = false;
        for (size_t i = 0; i < pieces.size() && arrival[i] <= t; ++i) {
            bytes += pieces[i].bytes;
            parity = parity || pieces[i].parityError;
        }
        return std::pair{bytes, parity};
    };

    // What the rules give for the looks the wait made.
    const double exact = KeloControl::ReplyTimeoutMs(baud);
    const double timeout = letter == '&' ? exact : std::nearbyint(exact);
    const double earnedPerByte = 2 * 10000.0 / baud;  // 7 data bits, parity, start, stop
    auto budgetEnd = [&](size_t collected) {
        return first + detail::LineWaits::kPauseBudgetMs +
               earnedPerByte * static_cast<double>(collected);
    };
    const bool lateAnswerPossible = parityBefore;  // the query before timed out
    std::string collected;
    double lastTake = first;
    CommandResult want;
    bool decided = false, endOfData = false;
    for (size_t k = looksBefore; k < rig.line->Looks().size(); ++k) {
        const auto& look = rig.line->Looks()[k];
        FUZZ_CHECK(!decided);
        FUZZ_CHECK(look.atMs - lastTake <= timeout + kSlackMs);
        FUZZ_CHECK(look.atMs <= budgetEnd(collected.size()) + kSlackMs);
        // Everything that had arrived, and nothing held back past the gathering.
        FUZZ_CHECK(collected + look.bytes == arrivedBy(look.atMs).first);
        for (size_t i = 0; i < pieces.size(); ++i)
            if (!pieces[i].bytes.empty() && arrival[i] > lastTake && arrival[i] <= look.atMs)
                FUZZ_CHECK(look.atMs - arrival[i] <=
                           detail::LineWaits::kLongestGatherMs + kSlackMs);
        collected += look.bytes;
        lastTake = look.atMs;
        if (FrameComplete(collected)) {
            const bool parity = (blockRequest && parityBefore) || arrivedBy(lastTake).second;
            want = parity ? CommandResult{false, code::ParityError, collected, false}
                          : DecodeFrame(collected);
            if (want.Success && lateAnswerPossible && TwoSoundFrames(collected))
                want = CommandResult{false, code::BadFrame, {}, false};
            decided = true;
        } else if (blockRequest && collected == std::string(1, ctl::EOT)) {
            want = CommandResult{true, code::Ok, {}, true};
            decided = endOfData = true;
        }
    }
    if (decided) {
        FUZZ_CHECK(end == lastTake);
    } else {
        // Timed out: not before the deadline, hardly after it, and with
        // everything that had arrived by then.
        const double deadline = std::min(lastTake + timeout, budgetEnd(collected.size()));
        FUZZ_CHECK(end >= deadline && end <= deadline + 1);
        FUZZ_CHECK(collected == arrivedBy(end).first);
        const bool parity = (blockRequest && parityBefore) || arrivedBy(end).second;
        want = CommandResult{false, parity ? code::ParityError : code::TimedOut, collected, false};
    }

    FUZZ_CHECK(got == want);
    FUZZ_CHECK(!rig.line->PortOpen());
    FUZZ_CHECK(rig.control->ErrorCode() == (endOfData ? 0 : 99));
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
