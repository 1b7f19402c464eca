#pragma once
// The building blocks of every exchange: open, write, drain, the two ways of
// waiting for the terminal, close. All waits block in the port; none spins.

#include <string>

#include "link/ControlHost.h"
#include "link/SerialPort.h"

namespace kelo::detail {

// The exchange flags shared by every control in the process.
struct ExchangeFlags {
    static bool parityError;
    static bool timedOut;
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

    enum class Framed { Complete, EndOfData, TimedOut };
    // Collects a framed answer into `collected`; the clock restarts whenever
    // bytes arrive. With `endOfDataRule`, EOT alone ends the download.
    Framed FramedWait(std::string& collected, bool endOfDataRule);

    // The first piece received is the reply; the clock never restarts. With a
    // host, its pending events run before every look at the line. Returns the
    // reply, or sets the time-out flag and returns the empty text.
    std::string SingleReply(ControlHost* yieldTo = nullptr);

  private:
    SerialPort& port_;
    double timeoutMs_;
};

}  // namespace kelo::detail
