#pragma once
// The building blocks of every exchange: open, write, drain, the two ways of
// waiting for the terminal, close. All waits block in the port; none spins.

#include <string>

#include "link/ControlHost.h"
#include "link/SerialPort.h"

namespace kelo::detail {

// The two exchange flags, shared by every control on one thread. Each thread
// has its own pair: a control in one thread never sees another thread's
// parity error or time-out, while a one-threaded host sees them shared as
// before.
struct ExchangeFlags {
    static thread_local bool parityError;
    static thread_local bool timedOut;
    static void Clear() { parityError = timedOut = false; }
};

class LineWaits {
  public:
    LineWaits(SerialPort& port, double timeoutMs) : port_(port), timeoutMs_(timeoutMs) {}

    // Opens the port if closed and drops input left from earlier dialogues.
    void Open();
    // Drops whatever arrives until the line has been quiet for `quietMs`:
    // the rest of an answer that a wait gave up on, which must not be taken
    // for the answer to the next request.
    void Settle(double quietMs);
    void Close();
    void Write(const std::string& bytes);
    void Drain();

    // The longest answer collected: more than a block holding the terminal's
    // whole memory (32767 records of the widest layout). A line that keeps
    // talking past it (a chattering device, a flooding server) gives no
    // frame, and memory stays bounded.
    static constexpr size_t kLongestAnswer = 4 * 1024 * 1024;
    // How long a framed wait may last beyond the line time of what it
    // received: pauses within an answer add up to no more than this. An
    // answer at line speed is never cut short, while a trickle that never
    // ends a frame (a byte a second) times out after about this long.
    static constexpr double kPauseBudgetMs = 30000.0;
    // The longest a framed wait lets the rest of a begun frame gather before
    // it looks again: bytes are taken at most this long after they arrived.
    static constexpr double kLongestGatherMs = 48.0;

    enum class Framed { Complete, EndOfData, TimedOut, Overlong };
    // Collects a framed answer into `collected`; the clock restarts whenever
    // bytes arrive. With `endOfDataRule`, EOT alone ends the download.
    // Overlong: more than kLongestAnswer bytes came without a complete frame.
    // The whole wait times out once it has lasted kPauseBudgetMs plus twice
    // the line time of the bytes received.
    Framed FramedWait(std::string& collected, bool endOfDataRule);
    // The length the next framed answer is likely to have (0: unknown).
    // Only how often the wait looks depends on it, never what it collects:
    // while the answer is well short of it, the wait lets more arrive
    // between two looks.
    void ExpectLength(size_t bytes) { expectedLength_ = bytes; }
    // The answer is a download block of a length not yet known: the longer
    // it has run, the longer the wait lets more arrive between two looks,
    // seeing its end late by no more than an eighth of its line time.
    void ExpectLongAnswer() { longAnswer_ = true; }

    // The first piece received is the reply; the clock never restarts. With a
    // host, its pending events run before every look at the line. Returns the
    // reply, or sets the time-out flag and returns the empty text.
    std::string SingleReply(ControlHost* yieldTo = nullptr);

  private:
    // How long the rest of a begun frame may gather before the next look.
    double GatherMs(size_t collected, double charMs) const;

    SerialPort& port_;
    double timeoutMs_;
    size_t expectedLength_ = 0;
    bool longAnswer_ = false;
};

}  // namespace kelo::detail
