// Scan: finds the terminal's line settings by probing each speed and parity
// with a configuration read. Break stops it before its next probe.

#include <algorithm>
#include <vector>

#include "config/clsConfig.h"
#include "link/KeloControl.h"
#include "link/LineSettings.h"

namespace kelo {

bool KeloControl::Scan(int16_t FixedBaud) {
    if (FixedBaud != 0 && std::find(kTerminalSpeeds.begin(), kTerminalSpeeds.end(), FixedBaud) ==
                              kTerminalSpeeds.end()) {
        SetErrorCode(code::BadFrame);
        return false;
    }
    const int16_t savedBaud = baudRate_;
    const ParityType savedParity = parityMode_;
    auto restore = [&] {
        SetBaudRate(savedBaud);
        SetParityMode(savedParity);
    };

    // No other program gets the line between two probes.
    HeldLine held(*this);
    // From the fastest down: the default speed, 9600, is tried first.
    std::vector<int16_t> speeds(kTerminalSpeeds.rbegin(), kTerminalSpeeds.rend());
    if (FixedBaud != 0) speeds = {FixedBaud};

    for (int16_t speed : speeds) {
        SetBaudRate(speed);
        for (const ParityEntry& parity : kTerminalParities) {
            SetParityMode(parity.type);
            host_->ScaningDevice(baudRate_, parityMode_);
            host_->DoEvents();
            if (breakRequested_) {
                breakRequested_ = false;
                restore();
                return false;
            }
            // Errors of the serial component end the scan here and reach the host.
            if (Config()->Refresh()) {
                SetErrorCode(code::Ok);
                return true;
            }
        }
    }
    restore();
    return false;
}

}  // namespace kelo
