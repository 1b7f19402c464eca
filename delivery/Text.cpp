#include "delivery/Text.h"

#include <cctype>

namespace kelo::delivery {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t SequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto follows = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // Nothing overlong (F0 80..8F) and nothing past U+10FFFF (F4 90..).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2) && follows(3) ? 4 : 0;
    }
    return 0;
}

// Whether what follows a '<' looks like markup (<br>, </a>, <!-- ...)
// rather than a comparison in plain words.
bool StartsTag(std::string_view rest) {
    if (rest.empty()) return false;
    const char c = rest[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!';
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t length = SequenceLength(text);
        if (length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string Excerpt(std::string_view text, size_t limit) {
    const std::string valid = ValidUtf8(text);
    std::string out;
    bool inTag = false;
    // A tag such as <br> may stand between words: a space goes in if a word
    // follows it, none before punctuation ("</a>.").
    bool tagEnded = false;
    for (size_t i = 0; i < valid.size();) {
        const size_t length = SequenceLength(std::string_view(valid).substr(i));
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        if (inTag) {
            if (c == '>') {
                inTag = false;
                tagEnded = true;
            }
        } else if (c == '<' && StartsTag(std::string_view(valid).substr(i + 1))) {
            inTag = true;
        } else if (c < 0x20 || c == 0x7F || c == ' ') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            const bool word = c >= 0x80 || std::isalnum(c);
            if (tagEnded && word && !out.empty() && out.back() != ' ') out += ' ';
            tagEnded = false;
            if (out.size() + length > limit) {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                return out + "...";
            }
            out.append(valid, i, length);
        }
        i += length;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace kelo::delivery
