#include "link/NamedSerialPort.h"

#include <poll.h>

#include <cmath>

#include "common/KeloError.h"
#include "common/internal/MonotonicClock.h"
#include "link/NetworkSerialPort.h"
#include "link/PosixSerialPort.h"

namespace kelo {

NamedSerialPort::~NamedSerialPort() = default;

void NamedSerialPort::RaiseIfOpen() const {
    if (PortOpen()) Raise(err::PortAlreadyOpen, "Port already open: " + innerName_);
}

void NamedSerialPort::SetCommPort(int16_t port) {
    // The result is discarded; the call only validates, and it comes before the open check, so a
    // bad number raises its own error even while the port is open.
    PosixSerialPort::DevicePathForPort(port);  // raises for a number no port has
    RaiseIfOpen();
    port_ = port;
}

void NamedSerialPort::SetDevicePath(const std::string& name) {
    RaiseIfOpen();
    nameOverride_ = name;
}

std::string NamedSerialPort::DevicePath() const {
    return nameOverride_.empty() ? PosixSerialPort::DevicePathForPort(port_) : nameOverride_;
}

void NamedSerialPort::SetSettings(const std::string& text) {
    // Parsing comes first so that bad text leaves both the inner port and settings_ untouched; if
    // the inner port refuses the text, settings_ also keeps its old value.
    LineSettings wanted = ParseLineSettingsOrRaise(text);
    if (inner_) inner_->SetSettings(text);
    settings_ = wanted;
}

void NamedSerialPort::SetPortOpen(bool open) {
    if (!open) {
        // The inner port is kept on close so that the next open with the same name reuses it.
        if (inner_) inner_->SetPortOpen(false);
        return;
    }
    if (PortOpen()) return;
    std::string name = DevicePath();
    if (!inner_ || name != innerName_) {
        inner_.reset();
        std::unique_ptr<SerialPort> port;
        if (NetworkSerialPort::IsNetworkName(name)) {
            port = std::make_unique<NetworkSerialPort>(name);
        } else {
            auto posix = std::make_unique<PosixSerialPort>();
            posix->SetDevicePath(name);
            port = std::move(posix);
        }
        // The event is read from the port that fired and stored before notifying, so that
        // CommEvent answers with it during and after the callback.
        port->SetOnComm([this, raw = port.get()] {
            commEvent_ = raw->CommEvent();
            NotifyComm();
        });
        // The new port receives the stored settings before its first open, so it opens at the
        // right speed and framing.
        port->SetSettings(settings_.ToText());
        inner_ = std::move(port);
        innerName_ = name;
    }
    inner_->SetPortOpen(true);
}

void NamedSerialPort::Output(const std::string& bytes) {
    if (!PortOpen()) Raise(err::PortIo, DevicePath() + ": the port is not open");
    inner_->Output(bytes);
}

double NamedSerialPort::NowMs() {
    // Before any open, the monotonic clock stands in, so times compare the same way whichever port
    // later takes over.
    if (inner_) return inner_->NowMs();
    return detail::MonotonicMs();
}

void NamedSerialPort::WaitForInput(double timeoutMs) {
    if (inner_) {
        inner_->WaitForInput(timeoutMs);
        return;
    }
    // Nothing can arrive before the first open: the wait is only time.
    for (double end = NowMs() + timeoutMs, rest = timeoutMs; rest > 0; rest = end - NowMs())
        poll(nullptr, 0, static_cast<int>(std::ceil(rest)));
}

// Without an inner port there is nothing to gather, so only the timeout is waited out.
void NamedSerialPort::WaitForMoreInput(double timeoutMs, double gatherMs) {
    if (inner_)
        inner_->WaitForMoreInput(timeoutMs, gatherMs);
    else
        WaitForInput(timeoutMs);
}

}  // namespace kelo
