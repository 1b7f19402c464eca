#pragma once
// A serial port that passes every operation on to the port it wraps. Ports
// that watch a line (the byte trace, the byte count) derive from it and
// override only what they watch, so an operation added to SerialPort later
// (such as the line's name, under which the line is held against other
// programs) is never silently lost by a wrapper.

#include <memory>
#include <string>

#include "link/SerialPort.h"

namespace kelo::cli {

class ForwardingSerialPort : public SerialPort {
  public:
    explicit ForwardingSerialPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {
        // Line events of the wrapped port reach whoever listens to this one.
        inner_->SetOnComm([this] { OnInnerComm(); });
    }

    SerialPort& Inner() { return *inner_; }

    int16_t CommPort() const override { return inner_->CommPort(); }
    void SetCommPort(int16_t port) override { inner_->SetCommPort(port); }
    std::string Settings() const override { return inner_->Settings(); }
    void SetSettings(const std::string& s) override { inner_->SetSettings(s); }
    bool PortOpen() const override { return inner_->PortOpen(); }
    void SetPortOpen(bool open) override { inner_->SetPortOpen(open); }
    void Output(const std::string& bytes) override { inner_->Output(bytes); }
    int32_t OutBufferCount() override { return inner_->OutBufferCount(); }
    int32_t InBufferCount() override { return inner_->InBufferCount(); }
    std::string Input() override { return inner_->Input(); }
    std::string LineName() const override { return inner_->LineName(); }
    int32_t CommEvent() const override { return inner_->CommEvent(); }
    double NowMs() override { return inner_->NowMs(); }
    void WaitForInput(double ms) override { inner_->WaitForInput(ms); }
    void WaitForMoreInput(double ms, double gatherMs) override {
        inner_->WaitForMoreInput(ms, gatherMs);
    }
    void WaitForDrain() override { inner_->WaitForDrain(); }

  protected:
    virtual void OnInnerComm() { NotifyComm(); }

  private:
    std::unique_ptr<SerialPort> inner_;
};

}  // namespace kelo::cli
