#pragma once
// A destination of the collector's configuration (a [[push]] table): how
// its kind is set up. What the push adds to each clocking (the holder, IN
// or OUT) is the site's, the same for every destination (ClockingPeople.h).

#include <string>
#include <variant>

#include "delivery/Settings.h"

namespace kelo::collector {

struct PushTarget {
    delivery::PushSettings settings;

    const std::string& Name() const {
        return std::visit([](const auto& s) -> const std::string& { return s.name; }, settings);
    }
};

}  // namespace kelo::collector
