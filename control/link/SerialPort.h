#pragma once
// The serial component the control talks through ("Comm1"). Implementations:
// the POSIX serial port, a pseudo-terminal (the same code), the in-process
// simulated line, and the network serial servers. The control relies only on
// what is declared here.

#include <cstdint>
#include <functional>
#include <string>

#include "KeloCtrlExport.h"

namespace kelo {

class KELO_API SerialPort {
  public:
    // Line event code of a receive parity error.
    static constexpr int32_t kEventParityError = 1009;

    virtual ~SerialPort() = default;

    // Port number. A number the component cannot use raises its error.
    virtual int16_t CommPort() const = 0;
    virtual void SetCommPort(int16_t port) = 0;

    // Settings text such as "9600,N,8,1" or "4800,E,7,1". Applies to the open
    // port at once and to later opens; a text that cannot be applied raises.
    virtual std::string Settings() const = 0;
    virtual void SetSettings(const std::string& settings) = 0;

    virtual bool PortOpen() const = 0;
    virtual void SetPortOpen(bool open) = 0;

    // Hands bytes (one per character) to the line; does not wait for them.
    virtual void Output(const std::string& bytes) = 0;
    // Bytes handed over but not yet sent.
    virtual int32_t OutBufferCount() = 0;
    // Bytes received and not yet taken.
    virtual int32_t InBufferCount() = 0;
    // Takes every byte received so far, unchanged.
    virtual std::string Input() = 0;

    // The name other programs know the line by (a device path, a network
    // server's address), under which the control holds it for a dialogue
    // (LineLock). Empty: the line is this process's alone (a simulated line).
    virtual std::string LineName() const { return {}; }

    // Code of the line event that caused the last notification.
    virtual int32_t CommEvent() const = 0;
    // Called on the caller's thread whenever a line event is detected.
    void SetOnComm(std::function<void()> handler) { onComm_ = std::move(handler); }

    // The clock every wait is measured against, in milliseconds. The
    // simulated line runs it virtually, so time-outs cost no real time.
    virtual double NowMs() = 0;
    // Blocks until input is waiting or `timeoutMs` has passed on NowMs().
    // Never spins.
    virtual void WaitForInput(double timeoutMs) = 0;
    // WaitForInput for a caller that knows more bytes are on their way (a
    // frame begun and not ended): the port may first let them gather for up
    // to `gatherMs`, never past `timeoutMs`, so that one wake-up takes many
    // bytes rather than one. A port whose waits cost no real time need not
    // gather.
    virtual void WaitForMoreInput(double timeoutMs, double gatherMs) {
        (void)gatherMs;
        WaitForInput(timeoutMs);
    }
    // Blocks until every byte handed over has left (OutBufferCount() is 0).
    virtual void WaitForDrain() = 0;

  protected:
    void NotifyComm() {
        if (onComm_) onComm_();
    }

  private:
    std::function<void()> onComm_;
};

}  // namespace kelo
