#pragma once
// The serial component on a network serial server (a device server, or
// ser2net on another machine): "rfc2217://host:port" speaks Telnet with Com
// Port Control, so the speed, data size, parity and stop bits go to the
// server's serial port and the server's receive parity errors come back as
// line events; "tcp://host:port" carries the bytes alone, and the server's
// port must be set up for the terminal beforehand.
//
// The control opens its port for every exchange and closes it after. A
// connection is not made and broken that often: the first open connects, a
// close leaves the connection standing (what arrives meanwhile is dropped,
// as on a closed serial port), and the next open uses it again. It is
// broken when the port object ends, and made afresh when the server dropped
// it. A connection left idle (the port closed) for kIdleCloseMs is broken by
// a watchdog thread of the port, even while the program does nothing else:
// many device servers serve one client at a time, and an idle program must
// not keep another one (a nightly job) out.
//
// Threads: the port is used by one thread at a time; its own watchdog
// shares its state under a lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KeloCtrlExport.h"
#include "link/LineSettings.h"
#include "link/SerialPort.h"

namespace kelo {

class KELO_API NetworkSerialPort : public SerialPort {
  public:
    enum class Protocol { Rfc2217, RawTcp };
    struct Address {
        Protocol protocol = Protocol::Rfc2217;
        std::string host;  // a name or a numeric address, IPv6 without brackets
        std::string port;  // decimal, 1-65535
    };
    // Whether `name` is meant for this port (it starts with rfc2217:// or tcp://).
    static bool IsNetworkName(const std::string& name);
    // The parts of "rfc2217://host:port" or "tcp://host:port" (an IPv6 host in
    // brackets); nothing when `name` is not of that form.
    static std::optional<Address> ParseAddress(const std::string& name);

    // `name` is parsed at the first open, which raises for a malformed one.
    explicit NetworkSerialPort(std::string name);
    ~NetworkSerialPort() override;

    const std::string& Name() const { return name_; }
    std::string LineName() const override { return name_; }
    bool Connected() const;

    // A number only: the address says where the line is.
    int16_t CommPort() const override { return port_; }
    void SetCommPort(int16_t port) override { port_ = port; }

    std::string Settings() const override { return settings_.ToText(); }
    // Sent to an RFC 2217 server every time, the port open or not, once
    // connected (else at the connection).
    void SetSettings(const std::string& settings) override;

    bool PortOpen() const override;
    void SetPortOpen(bool open) override;

    void Output(const std::string& bytes) override;
    // Bytes not yet sent on the connection.
    int32_t OutBufferCount() override;
    int32_t InBufferCount() override;
    std::string Input() override;
    int32_t CommEvent() const override { return commEvent_; }

    double NowMs() override;
    void WaitForInput(double timeoutMs) override;
    void WaitForMoreInput(double timeoutMs, double gatherMs) override;
    void WaitForDrain() override;

    // A connection left idle this long is broken; the next open connects
    // afresh (a server that restarted meanwhile may have left it dead).
    static constexpr double kIdleCloseMs = 30000.0;
    // Another idle limit, for tests and for hosts with a reason to choose.
    void SetIdleCloseMs(double ms);

  private:
    struct Impl;
    void Connect();
    // Breaks the connection; never throws.
    void Disconnect() noexcept;
    // The watchdog: breaks the connection once it has lain idle long enough.
    void WatchIdle();
    void StartWatchdog();
    // Reads what the server sent without blocking: data (kept only while
    // open), negotiation, line state.
    void Pump();
    void SendAll(const std::string& bytes);
    // Bytes not yet sent on the connection.
    int32_t Queued();
    [[noreturn]] void LoseConnection(const std::string& what, int error = 0);
    // The wait for a connection and for the server's first answers: the
    // exchange's own reply time-out at the speed set.
    double ConnectTimeoutMs() const;

    std::string name_;
    int16_t port_ = 1;
    LineSettings settings_;
    int fd_ = -1;
    bool open_ = false;
    int32_t commEvent_ = 0;
    double closedAtMs_ = 0;
    double idleCloseMs_ = kIdleCloseMs;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelo
