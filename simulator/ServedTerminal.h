#pragma once
// What the pseudo-terminal and the network server have in common: the
// terminals on the real clock (one or several sharing the line, each
// answering when addressed), the bytes on their way to them and back, and
// the trace of what passed. Each byte falls due once its line time is over
// (at once unless real-time pacing is asked for); a server reads its own
// transport, hands what it heard in, feeds the terminal and sends the reply
// bytes that have fallen due.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "link/LineSettings.h"
#include "simulator/Multidrop.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

struct ServerOptions {
    bool realtime = false;          // pace bytes at the line speed
    std::ostream* trace = nullptr;  // every byte each way, with a timestamp
    std::string link;               // a symlink to the device, made and removed
    // Called whenever a terminal's lasting state changed (see
    // Terminal::Revision), with the model time.
    std::function<void(double nowMs)> onChange;
};

// Raises std::runtime_error with `what` and the text of errno.
[[noreturn]] void FailWithErrno(const std::string& what);

class ServedTerminal {
  public:
    // A byte on its way to the terminals.
    struct Timed {
        double dueMs;
        char byte;
        LineSettings line;  // what the byte went out with
    };

    // At least one terminal; several share the line. Raises
    // std::invalid_argument for none.
    ServedTerminal(std::vector<std::shared_ptr<Terminal>> terminals, ServerOptions options);

    // The first terminal: its speed paces the computer's bytes.
    Terminal& Model() const { return *drop_.Terminals().front(); }
    const std::vector<std::shared_ptr<Terminal>>& Terminals() const { return drop_.Terminals(); }
    // Whether any terminal hears bytes sent with `line`.
    bool AnyHears(const LineSettings& line) const { return drop_.AnyHears(line); }
    // Replaces the test of what a terminal hears (see Multidrop::SetHearing).
    void SetHearing(Multidrop::Hearing hearing) { drop_.SetHearing(std::move(hearing)); }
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
    // Hands the terminals every byte due by `nowMs` and queues their
    // replies; calls onChange when the lasting state of one changed.
    void Feed(double nowMs);
    // Bytes on the way to the terminals and back to the computer, earliest
    // first; a server takes the due replies off the front.
    std::deque<Timed>& ToTerminal() { return in_; }
    std::multimap<double, WireByte>& ToComputer() { return drop_.Replies(); }
    // How a trace names the sender of a reply byte: empty with one terminal,
    // else "terminal N".
    std::string Sender(const WireByte& b) const;
    // How long a server may wait for its transport before the next byte
    // falls due, for poll(): -1 when none is on the way. Replies count only
    // when `withReplies` (not while the transport cannot take them).
    int PollTimeoutMs(bool withReplies) const;

    // One trace line: the time, the direction, the bytes in hex and as text,
    // and a note. Nothing without a trace, or with neither bytes nor note.
    void Trace(const char* direction, const std::string& bytes, const std::string& note = "") const;

  private:
    uint64_t Revisions() const;

    ServerOptions options_;
    Multidrop drop_;
    double startMs_ = 0;
    std::deque<Timed> in_;
    double inFreeMs_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace kelo::sim
