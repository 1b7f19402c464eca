/*
 * Makes and reads clocking ids "UID-POSITION". A new download id is 16 bytes from getrandom
 * written as 32 lowercase hex digits. Parsing splits at the last dash, accepts a position of plain
 * digits that is at least 1, and accepts a uid only in the hex form or the "NUMBER.14 digits"
 * form, then lowercases it. IsDownloadNumberAndPosition spots the "number-position" text so
 * callers can refuse it.
 */
#include "store/StableId.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "store/StoreBackend.h"

namespace kelo::store {

namespace {

bool AllOf(std::string_view text, int (*is)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

// A position: digits only, no sign or space, at least 1.
std::optional<int> PositionOf(std::string_view digits) {
    // The digit check runs first because from_chars would accept a leading minus. Too large a
    // number gives an error from from_chars, and "0" fails the value < 1 test.
    int value = 0;
    if (digits.empty() || !AllOf(digits, isdigit)) return std::nullopt;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1)
        return std::nullopt;
    return value;
}

// 32 hexadecimal digits, or NUMBER.YYYYMMDDHHMMSS.
bool IsDownloadUid(std::string_view uid) {
    // Exactly 32 characters is taken as the hex form only, so a dotted uid of that length fails.
    if (uid.size() == 32) return AllOf(uid, isxdigit);
    const size_t dot = uid.find('.');
    // The number must have 1 to 19 digits with no leading zero, followed by exactly 14 digits:
    // "12." plus 14 digits passes, while "012." or a bare "." does not.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view number = uid.substr(0, dot), finished = uid.substr(dot + 1);
    return number.size() <= 19 && AllOf(number, isdigit) && number.front() != '0' &&
           finished.size() == 14 && AllOf(finished, isdigit);
}

}  // namespace

std::string NewDownloadUid() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal. EINTR retries,
    // any other error raises StoreError.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw StoreError(std::string("random source: ") + std::strerror(errno));
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string uid;
    // Each byte gives two digits, high half first: byte 0xa7 becomes "a7", so 16 bytes make 32
    // characters.
    for (unsigned char b : bytes) {
        uid += kHex[b >> 4];
        uid += kHex[b & 15];
    }
    return uid;
}

std::string StableClockingId(const std::string& downloadUid, int position) {
    std::string id;
    AssignStableClockingId(id, downloadUid, position);
    return id;
}

void AssignStableClockingId(std::string& id, std::string_view downloadUid, int position) {
    char digits[16];
    // to_chars writes no terminator; `end` marks just past the last digit, and 16 chars hold any
    // int.
    const auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
    // assign and append reuse the string's existing capacity.
    id.assign(downloadUid);
    id += '-';
    id.append(digits, end);
}

std::string ClockingIdText(const ClockingId& id) {
    return StableClockingId(id.download, id.position);
}

std::optional<ClockingId> ParseClockingId(std::string_view text) {
    // Neither uid form contains a dash, so the last dash is the one before the position; "a-b-3"
    // leaves uid "a-b", which is refused.
    const size_t dash = text.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<int> position = PositionOf(text.substr(dash + 1));
    std::string uid(text.substr(0, dash));
    if (!position || !IsDownloadUid(uid)) return std::nullopt;
    // The store writes the digits in lower case; one copied in upper case is the same id.
    std::transform(uid.begin(), uid.end(), uid.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return ClockingId{std::move(uid), *position};
}

bool IsDownloadNumberAndPosition(std::string_view text) {
    const size_t dash = text.find('-');
    // Splits at the first dash, so "1-2-3" leaves "2-3" as the position and is refused.
    if (dash == std::string_view::npos || dash == 0 || dash > 19) return false;
    return AllOf(text.substr(0, dash), isdigit) && PositionOf(text.substr(dash + 1)).has_value();
}

}  // namespace kelo::store
