// Frames as they come off the line: any bytes at all go to DecodeFrame, and
// any text is framed and decoded back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/Frame.h"
#include "support/FuzzCheck.h"

using namespace kelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = BytesToText(std::span<const uint8_t>(data, size));
    FUZZ_CHECK(in.size() == size);

    const CommandResult r = DecodeFrame(in);
    FUZZ_CHECK(!r.EndOfData);
    if (r.Success) {
        FUZZ_CHECK(size >= 3 && in.front() == ctl::STX && in[size - 2] == ctl::ETX);
        FUZZ_CHECK(CheckFrame(in));
        FUZZ_CHECK(r.Answer == in.substr(1, size - 3));
        // A framed wait would have stopped on exactly this text.
        FUZZ_CHECK(FrameComplete(in));
        // The sender's frame for the same data is the one received.
        if (r.Answer.empty())
            FUZZ_CHECK(in == std::string("\x02\x03\x01", 3));
        else
            FUZZ_CHECK(EncodeFrame(r.Answer) == in);
    } else {
        FUZZ_CHECK(r.Code == code::BadFrame && r.Answer.empty());
    }

    // Whatever the text, its frame decodes back to it.
    const std::string frame = EncodeFrame(in);
    if (in.empty()) {
        FUZZ_CHECK(frame.empty());
    } else {
        FUZZ_CHECK(frame.size() == size + 3 && FrameComplete(frame) && CheckFrame(frame));
        const CommandResult back = DecodeFrame(frame);
        FUZZ_CHECK(back.Success && back.Answer == in);
        // One flipped bit anywhere in the frame is caught.
        for (size_t i = 0; i < frame.size(); i += 1 + frame.size() / 8) {
            std::string damaged = frame;
            damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
            FUZZ_CHECK(!DecodeFrame(damaged).Success || damaged == frame);
        }
    }
    return 0;
}
