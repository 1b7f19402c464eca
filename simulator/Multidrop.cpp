/*
 * Routes the computer's bytes to the terminals that hear them and turns each terminal's response
 * into timed wire bytes. Deliver asks every station in attach order, and Schedule queues the reply
 * pieces in replies_, keyed by arrival time, after what that station already has on its way, so
 * one terminal's bytes never overlap.
 */
#include "simulator/Multidrop.h"

#include <algorithm>

namespace kelo::sim {

Multidrop::Multidrop(bool paced)
    : paced_(paced), hearing_([](const LineSettings& sent, const Terminal& terminal) {
          return SameLine(sent, terminal.Line());  // anything else is garbled: no command
      }) {}

// terminals_ and stations_ grow together, so a station's index is also its terminal's index and
// the `from` of its bytes.
void Multidrop::Attach(std::shared_ptr<Terminal> terminal, double nowMs) {
    terminals_.push_back(terminal);
    stations_.push_back({std::move(terminal), nowMs});
}

bool Multidrop::AnyHears(const LineSettings& sent) const {
    return std::any_of(stations_.begin(), stations_.end(),
                       [&](const Station& s) { return hearing_(sent, *s.terminal); });
}

void Multidrop::Deliver(char byte, const LineSettings& sent, double atMs) {
    for (size_t i = 0; i < stations_.size(); ++i) {
        Terminal& t = *stations_[i].terminal;
        if (hearing_(sent, t)) Schedule(i, t.Receive(byte, atMs), atMs);
    }
}

void Multidrop::DropReplies() {
    replies_.clear();
    for (Station& s : stations_) s.txFreeMs = 0;
}

void Multidrop::Schedule(size_t index, const Response& r, double atMs) {
    Station& st = stations_[index];
    const int from = static_cast<int>(index);
    if (r.stopTalking) {
        // What this terminal has not begun to send is not sent.
        for (auto it = replies_.begin(); it != replies_.end();) {
            if (it->second.from == from && it->second.startMs >= atMs)
                it = replies_.erase(it);
            else
                ++it;
        }
        // The station is next free when the last byte it still has in flight ends, or at atMs if
        // none remains.
        st.txFreeMs = atMs;
        for (const auto& [at, b] : replies_)
            if (b.from == from) st.txFreeMs = std::max(st.txFreeMs, at);
    }
    // A byte takes 10 bit times: at 1200 baud, 10000 / 1200 ≈ 8.33 ms.
    const double byteMs = paced_ ? 10000.0 / r.line.baud : 0;
    double t = atMs;
    for (const ReplyPiece& p : r.pieces) {
        // A piece starts after its delay, but never before the station's previous byte is out.
        t = std::max(t + p.delayMs, st.txFreeMs);
        bool flag = p.parityError;
        for (char c : p.bytes) {
            const double end = t + byteMs;
            replies_.emplace(end, WireByte{t, end, c, r.line, from, flag});
            // Only the piece's first byte carries the parity flag.
            flag = false;
            t = end;
        }
        st.txFreeMs = t;
    }
}

}  // namespace kelo::sim
