#pragma once
// A serial line held in memory, on a virtual clock, for fuzz targets: the
// terminal's side is a queue of answers, each given to one write of the
// computer and delivered in pieces at chosen times. Time-outs cost no real
// time. Like a real port, opening it discards whatever arrived before, and
// a wait for more of a begun answer may first pause to let it gather. What
// the computer wrote and each look that took bytes are kept, with times.

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "link/SerialPort.h"

namespace kelo::fuzz {

class MemoryLine : public SerialPort {
  public:
    struct Piece {
        double afterMs = 0;  // after the write, or after the previous piece
        std::string bytes;
        bool parityError = false;  // the port reports a receive parity error
    };

    // The terminal answers the next write of exactly `trigger` (any write
    // when it is empty) with `pieces`. Answers are used in the order given.
    void Answer(std::string trigger, std::vector<Piece> pieces) {
        answers_.push_back({std::move(trigger), std::move(pieces)});
    }
    void Answer(std::string trigger, std::string bytes) {
        Answer(std::move(trigger), std::vector<Piece>{{0, std::move(bytes), false}});
    }

    // Every write, one entry each, and when it was made.
    const std::vector<std::string>& Writes() const { return writes_; }
    const std::vector<double>& WriteTimes() const { return writeTimes_; }
    // Every Input() that took bytes: when, and what.
    struct Look {
        double atMs;
        std::string bytes;
    };
    const std::vector<Look>& Looks() const { return looks_; }
    std::string Written() const {
        std::string all;
        for (const auto& w : writes_) all += w;
        return all;
    }
    size_t UnusedAnswers() const { return answers_.size(); }

    // --- SerialPort --------------------------------------------------------
    int16_t CommPort() const override { return port_; }
    void SetCommPort(int16_t port) override { port_ = port; }
    std::string Settings() const override { return settings_; }
    void SetSettings(const std::string& settings) override { settings_ = settings; }
    bool PortOpen() const override { return open_; }
    void SetPortOpen(bool open) override {
        if (open && !open_) {
            // What the line carried before the open belongs to no exchange.
            inbuf_.clear();
            while (!pending_.empty() && pending_.front().atMs <= now_) pending_.pop_front();
        }
        open_ = open;
    }
    void Output(const std::string& bytes) override {
        writes_.push_back(bytes);
        writeTimes_.push_back(now_);
        if (answers_.empty()) return;
        auto& next = answers_.front();
        if (!next.trigger.empty() && next.trigger != bytes) return;
        double at = now_;
        for (auto& p : next.pieces) {
            at += p.afterMs;
            pending_.push_back({at, std::move(p.bytes), p.parityError});
        }
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const Due& a, const Due& b) { return a.atMs < b.atMs; });
        answers_.pop_front();
    }
    int32_t OutBufferCount() override { return 0; }
    int32_t InBufferCount() override {
        Deliver();
        return static_cast<int32_t>(inbuf_.size());
    }
    std::string Input() override {
        Deliver();
        std::string out;
        out.swap(inbuf_);
        if (!out.empty()) looks_.push_back({now_, out});
        return out;
    }
    int32_t CommEvent() const override { return kEventParityError; }
    double NowMs() override { return now_; }
    void WaitForInput(double timeoutMs) override {
        Deliver();
        if (!inbuf_.empty()) return;
        const double until = now_ + std::max(timeoutMs, 0.0);
        while (!pending_.empty() && pending_.front().atMs <= until) {
            now_ = std::max(now_, pending_.front().atMs);
            Deliver();
            if (!inbuf_.empty()) return;
        }
        now_ = until;
    }
    // As a real port does: a pause of up to `gatherMs`, never past the
    // time-out, lets what follows pile up to be taken in one look; a line
    // that fell silent meanwhile is then waited for.
    void WaitForMoreInput(double timeoutMs, double gatherMs) override {
        Deliver();
        if (!inbuf_.empty() || !(gatherMs > 0)) {
            WaitForInput(timeoutMs);
            return;
        }
        const double deadline = now_ + std::max(timeoutMs, 0.0);
        now_ = std::min(now_ + gatherMs, deadline);
        Deliver();
        if (inbuf_.empty()) WaitForInput(deadline - now_);
    }
    void WaitForDrain() override {}

  private:
    struct Due {
        double atMs;
        std::string bytes;
        bool parityError;
    };
    void Deliver() {
        while (!pending_.empty() && pending_.front().atMs <= now_) {
            Due d = std::move(pending_.front());
            pending_.pop_front();
            if (!open_) continue;  // nobody listens on a closed port
            inbuf_ += d.bytes;
            if (d.parityError) NotifyComm();
        }
    }

    struct Pending {
        std::string trigger;
        std::vector<Piece> pieces;
    };
    std::deque<Pending> answers_;
    std::deque<Due> pending_;
    std::vector<std::string> writes_;
    std::vector<double> writeTimes_;
    std::vector<Look> looks_;
    std::string inbuf_;
    std::string settings_;
    double now_ = 0;
    int16_t port_ = 1;
    bool open_ = false;
};

// A control on a memory line, with its children linked, as a host that has
// loaded the default saved properties has it (9600 baud, odd parity, ID 0).
struct Rig {
    Rig() {
        auto owned = std::make_unique<MemoryLine>();
        line = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);
    }

    // ENQ, the address of terminal 0 and `letter`: what starts a command.
    static std::string Command(char letter) { return {'\x05', '0', letter}; }

    MemoryLine* line;
    std::shared_ptr<KeloControl> control;
};

}  // namespace kelo::fuzz
