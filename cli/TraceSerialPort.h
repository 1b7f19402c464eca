#pragma once
// A serial port that reports every byte each way, with a timestamp, in hex
// and as printable characters, and passes everything on to the port it
// wraps. What goes out is marked ">", what comes in "<"; port operations
// (open, close, settings, line events) are marked "#".

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "link/SerialPort.h"

namespace kelo::cli {

class TraceSerialPort : public SerialPort {
  public:
    // `device` names what the port opens, for the trace of each open.
    TraceSerialPort(std::unique_ptr<SerialPort> inner, std::ostream& out,
                    std::function<std::string()> device = {});

    SerialPort& Inner() { return *inner_; }

    int16_t CommPort() const override { return inner_->CommPort(); }
    void SetCommPort(int16_t port) override;
    std::string Settings() const override { return inner_->Settings(); }
    void SetSettings(const std::string& settings) override;
    bool PortOpen() const override { return inner_->PortOpen(); }
    void SetPortOpen(bool open) override;
    void Output(const std::string& bytes) override;
    int32_t OutBufferCount() override { return inner_->OutBufferCount(); }
    int32_t InBufferCount() override { return inner_->InBufferCount(); }
    std::string Input() override;
    int32_t CommEvent() const override { return inner_->CommEvent(); }
    std::string LineName() const override { return inner_->LineName(); }
    double NowMs() override { return inner_->NowMs(); }
    void WaitForInput(double timeoutMs) override { inner_->WaitForInput(timeoutMs); }
    void WaitForDrain() override { inner_->WaitForDrain(); }

  private:
    void Note(const std::string& text);
    void Bytes(char direction, const std::string& bytes);

    std::unique_ptr<SerialPort> inner_;
    std::ostream& out_;
    std::function<std::string()> device_;
};

// One trace line's body: up to 16 bytes as hex, padded, then the printable
// characters with "." for the others. Exposed for tests.
std::string HexAndText(const std::string& bytes);

}  // namespace kelo::cli
