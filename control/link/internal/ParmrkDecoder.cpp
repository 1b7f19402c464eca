/*
 * Decodes a marked byte stream chunk by chunk with a three-state machine held in state_ across
 * calls. Data passes bytes through; SawFF tells a doubled 0xFF from the start of an error mark;
 * SawFF00 delivers the next byte and counts it as received in error.
 */
#include "link/internal/ParmrkDecoder.h"

namespace kelo::detail {

namespace {
constexpr unsigned char kMarkByte = 0xFF;
}  // namespace

void ParmrkDecoder::SetDataBits(int dataBits) {
    // Widths outside 5 to 8 fall back to 8 bits; 7 gives mask 0x7F.
    if (dataBits < 5 || dataBits > 8) dataBits = 8;
    mask_ = static_cast<unsigned char>((1u << dataBits) - 1u);
}

int ParmrkDecoder::Feed(std::string_view chunk, std::string& out) {
    int marked = 0;
    auto deliver = [&](unsigned char b) { out.push_back(static_cast<char>(b & mask_)); };
    for (char ch : chunk) {
        auto b = static_cast<unsigned char>(ch);
        switch (state_) {
            case State::Data:
                if (b == kMarkByte)
                    state_ = State::SawFF;
                else
                    deliver(b);
                break;
            case State::SawFF:
                if (b == kMarkByte) {
                    deliver(kMarkByte);  // a doubled real 0xFF
                    state_ = State::Data;
                } else if (b == 0) {
                    state_ = State::SawFF00;
                } else {
                    // The driver never sends FF followed by anything else; should
                    // it happen, keep both bytes rather than lose data.
                    deliver(kMarkByte);
                    deliver(b);
                    state_ = State::Data;
                }
                break;
            case State::SawFF00:
                deliver(b);
                // Only the byte after FF 00 counts: FF FF FF 00 41 delivers 0xFF and 'A', one of
                // them marked.
                ++marked;
                state_ = State::Data;
                break;
        }
    }
    return marked;
}

}  // namespace kelo::detail
