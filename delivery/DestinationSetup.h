#pragma once
// Checks a destination makes while it is set up, before anything is sent.

#include <string>
#include <vector>

namespace kelo::delivery {

// Raises DeliveryError with every problem when there are any.
void ThrowProblems(const std::vector<std::string>& problems);

// `caFile` when it is empty (the system's store) or a readable file;
// raises DeliveryError otherwise.
std::string CheckedCaFile(const std::string& caFile);

}  // namespace kelo::delivery
