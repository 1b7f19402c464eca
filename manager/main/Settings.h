#pragma once
// Port, speed and parity kept between runs in the per-user settings store
// (application "KeloManager", section "Startup").

#include <QSettings>
#include <cstdint>
#include <memory>

namespace kelo::manager {

struct LinkSettings {
    int16_t CommPort = 2;
    int16_t BaudRate = 9600;
    int16_t Parity = 3;  // ParityType: 0 None, 1 Even, 2 Mark, 3 Odd

    bool operator==(const LinkSettings&) const = default;
};

// The store the program uses when nobody gives it another.
std::shared_ptr<QSettings> OpenUserSettings();

// Each value is the leading number of its text, rounded half to even. A key
// that is missing, or whose value names no option of the Connect panel, gives
// its default.
LinkSettings ReadStartupSettings(QSettings& store);
// Each value in the signed decimal form (" 9600").
void WriteStartupSettings(QSettings& store, const LinkSettings& settings);

}  // namespace kelo::manager
