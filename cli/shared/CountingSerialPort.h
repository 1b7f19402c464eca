#pragma once
// A serial port that counts the bytes each way and passes everything on to
// the port it wraps: how a caller tells an error raised before the terminal
// heard anything from one that came out of an exchange, and how the line
// benchmark weighs a download.

#include <cstddef>
#include <string>

#include "shared/ForwardingSerialPort.h"

namespace kelo::cli {

class CountingSerialPort : public ForwardingSerialPort {
  public:
    using ForwardingSerialPort::ForwardingSerialPort;

    size_t Sent() const { return sent_; }
    size_t Received() const { return received_; }

    void Output(const std::string& bytes) override {
        sent_ += bytes.size();
        ForwardingSerialPort::Output(bytes);
    }
    std::string Input() override {
        std::string bytes = ForwardingSerialPort::Input();
        received_ += bytes.size();
        return bytes;
    }

  private:
    size_t sent_ = 0, received_ = 0;
};

}  // namespace kelo::cli
