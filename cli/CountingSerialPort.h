#pragma once
// A serial port that counts the bytes each way and passes everything on to
// the port it wraps: how a caller tells an error raised before the terminal
// heard anything from one that came out of an exchange, and how the line
// benchmark weighs a download.

#include <cstddef>
#include <memory>
#include <string>

#include "link/SerialPort.h"

namespace kelo::cli {

class CountingSerialPort : public SerialPort {
  public:
    explicit CountingSerialPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {
        inner_->SetOnComm([this] { NotifyComm(); });
    }

    size_t Sent() const { return sent_; }
    size_t Received() const { return received_; }

    int16_t CommPort() const override { return inner_->CommPort(); }
    void SetCommPort(int16_t port) override { inner_->SetCommPort(port); }
    std::string Settings() const override { return inner_->Settings(); }
    void SetSettings(const std::string& s) override { inner_->SetSettings(s); }
    bool PortOpen() const override { return inner_->PortOpen(); }
    void SetPortOpen(bool open) override { inner_->SetPortOpen(open); }
    void Output(const std::string& bytes) override {
        sent_ += bytes.size();
        inner_->Output(bytes);
    }
    int32_t OutBufferCount() override { return inner_->OutBufferCount(); }
    int32_t InBufferCount() override { return inner_->InBufferCount(); }
    std::string Input() override {
        std::string bytes = inner_->Input();
        received_ += bytes.size();
        return bytes;
    }
    int32_t CommEvent() const override { return inner_->CommEvent(); }
    double NowMs() override { return inner_->NowMs(); }
    void WaitForInput(double ms) override { inner_->WaitForInput(ms); }
    void WaitForDrain() override { inner_->WaitForDrain(); }

  private:
    std::unique_ptr<SerialPort> inner_;
    size_t sent_ = 0, received_ = 0;
};

}  // namespace kelo::cli
