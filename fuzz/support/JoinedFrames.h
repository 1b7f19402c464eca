#pragma once
// The fuzz targets' own statement of "two answers in one": an answer that is
// two or more sound frames back to back, found by trying every cut.

#include <string>

#include "link/Frame.h"

namespace kelo::fuzz {

inline bool TwoSoundFrames(const std::string& frame) {
    for (size_t cut = 3; cut + 3 <= frame.size(); ++cut)
        if (DecodeFrame(frame.substr(0, cut)).Success && DecodeFrame(frame.substr(cut)).Success)
            return true;
    return false;
}

}  // namespace kelo::fuzz
