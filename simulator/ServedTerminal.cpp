/*
 * Holds the state that both servers share: a queue of the computer's bytes, each timed for
 * delivery, the Multidrop the terminals sit on, the model clock and the trace. Hear queues bytes,
 * Feed hands the due ones to the terminals and reports state changes, PollTimeoutMs tells a
 * server's loop how long it may sleep, and Purge empties either direction.
 */
#include "simulator/ServedTerminal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/internal/MonotonicClock.h"

namespace kelo::sim {

void FailWithErrno(const std::string& what) {
    // Reads errno, so it must be called before anything else can change it.
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

ServedTerminal::ServedTerminal(std::vector<std::shared_ptr<Terminal>> terminals,
                               ServerOptions options)
    : options_(std::move(options)),
      drop_(options_.realtime),
      startMs_(kelo::detail::MonotonicMs()) {
    if (terminals.empty()) throw std::invalid_argument("no terminal to serve");
    // Every terminal is attached as free to talk from model time 0.
    for (auto& t : terminals) drop_.Attach(std::move(t), 0);
    revision_ = Revisions();
}

uint64_t ServedTerminal::Revisions() const {
    uint64_t sum = 0;
    for (const auto& t : drop_.Terminals()) sum += t->Revision();
    return sum;
}

double ServedTerminal::NowMs() const {
    return kelo::detail::MonotonicMs() - startMs_;
}

size_t ServedTerminal::Hear(const std::string& bytes, const LineSettings& line) {
    const double now = NowMs();
    // Paced at Model()'s line speed, not the sender's: at 9600 baud each byte takes 10000 / 9600 ≈
    // 1.04 ms.
    const double byteMs = options_.realtime ? 10000.0 / Model().Line().baud : 0;
    const size_t room = kMaxToTerminal - std::min(in_.size(), kMaxToTerminal);
    const size_t kept = std::min(bytes.size(), room);
    for (size_t i = 0; i < kept; ++i) {
        // Each byte is due one byte time after the later of now and the previous byte's due time,
        // so a burst arrives spaced as on a line.
        inFreeMs_ = std::max(now, inFreeMs_) + byteMs;
        in_.push_back({inFreeMs_, bytes[i], line});
    }
    return bytes.size() - kept;
}

void ServedTerminal::Purge(bool toComputer, bool toTerminal) {
    if (toComputer) drop_.DropReplies();
    if (toTerminal) {
        in_.clear();
        inFreeMs_ = 0;
    }
}

void ServedTerminal::Feed(double nowMs) {
    while (!in_.empty() && in_.front().dueMs <= nowMs) {
        Timed t = in_.front();
        in_.pop_front();
        // Delivered at its due time, not at nowMs, so replies are timed from when the byte reached
        // the terminals.
        drop_.Deliver(t.byte, t.line, t.dueMs);
    }
    // Revisions only grow, so their sum moves whenever one does.
    if (const uint64_t now = Revisions(); now != revision_) {
        revision_ = now;
        if (options_.onChange) options_.onChange(nowMs);
    }
}

std::string ServedTerminal::Sender(const WireByte& b) const {
    // A lone terminal, or a byte from the computer, needs no sender name.
    if (drop_.Terminals().size() < 2 || b.from < 0) return "";
    return "terminal " +
           std::to_string(drop_.Terminals()[static_cast<size_t>(b.from)]->Config().ID);
}

int ServedTerminal::PollTimeoutMs(bool withReplies) const {
    double next = std::numeric_limits<double>::infinity();
    if (!in_.empty()) next = in_.front().dueMs;
    const auto& out = drop_.Replies();
    if (!out.empty() && withReplies) next = std::min(next, out.begin()->first);
    if (next == std::numeric_limits<double>::infinity()) return -1;
    // Rounded up so the loop never wakes before the byte is due: a byte 12.3 ms away gives 13, and
    // an overdue one gives 0.
    return static_cast<int>(std::ceil(std::max(0.0, next - NowMs())));
}

void ServedTerminal::Trace(const char* direction, const std::string& bytes,
                           const std::string& note) const {
    if (!options_.trace || (bytes.empty() && note.empty())) return;
    char head[48];
    std::snprintf(head, sizeof head, "%12.3f %s ", NowMs() / 1000.0, direction);
    std::string hex, text;
    for (unsigned char b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", b);
        hex += h;
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    *options_.trace << head << hex << "|" << text << "|" << note << '\n';
    options_.trace->flush();
}

}  // namespace kelo::sim
