#pragma once
// [keys] and [hours] of the configuration file (AttendanceSettings.h).

#include <toml++/toml.h>

#include <string>

#include "collect/AttendanceSettings.h"

namespace kelo::cli {

// From the file's top table; raises collector::ConfigError naming `source` and the line.
AttendanceSettings ReadAttendanceSettings(const toml::table& root, const std::string& source);

}  // namespace kelo::cli
