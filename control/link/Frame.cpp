/*
 * Builds, checks and takes apart the line frames, and names the result codes. EncodeFrame adds a
 * check byte that makes the XOR over a whole sound frame 0; CheckFrame, DecodeFrame and
 * JoinsFrames rely on that, while FrameComplete only decides when a framed wait may stop
 * collecting.
 */
#include "link/Frame.h"

namespace kelo {

char AddressChar(int id) {
    // Terminal 10 gives ':' (58), not a digit: ids above 9 run past '9'.
    return static_cast<char>(id + 48);
}

std::string EncodeFrame(const std::string& text) {
    if (text.empty()) return {};
    std::string frame;
    frame.reserve(text.size() + 3);
    frame += ctl::STX;
    frame += text;
    frame += ctl::ETX;
    char bcc = 0;
    // For text "A" (0x41): 0x02 ^ 0x41 ^ 0x03 = 0x40 is appended, and the whole frame then XORs to
    // 0.
    for (char c : frame) bcc ^= c;
    frame += bcc;
    return frame;
}

bool CheckFrame(const std::string& frame) {
    if (frame.empty()) return false;
    char x = frame[0];
    for (size_t i = 1; i + 1 < frame.size(); ++i) x ^= frame[i];
    return x == frame.back();
}

CommandResult DecodeFrame(const std::string& frame) {
    CommandResult bad{false, code::BadFrame, {}, false};
    size_t n = frame.size();
    if (n < 3 || frame[0] != ctl::STX || frame[n - 2] != ctl::ETX) return bad;
    if (!CheckFrame(frame)) return bad;
    // A 3-byte frame (STX, ETX, check) decodes to success with empty data.
    return CommandResult{true, code::Ok, frame.substr(1, n - 3), false};
}

std::string BytesToText(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool FrameComplete(const std::string& collected) {
    // Only the position of ETX is tested; the check byte is left to CheckFrame.
    return collected.size() > 1 && collected[collected.size() - 2] == ctl::ETX;
}

bool JoinsFrames(const std::string& frame) {
    if (frame.empty() || frame[0] != ctl::STX) return false;
    // x: the XOR of the frame up to and including position i; a prefix that
    // ends on ETX and one more byte is a sound frame when that XOR is 0.
    char x = frame[0];
    for (size_t i = 1; i + 1 < frame.size(); ++i) {
        x ^= frame[i];
        if (x == 0 && frame[i - 1] == ctl::ETX && frame[i + 1] == ctl::STX) return true;
    }
    return false;
}

const char* ResultCodeName(int32_t c) {
    switch (c) {
        case code::Ok:
            return "no failure";
        case code::TimedOut:
            return "time-out";
        case code::ParityError:
            return "parity error";
        case code::Refused:
            return "refused";
        case code::BadFrame:
            return "bad frame";
        default:
            return "unknown result";
    }
}

}  // namespace kelo
