#pragma once
// The control's serial component by default: the name of the device decides
// the transport. A name rfc2217://HOST:PORT or tcp://HOST:PORT is a network
// serial server (NetworkSerialPort); any other is a serial device
// (PosixSerialPort). The name is the one given with SetDevicePath, else the
// one the port number stands for (KELO_COM<n>, or /dev/ttyS<n-1>), so a
// network server can stand in for a COM port without the host knowing.

#include <cstdint>
#include <memory>
#include <string>

#include "KeloCtrlExport.h"
#include "link/LineSettings.h"
#include "link/SerialPort.h"

namespace kelo {

class KELO_API NamedSerialPort : public SerialPort {
  public:
    static constexpr int16_t kDefaultPort = 1;

    NamedSerialPort() = default;
    ~NamedSerialPort() override;

    int16_t CommPort() const override { return port_; }
    void SetCommPort(int16_t port) override;  // 1-16, else error 8002; 8005 while open
    // Uses `name` in place of the port number's device until cleared with "".
    void SetDevicePath(const std::string& name);
    // The device or server the port opens.
    std::string DevicePath() const;
    std::string LineName() const override { return DevicePath(); }

    std::string Settings() const override { return settings_.ToText(); }
    void SetSettings(const std::string& settings) override;

    bool PortOpen() const override { return inner_ && inner_->PortOpen(); }
    void SetPortOpen(bool open) override;

    void Output(const std::string& bytes) override;
    int32_t OutBufferCount() override { return inner_ ? inner_->OutBufferCount() : 0; }
    int32_t InBufferCount() override { return inner_ ? inner_->InBufferCount() : 0; }
    std::string Input() override { return inner_ ? inner_->Input() : std::string(); }
    int32_t CommEvent() const override { return commEvent_; }

    double NowMs() override;
    void WaitForInput(double timeoutMs) override;
    void WaitForMoreInput(double timeoutMs, double gatherMs) override;
    void WaitForDrain() override {
        if (inner_) inner_->WaitForDrain();
    }

    // The port doing the work for the name last opened (null before).
    SerialPort* Inner() const { return inner_.get(); }

  private:
    void RaiseIfOpen() const;

    int16_t port_ = kDefaultPort;
    std::string nameOverride_;
    LineSettings settings_;
    int32_t commEvent_ = 0;
    // Kept between opens while the name stays, so that a network connection
    // outlives the close at the end of each exchange.
    std::unique_ptr<SerialPort> inner_;
    std::string innerName_;
};

}  // namespace kelo
