#pragma once
// What the pseudo-terminal and the network server have in common: the
// terminal on the real clock, the bytes on their way to it and back, and
// the trace of what passed. Each byte falls due once its line time is over
// (at once unless real-time pacing is asked for); a server reads its own
// transport, hands what it heard in, feeds the terminal and sends the reply
// bytes that have fallen due.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "link/LineSettings.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

struct ServerOptions {
    bool realtime = false;          // pace bytes at the line speed
    std::ostream* trace = nullptr;  // every byte each way, with a timestamp
    std::string link;               // a symlink to the device, made and removed
    // Called whenever the terminal's lasting state changed (see
    // Terminal::Revision), with the model time.
    std::function<void(double nowMs)> onChange;
};

// Raises std::runtime_error with `what` and the text of errno.
[[noreturn]] void FailWithErrno(const std::string& what);

class ServedTerminal {
  public:
    struct Timed {
        double dueMs;
        char byte;
        LineSettings line;         // what the byte went out with
        bool parityError = false;  // the receiving port flags it
    };

    ServedTerminal(std::shared_ptr<Terminal> terminal, ServerOptions options);

    Terminal& Model() const { return *terminal_; }
    const ServerOptions& Options() const { return options_; }
    // Model time: milliseconds since the server was made.
    double NowMs() const;

    // The most bytes on their way to the terminal. A client that sends
    // faster than the terminal takes them loses the rest, as a serial port's
    // receive buffer overflows: memory stays bounded under a flood.
    static constexpr size_t kMaxToTerminal = 4096;

    // Bytes the terminal hears, sent with `line`, queued behind those still
    // on the way; past kMaxToTerminal they are lost. Returns how many were.
    size_t Hear(const std::string& bytes, const LineSettings& line);
    // Drops the bytes on their way from the terminal (`toComputer`) or to it
    // (`toTerminal`), and their schedule with them: what comes next goes at
    // once, not behind what was dropped.
    void Purge(bool toComputer, bool toTerminal);
    // Hands the terminal every byte due by `nowMs` and queues its replies;
    // calls onChange when its lasting state changed.
    void Feed(double nowMs);
    // Bytes on the way to the terminal and back to the computer, earliest
    // first; a server takes the due replies off the front.
    std::deque<Timed>& ToTerminal() { return in_; }
    std::deque<Timed>& ToComputer() { return out_; }
    // How long a server may wait for its transport before the next byte
    // falls due, for poll(): -1 when none is on the way. Replies count only
    // when `withReplies` (not while the transport cannot take them).
    int PollTimeoutMs(bool withReplies) const;

    // One trace line: the time, the direction, the bytes in hex and as text,
    // and a note. Nothing without a trace, or with neither bytes nor note.
    void Trace(const char* direction, const std::string& bytes, const std::string& note = "") const;

  private:
    void Schedule(const Response& r, double atMs);

    std::shared_ptr<Terminal> terminal_;
    ServerOptions options_;
    double startMs_ = 0;
    std::deque<Timed> in_;
    std::deque<Timed> out_;
    double inFreeMs_ = 0;
    double outFreeMs_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace kelo::sim
