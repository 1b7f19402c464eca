#pragma once
// The in-process serial line: the library's serial interface on a virtual
// clock, with simulated terminals attached. Bytes take their line time at the
// set speed (10 bit times a byte); waiting for input jumps the clock to the
// moment the next reply byte is ready, or by the whole time-out when none
// will come, so time-outs cost no real time.
//
// A terminal hears a byte only when the byte went out with the terminal's own
// speed and parity (anything else is garbled and is no command) and only
// while it has power (see Terminal::SetPowered), and the port
// takes a reply byte only when it is open with the settings the byte came
// with.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/LineSettings.h"
#include "link/SerialPort.h"
#include "simulator/Multidrop.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

class SimulatedLine : public SerialPort {
  public:
    SimulatedLine() = default;
    explicit SimulatedLine(std::shared_ptr<Terminal> terminal) { Attach(std::move(terminal)); }

    // Several terminals (different numbers) may share the line.
    void Attach(std::shared_ptr<Terminal> terminal);
    const std::vector<std::shared_ptr<Terminal>>& Terminals() const { return drop_.Terminals(); }
    // Whether reply bytes take their line time (a terminal on the wire, the
    // default) or arrive whole the moment they are due, as from a far end
    // faster than the line (a pseudo-terminal, a network serial server):
    // then a reply and one right behind it are taken in one piece.
    void SetPaced(bool paced) { drop_.SetPaced(paced); }

    // --- What went over the line --------------------------------------------------
    struct LineByte {
        double atMs;      // when the byte had fully arrived
        bool toTerminal;  // sent by the computer
        char byte;
    };
    const std::vector<LineByte>& Traffic() const { return traffic_; }
    std::string Sent() const;      // every byte the computer sent
    std::string Received() const;  // every byte the terminals sent
    void ClearTraffic() { traffic_.clear(); }
    int OpenCount() const { return opens_; }
    // Lets model time pass (the terminals' clocks run on); bytes on the way
    // arrive meanwhile.
    void Advance(double ms);

    // --- The serial interface --------------------------------------------------------
    int16_t CommPort() const override { return port_; }
    void SetCommPort(int16_t port) override;  // 1-16, else error 8002; 8005 while open
    std::string Settings() const override { return settings_.ToText(); }
    void SetSettings(const std::string& settings) override;
    bool PortOpen() const override { return open_; }
    void SetPortOpen(bool open) override;
    void Output(const std::string& bytes) override;
    int32_t OutBufferCount() override;
    int32_t InBufferCount() override;
    std::string Input() override;
    int32_t CommEvent() const override { return commEvent_; }
    double NowMs() override { return now_; }
    void WaitForInput(double timeoutMs) override;
    void WaitForDrain() override;

  private:
    static double ByteMs(const LineSettings& s) { return 10000.0 / s.baud; }
    double NextEventMs() const;
    // Handles the earliest byte on the wire and moves the clock to it.
    void Step();
    void Deliver(const WireByte& b);
    void RaiseIfClosed(const char* what) const;

    Multidrop drop_;
    std::deque<WireByte> toTerminals_;
    std::string input_;
    std::vector<LineByte> traffic_;
    LineSettings settings_;
    int16_t port_ = 1;
    bool open_ = false;
    int opens_ = 0;
    int32_t commEvent_ = 0;
    double now_ = 0;
    double txFreeMs_ = 0;
};

}  // namespace kelo::sim
