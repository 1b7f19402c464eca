/*
 * Stores the Connect panel's port, speed and parity as text in a QSettings group and reads them
 * back. On the way in, each value is checked, and a value that is missing, unreadable or outside
 * its allowed set falls back to the matching LinkSettings default.
 */
#include "main/Settings.h"

#include <algorithm>

#include "common/Conversions.h"
#include "common/KeloError.h"
#include "link/LineSettings.h"

namespace kelo::manager {

namespace {
constexpr const char* kApplication = "KeloManager";

// The stored number, or `fallback` when the key is missing or its text does
// not fit a 16-bit value.
int16_t ReadNumber(QSettings& store, const char* key, int16_t fallback) {
    // Val takes the leading number of the text and ToInt16 brings it into 16 bits. A KeloError
    // from either call gives the fallback, while other exceptions pass up to the caller.
    if (!store.contains(key)) return fallback;
    const std::string text = store.value(key).toString().toStdString();
    try {
        return ToInt16(Val(text));
    } catch (const KeloError&) {
        return fallback;
    }
}
}  // namespace

std::shared_ptr<QSettings> OpenUserSettings() {
    // NativeFormat with UserScope keeps the values wherever the platform stores per-user settings;
    // one name serves as both organisation and application.
    return std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kApplication,
                                       kApplication);
}

LinkSettings ReadStartupSettings(QSettings& store) {
    const LinkSettings defaults;
    LinkSettings s;
    // The group prefixes each key, so "COM" is stored as "Startup/COM"; endGroup must follow
    // before other groups are used.
    store.beginGroup("Startup");
    s.CommPort = ReadNumber(store, "COM", defaults.CommPort);
    s.BaudRate = ReadNumber(store, "BaudRate", defaults.BaudRate);
    s.Parity = ReadNumber(store, "Parity", defaults.Parity);
    store.endGroup();
    // The checks run after the read, so a number that reads cleanly but names no option still
    // falls back. A stored COM of 3 becomes 2, and a parity of 7 becomes 3.
    if (s.CommPort != 1 && s.CommPort != 2) s.CommPort = defaults.CommPort;
    if (std::find(kTerminalSpeeds.begin(), kTerminalSpeeds.end(), s.BaudRate) ==
        kTerminalSpeeds.end())
        s.BaudRate = defaults.BaudRate;
    if (s.Parity < 0 || s.Parity > 3) s.Parity = defaults.Parity;
    return s;
}

void WriteStartupSettings(QSettings& store, const LinkSettings& settings) {
    store.beginGroup("Startup");
    // Braced int64_t{} widens without narrowing. SignedDecimal writes a leading blank for positive
    // values, so port 2 is stored as " 2", and Val skips that blank on the next read.
    store.setValue("COM", QString::fromStdString(SignedDecimal(int64_t{settings.CommPort})));
    store.setValue("BaudRate", QString::fromStdString(SignedDecimal(int64_t{settings.BaudRate})));
    store.setValue("Parity", QString::fromStdString(SignedDecimal(int64_t{settings.Parity})));
    store.endGroup();
    // sync writes the values out now instead of leaving the write to QSettings' own timing.
    store.sync();
}

}  // namespace kelo::manager
