#pragma once
// A text kept in place while it is short: a clocking's time, terminal and
// id, held by an open working day for an exception it may name later, cost
// no allocation each (a month of a site holds some 100 000 of them in turn).

#include <cstring>
#include <string>
#include <string_view>

namespace kelo::attendance {

class ShortText {
  public:
    explicit ShortText(std::string_view text) {
        if (text.size() <= sizeof inPlace_) {
            std::memcpy(inPlace_, text.data(), text.size());
            size_ = static_cast<unsigned char>(text.size());
        } else {
            long_.assign(text);
            size_ = kLong;
        }
    }

    std::string_view View() const {
        return size_ == kLong ? std::string_view(long_) : std::string_view(inPlace_, size_);
    }
    std::string Text() const { return std::string(View()); }

  private:
    static constexpr unsigned char kLong = 255;
    char inPlace_[47];
    unsigned char size_;
    std::string long_;  // a longer one
};

}  // namespace kelo::attendance
