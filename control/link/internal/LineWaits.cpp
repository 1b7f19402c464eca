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
    // Each byte received earns the wait twice its line time.
    const double earnedPerByte = 2 * CharMs(port_.Settings());
    double start = first;
    for (;;) {
        if (port_.InBufferCount() > 0) {
            collected += port_.Input();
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
            start = port_.NowMs();
            continue;
        }
        const double now = port_.NowMs();
        const double elapsed = now - start;
        const double overallLeft =
            first + kPauseBudgetMs + earnedPerByte * static_cast<double>(collected.size()) - now;
        if (elapsed > timeoutMs_ || overallLeft < 0) {
            ExchangeFlags::timedOut = true;
            return Framed::TimedOut;
        }
        port_.WaitForInput(std::min(timeoutMs_ - elapsed, overallLeft) + kPastDeadlineMs);
    }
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
