#pragma once
// The terminals that share one serial line, as the computer's side sees
// them: every byte the computer sends reaches each terminal that hears it
// (the same speed and parity, unless told otherwise), and each terminal
// decides for itself, by the address after ENQ, whether it is spoken to.
// What they answer waits here, in the order it arrives at the computer.
// The in-process line and the served program both route through it, so a
// terminal answers the same on either.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "link/LineSettings.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

// A byte on the wire.
struct WireByte {
    double startMs;  // transmission begins
    double atMs;     // transmission ends: the byte has arrived
    char byte;
    LineSettings settings;  // what it went out with
    int from;               // -1: the computer; else the sending terminal's index
    bool parityError;       // the receiving port flags it
};

class Multidrop {
  public:
    // Whether a terminal hears a byte the computer sent with `sent`.
    using Hearing = std::function<bool(const LineSettings& sent, const Terminal& terminal)>;

    // `paced`: a reply byte takes its line time (10 bit times); otherwise
    // replies are due as soon as the terminal's own delays allow.
    explicit Multidrop(bool paced = true);
    // Applies to replies scheduled from now on.
    void SetPaced(bool paced) { paced_ = paced; }

    // A terminal on the line, free to talk from `nowMs`.
    void Attach(std::shared_ptr<Terminal> terminal, double nowMs);
    const std::vector<std::shared_ptr<Terminal>>& Terminals() const { return terminals_; }
    // Replaces the default test (the same speed, parity and data size): a
    // transport that cannot see every setting decides what is heard.
    void SetHearing(Hearing hearing) { hearing_ = std::move(hearing); }
    // Whether any terminal hears a byte sent with `sent`.
    bool AnyHears(const LineSettings& sent) const;

    // The computer's byte, sent with `sent`, arrived at `atMs`: every
    // terminal that hears it takes it, and what they answer is scheduled.
    void Deliver(char byte, const LineSettings& sent, double atMs);

    // The terminals' bytes on their way to the computer, by arrival time; a
    // taker erases those it has taken.
    std::multimap<double, WireByte>& Replies() { return replies_; }
    const std::multimap<double, WireByte>& Replies() const { return replies_; }
    // Forgets the replies on their way and their schedule: what comes next
    // goes at once.
    void DropReplies();

  private:
    struct Station {
        std::shared_ptr<Terminal> terminal;
        double txFreeMs = 0;
    };
    void Schedule(size_t station, const Response& r, double atMs);

    bool paced_;
    Hearing hearing_;
    std::vector<std::shared_ptr<Terminal>> terminals_;
    std::vector<Station> stations_;
    std::multimap<double, WireByte> replies_;
};

}  // namespace kelo::sim
