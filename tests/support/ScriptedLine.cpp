/*
 * Plays the far end of a serial line on a virtual clock. Output records the computer's bytes, and
 * Advance matches them against the queued expectations. ScheduleReplies turns the reply and parity
 * steps after a met expectation into time-stamped deliveries, and Deliver moves the due ones into
 * the receive buffer or the comm event. Only WaitForInput moves the clock forward.
 */
#include "ScriptedLine.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/KeloError.h"
#include "link/LineSettings.h"

namespace kelo::test {

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        // Three characters and the NUL fit in buf; only the first byte goes without a leading
        // space.
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
        out += buf;
    }
    return out;
}

std::string Bytes(const std::string& hex) {
    std::istringstream in(hex);
    std::string out, tok;
    while (in >> tok) out += static_cast<char>(std::stoi(tok, nullptr, 16));
    return out;
}

ScriptedLine& ScriptedLine::Expect(const std::string& bytes) {
    steps_.push_back({Step::Expect, bytes, 0});
    return *this;
}

ScriptedLine& ScriptedLine::Reply(const std::string& bytes, double afterMs) {
    steps_.push_back({Step::Reply, bytes, afterMs});
    ScheduleReplies();
    return *this;
}

ScriptedLine& ScriptedLine::ParityError(double afterMs) {
    steps_.push_back({Step::Parity, {}, afterMs});
    ScheduleReplies();
    return *this;
}

void ScriptedLine::SetCommPort(int16_t port) {
    if (port < 1 || port > 16) Raise(err::PortInvalid, "Invalid port number");
    port_ = port;
}

void ScriptedLine::SetSettings(const std::string& settings) {
    // Parsed before storing, so settings that raise leave the old ones and the log unchanged.
    ParseLineSettingsOrRaise(settings);
    settings_ = settings;
    log_->push_back("settings " + settings);
}

void ScriptedLine::SetPortOpen(bool open) {
    // Checked before the no-change test, so a scripted failure raises even on a port already open.
    if (open && failOpen_) Raise(failOpen_, "scripted failure to open");
    if (open == open_) return;
    open_ = open;
    if (open) ++opens_;
    log_->push_back(open ? "open" : "close");
}

void ScriptedLine::Output(const std::string& bytes) {
    if (!open_) Raise(err::PortIo, "output on a closed port");
    written_ += bytes;
    log_->push_back("out " + Hex(bytes));
    Advance();
}

void ScriptedLine::Advance() {
    while (!steps_.empty() && steps_.front().kind == Step::Expect) {
        const std::string& want = steps_.front().bytes;
        size_t have = written_.size() - matched_;
        // A partial write that still matches the start of the expectation waits for more bytes.
        // One that diverges is recorded, and every written byte is dropped along with the step.
        if (have < want.size()) {
            if (written_.compare(matched_, have, want, 0, have) != 0) {
                mismatches_.push_back("expected " + Hex(want) + ", got " +
                                      Hex(written_.substr(matched_)));
                matched_ = written_.size();
                steps_.pop_front();
                continue;
            }
            return;
        }
        std::string got = written_.substr(matched_, want.size());
        if (got != want) mismatches_.push_back("expected " + Hex(want) + ", got " + Hex(got));
        matched_ += want.size();
        steps_.pop_front();
        // Replies after this expectation count from the moment it was met: met at 100 ms, Reply(x,
        // 20) is due at 120 ms.
        lastScheduled_ = now_;
        ScheduleReplies();
    }
}

void ScriptedLine::ScheduleReplies() {
    // Replies are due only once every expectation before them has been met.
    while (!steps_.empty() && steps_.front().kind != Step::Expect) {
        Step s = steps_.front();
        steps_.pop_front();
        // Delays chain from the previous step: at 0 ms, Reply(a, 10) then Reply(b, 5) are due at
        // 10 and 15 ms.
        lastScheduled_ = std::max(lastScheduled_, now_) + s.afterMs;
        // Keep deliveries in time order; equal times stay in script order.
        Delivery d{lastScheduled_, s.kind == Step::Parity, s.bytes};
        auto at = std::upper_bound(pending_.begin(), pending_.end(), d.atMs,
                                   [](double t, const Delivery& x) { return t < x.atMs; });
        pending_.insert(at, d);
    }
}

void ScriptedLine::Deliver() {
    while (!pending_.empty() && pending_.front().atMs <= now_) {
        Delivery d = pending_.front();
        pending_.pop_front();
        if (d.parity) {
            commEvent_ = kEventParityError;
            NotifyComm();
        } else {
            inbuf_ += d.bytes;
        }
    }
}

int32_t ScriptedLine::InBufferCount() {
    Deliver();
    return static_cast<int32_t>(inbuf_.size());
}

std::string ScriptedLine::Input() {
    Deliver();
    std::string out;
    out.swap(inbuf_);
    return out;
}

void ScriptedLine::WaitForInput(double timeoutMs) {
    Deliver();
    if (!inbuf_.empty()) return;
    double until = now_ + timeoutMs;
    // The clock jumps to each due delivery within the time-out and stops at the first one that
    // brings bytes. A parity error alone does not end the wait, and with nothing due the clock
    // ends at now_ plus timeoutMs.
    while (!pending_.empty() && pending_.front().atMs <= until) {
        now_ = std::max(now_, pending_.front().atMs);
        Deliver();
        if (!inbuf_.empty()) return;
    }
    now_ = until;
}

}  // namespace kelo::test
