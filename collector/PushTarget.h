#pragma once
// A destination of the collector's configuration (a [[push]] table): how
// its kind is set up, and what the push adds to each clocking before it
// goes.

#include <map>
#include <string>
#include <variant>

#include "delivery/Clocking.h"
#include "delivery/Settings.h"

namespace kelo::collector {

struct PushTarget {
    delivery::PushSettings settings;
    // log_type_by_key: IN or OUT per function key, until the site's key
    // meanings give them; a key not named goes without.
    std::map<int, delivery::LogType> logTypeByKey;

    const std::string& Name() const {
        return std::visit([](const auto& s) -> const std::string& { return s.name; }, settings);
    }
};

}  // namespace kelo::collector
