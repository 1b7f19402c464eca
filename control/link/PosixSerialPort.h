#pragma once
// The serial component on a POSIX serial device (a real port, a USB adapter
// or a pseudo-terminal). Port n is /dev/ttyS<n-1> unless the environment
// variable KELO_COM<n> names another device.

#include <cstdint>
#include <memory>
#include <string>

#include "KeloCtrlExport.h"
#include "link/LineSettings.h"
#include "link/SerialPort.h"

namespace kelo {

class KELO_API PosixSerialPort : public SerialPort {
  public:
    static constexpr int16_t kDefaultPort = 1;

    PosixSerialPort();
    ~PosixSerialPort() override;

    int16_t CommPort() const override { return port_; }
    void SetCommPort(int16_t port) override;  // 1-16, else error 8002
    // Uses `path` in place of the port number's device until cleared with "".
    void SetDevicePath(const std::string& path);
    // The device a port number stands for: the one mapping of port numbers,
    // also used by NamedSerialPort, for which KELO_COM<n> may name a network
    // serial server instead.
    static std::string DevicePathForPort(int16_t port);
    std::string DevicePath() const;
    std::string LineName() const override { return DevicePath(); }

    std::string Settings() const override { return settings_.ToText(); }
    void SetSettings(const std::string& settings) override;

    bool PortOpen() const override { return fd_ >= 0; }
    void SetPortOpen(bool open) override;

    void Output(const std::string& bytes) override;
    int32_t OutBufferCount() override;
    int32_t InBufferCount() override;
    std::string Input() override;
    int32_t CommEvent() const override { return commEvent_; }

    double NowMs() override;
    void WaitForInput(double timeoutMs) override;
    void WaitForMoreInput(double timeoutMs, double gatherMs) override;
    void WaitForDrain() override;

  private:
    struct Impl;
    void Open();
    // Releases the device; with `drainFirst`, lets queued output go out for a
    // short while before the rest is discarded. Never throws.
    void Close(bool drainFirst) noexcept;
    void ApplySettings();
    // Reads what the device has into the receive buffer without blocking.
    void Pump();
    // Waits, without spinning, until the output queue is empty or stops moving
    // for `stallMs`. Returns false on a stall.
    bool WaitOutputEmpty(double stallMs);
    // The device failed under the port (unplugged, hung up): releases it and
    // raises the I/O error naming the device and `what` went wrong.
    [[noreturn]] void LoseDevice(const std::string& what, int error = 0);

    int16_t port_ = kDefaultPort;
    std::string pathOverride_;
    LineSettings settings_;
    int fd_ = -1;
    int32_t commEvent_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelo
