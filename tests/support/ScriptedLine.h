#pragma once
// A serial line whose far end follows a script, on a virtual clock: the test
// says what the computer must write and what the terminal answers, when, in
// how many pieces, and the line's events. Time-outs cost no real time.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/SerialPort.h"

namespace kelo::test {

// Bytes written as hex ("05 31 54") for readable expectations.
std::string Hex(const std::string& bytes);
// Bytes from hex ("02 61 03 60").
std::string Bytes(const std::string& hex);

class ScriptedLine : public SerialPort {
  public:
    // --- The script ------------------------------------------------------
    // The computer must write exactly these bytes next. Replies that follow
    // are scheduled once they have been written.
    ScriptedLine& Expect(const std::string& bytes);
    // The terminal sends `bytes`, `afterMs` after the previous step.
    ScriptedLine& Reply(const std::string& bytes, double afterMs = 0);
    // A receive parity error is reported `afterMs` after the previous step.
    ScriptedLine& ParityError(double afterMs = 0);

    // Opening fails with this error number (0: opens normally).
    void FailOpenWith(int32_t number) { failOpen_ = number; }

    // --- What happened ---------------------------------------------------
    const std::string& Written() const { return written_; }
    // One entry per port operation: "settings 9600,O,7,1", "open", "close",
    // "out 05 31 54".
    const std::vector<std::string>& Log() const { return *log_; }
    // The same log, kept alive for a test that outlives the line.
    std::shared_ptr<const std::vector<std::string>> SharedLog() const { return log_; }
    // Mismatches between the script and what was written; empty when the
    // computer wrote what the script expected.
    const std::vector<std::string>& Mismatches() const { return mismatches_; }
    // Steps the computer never reached.
    size_t UnusedSteps() const { return steps_.size(); }
    int Opens() const { return opens_; }

    // --- SerialPort ------------------------------------------------------
    int16_t CommPort() const override { return port_; }
    void SetCommPort(int16_t port) override;
    std::string Settings() const override { return settings_; }
    void SetSettings(const std::string& settings) override;
    bool PortOpen() const override { return open_; }
    void SetPortOpen(bool open) override;
    void Output(const std::string& bytes) override;
    int32_t OutBufferCount() override { return 0; }
    int32_t InBufferCount() override;
    std::string Input() override;
    int32_t CommEvent() const override { return commEvent_; }
    double NowMs() override { return now_; }
    void WaitForInput(double timeoutMs) override;
    void WaitForDrain() override {}

  private:
    struct Step {
        enum Kind { Expect, Reply, Parity } kind;
        std::string bytes;
        double afterMs = 0;
    };
    struct Delivery {
        double atMs;
        bool parity;
        std::string bytes;
    };

    void Advance();          // matches written bytes against the script
    void Deliver();          // moves what is due into the receive buffer
    void ScheduleReplies();  // replies after a met expectation

    std::deque<Step> steps_;
    std::deque<Delivery> pending_;
    std::string written_;
    size_t matched_ = 0;
    std::string inbuf_;
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> mismatches_;
    std::string settings_ = "9600,N,8,1";
    double now_ = 0;
    double lastScheduled_ = 0;
    int16_t port_ = 1;
    bool open_ = false;
    int opens_ = 0;
    int32_t failOpen_ = 0;
    int32_t commEvent_ = 0;
};

}  // namespace kelo::test
