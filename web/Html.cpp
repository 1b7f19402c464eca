/*
 * Turns any bytes into text that is valid inside HTML elements and quoted attributes. Escape walks
 * the input one byte at a time: the five markup characters become entities, control bytes other
 * than tab, newline and carriage return become references to their control pictures, and ASCII is
 * copied. A byte of 0x80 or more is copied with its continuation bytes only when Utf8Length
 * accepts the whole sequence; otherwise it is written as &#N; of its value. TimeText splits a
 * stored time and escapes each half.
 */
#include "web/Html.h"

namespace kelo::web {

namespace {

// The length of the well-formed UTF-8 character at `at` (two to four
// bytes), or 0 when the bytes there are not one: no overlong form, no
// surrogate, nothing past U+10FFFF.
size_t Utf8Length(std::string_view text, size_t at) {
    // byte(i) for i above 0 is read only after continuation has checked the bounds; byte(0) is in
    // range because Escape calls this only for i below the size.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return at + i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 the second byte must be A0 or more, which rules out overlong three-byte forms;
        // after ED it must be 9F or less, which rules out surrogates.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 the second byte must be 90 or more, against overlong forms; after F4 it must be
        // 8F or less, so nothing passes U+10FFFF.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    // This also refuses lone continuation bytes 80–BF, C0 and C1, which could only start overlong
    // forms, and F5 and above.
    return 0;
}

}  // namespace

std::string Escape(std::string_view text) {
    std::string html;
    // Room for the text plus an eighth, since entities make the output longer than the input.
    html.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&':
                html += "&amp;";
                continue;
            case '<':
                html += "&lt;";
                continue;
            case '>':
                html += "&gt;";
                continue;
            case '"':
                html += "&quot;";
                continue;
            case '\'':
                html += "&#39;";
                continue;
            default:
                break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            // A control character is not allowed in HTML: its picture (NUL as U+2400).
            html += "&#" + std::to_string(0x2400 + byte) + ';';
        } else if (byte < 0x80) {
            html += c;
        } else if (const size_t length = Utf8Length(text, i); length > 0) {
            html.append(text.substr(i, length));
            // Together with the loop's ++i, this moves past the whole character.
            i += length - 1;
        } else {
            // For example a stray 0xFF becomes "&#255;".
            html += "&#" + std::to_string(byte) + ';';
        }
    }
    return html;
}

std::string TimeText(std::string_view stored) {
    // Only the length of 19 and the 'T' at index 10 are checked; the other characters are not
    // validated, just escaped.
    if (stored.size() == 19 && stored[10] == 'T')
        return Escape(stored.substr(0, 10)) + ' ' + Escape(stored.substr(11));
    return Escape(stored);
}

}  // namespace kelo::web
