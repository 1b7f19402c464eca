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
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

ServedTerminal::ServedTerminal(std::shared_ptr<Terminal> terminal, ServerOptions options)
    : terminal_(std::move(terminal)),
      options_(std::move(options)),
      startMs_(kelo::detail::MonotonicMs()),
      revision_(terminal_->Revision()) {}

double ServedTerminal::NowMs() const {
    return kelo::detail::MonotonicMs() - startMs_;
}

size_t ServedTerminal::Hear(const std::string& bytes, const LineSettings& line) {
    const double now = NowMs();
    const double byteMs = options_.realtime ? 10000.0 / terminal_->Line().baud : 0;
    const size_t room = kMaxToTerminal - std::min(in_.size(), kMaxToTerminal);
    const size_t kept = std::min(bytes.size(), room);
    for (size_t i = 0; i < kept; ++i) {
        inFreeMs_ = std::max(now, inFreeMs_) + byteMs;
        in_.push_back({inFreeMs_, bytes[i], line});
    }
    return bytes.size() - kept;
}

void ServedTerminal::Purge(bool toComputer, bool toTerminal) {
    if (toComputer) {
        out_.clear();
        outFreeMs_ = 0;
    }
    if (toTerminal) {
        in_.clear();
        inFreeMs_ = 0;
    }
}

void ServedTerminal::Feed(double nowMs) {
    while (!in_.empty() && in_.front().dueMs <= nowMs) {
        Timed t = in_.front();
        in_.pop_front();
        Schedule(terminal_->Receive(t.byte, t.dueMs), t.dueMs);
    }
    if (terminal_->Revision() != revision_) {
        revision_ = terminal_->Revision();
        if (options_.onChange) options_.onChange(nowMs);
    }
}

void ServedTerminal::Schedule(const Response& r, double atMs) {
    if (r.stopTalking) {
        while (!out_.empty() && out_.back().dueMs > atMs) out_.pop_back();
        outFreeMs_ = out_.empty() ? atMs : out_.back().dueMs;
    }
    const double byteMs = options_.realtime ? 10000.0 / r.line.baud : 0;
    double t = atMs;
    for (const ReplyPiece& p : r.pieces) {
        t = std::max(t + p.delayMs, outFreeMs_);
        for (size_t i = 0; i < p.bytes.size(); ++i) {
            t += byteMs;
            out_.push_back({t, p.bytes[i], r.line, p.parityError && i == 0});
        }
        outFreeMs_ = t;
    }
}

int ServedTerminal::PollTimeoutMs(bool withReplies) const {
    double next = std::numeric_limits<double>::infinity();
    if (!in_.empty()) next = in_.front().dueMs;
    if (!out_.empty() && withReplies) next = std::min(next, out_.front().dueMs);
    if (next == std::numeric_limits<double>::infinity()) return -1;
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
