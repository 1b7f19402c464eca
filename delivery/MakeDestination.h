#pragma once
// The destination a [[push]] table describes.

#include <memory>

#include "delivery/Destination.h"
#include "delivery/Settings.h"

namespace kelo::delivery {

// Raises DeliveryError naming every problem with the settings, or the
// secret, certificate or folder that cannot be used.
std::unique_ptr<Destination> MakeDestination(const PushSettings& settings);

}  // namespace kelo::delivery
