#pragma once
// A small seeded generator (splitmix64): the same numbers on every platform
// and library, so a seeded simulation repeats exactly.

#include <cmath>
#include <cstdint>

namespace kelo::sim {

class SeededRandom {
  public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Between(int low, int high) {  // inclusive
        return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
    }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }  // [0, 1)
    bool Chance(double p) { return Unit() < p; }
    // A waiting time with the given mean (exponentially distributed).
    double Waiting(double mean) { return -mean * std::log(1.0 - Unit()); }

  private:
    uint64_t state_;
};

}  // namespace kelo::sim
