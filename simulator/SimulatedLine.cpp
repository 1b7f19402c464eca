/*
 * Runs the serial port on a virtual clock. Output queues the computer's bytes back to back behind
 * what is still sending. Step takes the earliest byte of either direction, records it and hands it
 * on. Advance, WaitForInput and WaitForDrain drive time forward by calling Step. The buffer counts
 * and Input call Advance(0) first, so bytes already due count.
 */
#include "simulator/SimulatedLine.h"

#include <algorithm>
#include <limits>

#include "common/KeloError.h"

namespace kelo::sim {

void SimulatedLine::Attach(std::shared_ptr<Terminal> terminal) {
    drop_.Attach(std::move(terminal), now_);
}

std::string SimulatedLine::Sent() const {
    std::string s;
    for (const LineByte& b : traffic_)
        if (b.toTerminal) s += b.byte;
    return s;
}

std::string SimulatedLine::Received() const {
    std::string s;
    for (const LineByte& b : traffic_)
        if (!b.toTerminal) s += b.byte;
    return s;
}

void SimulatedLine::SetCommPort(int16_t port) {
    // The range check comes before the open check, so a bad port number raises the port error even
    // while the port is open.
    if (port < 1 || port > 16) Raise(err::PortInvalid);
    if (open_) Raise(err::PortAlreadyOpen);
    port_ = port;
}

void SimulatedLine::SetSettings(const std::string& settings) {
    settings_ = ParseLineSettingsOrRaise(settings);
}

void SimulatedLine::SetPortOpen(bool open) {
    if (open == open_) {
        if (open) Raise(err::PortAlreadyOpen);
        return;
    }
    open_ = open;
    if (open) {
        ++opens_;
        input_.clear();
        commEvent_ = 0;
        return;
    }
    // Closing drops what has not begun to leave.
    while (!toTerminals_.empty() && toTerminals_.back().startMs >= now_) toTerminals_.pop_back();
    // The next Output then starts now, or right after the byte still leaving.
    txFreeMs_ = toTerminals_.empty() ? now_ : toTerminals_.back().atMs;
    input_.clear();
}

void SimulatedLine::RaiseIfClosed(const char* what) const {
    if (!open_) Raise(err::PortIo, std::string(what) + ": the port is not open");
}

void SimulatedLine::Output(const std::string& bytes) {
    RaiseIfClosed("Output");
    // At 9600 baud a byte takes 10000/9600 ≈ 1.04 ms, so three bytes sent on an idle line at time
    // 0 arrive at about 1.04, 2.08 and 3.13 ms.
    double t = std::max(now_, txFreeMs_);
    for (char c : bytes) {
        double end = t + ByteMs(settings_);
        // A sender of -1 marks the byte as the computer's; Deliver uses it to route the byte to
        // the terminals.
        toTerminals_.push_back({t, end, c, settings_, -1, false});
        t = end;
    }
    txFreeMs_ = t;
}

int32_t SimulatedLine::OutBufferCount() {
    RaiseIfClosed("OutBufferCount");
    Advance(0);
    return static_cast<int32_t>(toTerminals_.size());
}

int32_t SimulatedLine::InBufferCount() {
    RaiseIfClosed("InBufferCount");
    Advance(0);
    return static_cast<int32_t>(input_.size());
}

std::string SimulatedLine::Input() {
    RaiseIfClosed("Input");
    Advance(0);
    std::string taken;
    taken.swap(input_);
    return taken;
}

double SimulatedLine::NextEventMs() const {
    double next = std::numeric_limits<double>::infinity();
    if (!toTerminals_.empty()) next = toTerminals_.front().atMs;
    if (!drop_.Replies().empty()) next = std::min(next, drop_.Replies().begin()->first);
    return next;
}

void SimulatedLine::Advance(double ms) {
    const double until = now_ + ms;
    while (NextEventMs() <= until) Step();
    now_ = until;
}

void SimulatedLine::WaitForInput(double timeoutMs) {
    RaiseIfClosed("WaitForInput");
    const double deadline = now_ + std::max(0.0, timeoutMs);
    while (input_.empty()) {
        // With no byte due by the deadline, the clock jumps straight to it, so a time-out costs no
        // real time.
        if (NextEventMs() > deadline) {
            now_ = deadline;
            return;
        }
        Step();
    }
}

void SimulatedLine::WaitForDrain() {
    while (!toTerminals_.empty()) Step();
}

void SimulatedLine::Step() {
    auto& replies = drop_.Replies();
    // On a tie, the computer's byte goes first.
    const bool computer = !toTerminals_.empty() &&
                          (replies.empty() || toTerminals_.front().atMs <= replies.begin()->first);
    WireByte b;
    if (computer) {
        b = toTerminals_.front();
        toTerminals_.pop_front();
    } else {
        b = replies.begin()->second;
        replies.erase(replies.begin());
    }
    // The max keeps the clock from running back when the byte fell due before now.
    now_ = std::max(now_, b.atMs);
    traffic_.push_back({b.atMs, computer, b.byte});
    Deliver(b);
}

void SimulatedLine::Deliver(const WireByte& b) {
    if (b.from < 0) {
        drop_.Deliver(b.byte, b.settings, b.atMs);
        return;
    }
    // The byte is already in traffic_ even when a closed port or different settings make the port
    // drop it here.
    if (!open_ || !SameLine(b.settings, settings_)) return;
    input_ += b.byte;
    if (b.parityError) {
        commEvent_ = kEventParityError;
        NotifyComm();
    }
}

}  // namespace kelo::sim
