// Scan: finds the terminal's line settings by probing each speed and parity
// with a configuration read. Break stops it before its next probe.

#include <algorithm>
#include <array>
#include <vector>

#include "config/clsConfig.h"
#include "link/KeloControl.h"

namespace kelo {

namespace {
constexpr std::array<int16_t, 6> kSpeeds = {9600, 4800, 2400, 1200, 600, 300};
constexpr std::array<ParityType, 4> kParities = {ParityType::None, ParityType::Even,
                                                 ParityType::Mark, ParityType::Odd};
}  // namespace

bool KeloControl::Scan(int16_t FixedBaud) {
    if (FixedBaud != 0 && std::find(kSpeeds.begin(), kSpeeds.end(), FixedBaud) == kSpeeds.end()) {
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
    std::vector<int16_t> speeds(kSpeeds.begin(), kSpeeds.end());
    if (FixedBaud != 0) speeds = {FixedBaud};

    for (int16_t speed : speeds) {
        SetBaudRate(speed);
        for (ParityType parity : kParities) {
            SetParityMode(parity);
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
