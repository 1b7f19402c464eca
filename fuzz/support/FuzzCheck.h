#pragma once
// Checks inside fuzz targets. A failed check prints what failed and aborts,
// which libFuzzer and the replay runner both report as a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "common/KeloError.h"

#define FUZZ_CHECK(cond)                                                \
    do {                                                                \
        if (!(cond)) ::kelo::fuzz::Fail(#cond, __FILE__, __LINE__, ""); \
    } while (0)

namespace kelo::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line,
                              const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s %s\n", file, line, what, detail.c_str());
    std::abort();
}

// A decoder met data it cannot take and raised: only these numbers are the
// documented answers to malformed data. Anything else is a finding.
inline void ExpectRaised(const KeloError& e, std::initializer_list<int32_t> allowed) {
    for (int32_t number : allowed)
        if (e.Number() == number) return;
    Fail("unexpected error", __FILE__, __LINE__,
         std::to_string(e.Number()) + " " + e.Description());
}

// Reads a fuzz input piece by piece; past the end every read gives zeros or
// nothing, so a target never has to check the length first.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    size_t Left() const { return size_ - pos_; }

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int16_t Int16() {
        uint16_t hi = Byte();
        return static_cast<int16_t>((hi << 8) | Byte());
    }
    // Up to `n` bytes.
    std::string Bytes(size_t n) {
        if (n > Left()) n = Left();
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    std::string Rest() { return Bytes(Left()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace kelo::fuzz
