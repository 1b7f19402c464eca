#include "link/internal/LineWaits.h"

#include <algorithm>

#include "link/Frame.h"
#include "link/LineSettings.h"

namespace kelo::detail {

thread_local bool ExchangeFlags::parityError = false;
thread_local bool ExchangeFlags::timedOut = false;

namespace {
// How long the clear exchange waits between two yields to the host.
constexpr double kYieldSliceMs = 20.0;
// A wait times out once the elapsed time is *greater* than the time-out:
// waiting this much past it makes sure of that on any clock.
constexpr double kPastDeadlineMs = 0.001;
// Longest a settle lasts, in quiet periods: time enough for the rest of a
// block at the slowest speed, while a line that never falls quiet holds the
// next request back by no more than this.
constexpr double kSettleLimit = 5;
// How long a framed wait lets the rest of a begun frame gather before it
// looks again: at 9600 baud four or five bytes a wake-up instead of one,
// while the end of a frame is seen at most this much later.
constexpr double kGatherMs = 4.0;
// Well short of the length expected, the wait gathers for the line time of
// the bytes still to come but the last few, and never longer than
// kLongestGatherMs: should the answer be shorter than expected (the last
// block of a download), its end is seen at most that much later. The last
// few it takes as they come, so that an answer of the length expected ends
// at once.
constexpr double kEndMarginChars = 3;
// An answer expected to be long but of a length not known gathers for this
// share of the line time it has taken so far.
constexpr double kLongAnswerShare = 8;
// A piece this much longer than the line could have brought since the last
// look comes from a far end faster than the line (a pseudo-terminal's far end
// writing a whole answer at once, a flood): the rest, if any, is as near,
// and gathering would only hold it back.
constexpr double kAheadChars = 2;

// Line time of one character at `settings` (start, data, parity and stop
// bits), or 0 when the text says nothing usable.
double CharMs(const std::string& settings) {
    auto s = ParseLineSettings(settings);
    if (!s || s->baud <= 0) return 0;
    return 1000.0 * (1 + s->dataBits + (s->parity == 'N' ? 0 : 1) + s->stopBits) / s->baud;
}
}  // namespace

void LineWaits::Open() {
    if (!port_.PortOpen()) port_.SetPortOpen(true);
    // The terminal speaks only when spoken to: whatever is waiting now is a
    // late answer to an earlier command. Left there, a late block would be
    // taken for the answer to the next request and its records stored twice.
    if (port_.InBufferCount() > 0) port_.Input();
}

void LineWaits::Settle(double quietMs) {
    const double start = port_.NowMs();
    double quietSince = start;
    for (;;) {
        if (port_.InBufferCount() > 0) {
            port_.Input();
            quietSince = port_.NowMs();
            // A line that never falls quiet (noise) is not waited for forever.
            if (quietSince - start > kSettleLimit * quietMs) return;
            continue;
        }
        const double quiet = port_.NowMs() - quietSince;
        if (quiet >= quietMs) return;
        port_.WaitForInput(quietMs - quiet + kPastDeadlineMs);
    }
}

void LineWaits::Close() {
    if (port_.PortOpen()) port_.SetPortOpen(false);
}

void LineWaits::Write(const std::string& bytes) {
    if (!bytes.empty()) port_.Output(bytes);
}

void LineWaits::Drain() {
    port_.WaitForDrain();
}

LineWaits::Framed LineWaits::FramedWait(std::string& collected, bool endOfDataRule) {
    const double first = port_.NowMs();
    const double charMs = CharMs(port_.Settings());
    // Each byte received earns the wait twice its line time.
    const double earnedPerByte = 2 * charMs;
    double start = first;
    double gatherMs = 0;
    for (;;) {
        bool tookPiece = false;
        if (port_.InBufferCount() > 0) {
            const std::string piece = port_.Input();
            collected += piece;
            if (collected.size() > kLongestAnswer) {
                collected.resize(kLongestAnswer);
                ExchangeFlags::timedOut = false;
                return Framed::Overlong;
            }
            if (FrameComplete(collected)) {
                ExchangeFlags::timedOut = false;
                return Framed::Complete;
            }
            if (endOfDataRule && collected.size() == 1 && collected[0] == ctl::EOT)
                return Framed::EndOfData;
            const double now = port_.NowMs();
            const double lineBrings = charMs > 0 ? (now - start) / charMs + kAheadChars : 0;
            const bool ahead = static_cast<double>(piece.size()) > lineBrings;
            gatherMs = ahead ? 0 : GatherMs(collected.size(), charMs);
            start = now;
            tookPiece = true;
        }
        const double now = port_.NowMs();
        const double elapsed = now - start;
        const double overallLeft =
            first + kPauseBudgetMs + earnedPerByte * static_cast<double>(collected.size()) - now;
        // A piece just taken is no time-out; the wait after it returns at
        // once should more be waiting.
        if (!tookPiece && (elapsed > timeoutMs_ || overallLeft < 0)) {
            ExchangeFlags::timedOut = true;
            return Framed::TimedOut;
        }
        const double rest = std::min(timeoutMs_ - elapsed, overallLeft) + kPastDeadlineMs;
        if (collected.empty())
            port_.WaitForInput(rest);
        else
            port_.WaitForMoreInput(rest, gatherMs);
    }
}

double LineWaits::GatherMs(size_t collected, double charMs) const {
    // Gathering helps only where another byte can come within it.
    if (!(charMs > 0 && charMs < kGatherMs)) return 0;
    if (expectedLength_ <= collected) {
        if (!longAnswer_) return kGatherMs;
        const double runMs = static_cast<double>(collected) * charMs;
        return std::clamp(runMs / kLongAnswerShare, kGatherMs, kLongestGatherMs);
    }
    const double toCome = static_cast<double>(expectedLength_ - collected);
    if (toCome <= kEndMarginChars) return 0;
    return std::clamp((toCome - kEndMarginChars) * charMs, kGatherMs, kLongestGatherMs);
}

std::string LineWaits::SingleReply(ControlHost* yieldTo) {
    double start = port_.NowMs();
    for (;;) {
        if (yieldTo) yieldTo->DoEvents();
        if (port_.InBufferCount() > 0) return port_.Input();
        double elapsed = port_.NowMs() - start;
        if (elapsed > timeoutMs_) {
            ExchangeFlags::timedOut = true;
            return {};
        }
        double rest = timeoutMs_ - elapsed + kPastDeadlineMs;
        port_.WaitForInput(yieldTo ? std::min(rest, kYieldSliceMs) : rest);
    }
}

}  // namespace kelo::detail
