#pragma once
// A clocking's id: the id of the download that stored it and its 1-based
// position there, "UID-POSITION". A download's id is 32 random hexadecimal
// digits drawn when it is committed and kept in its row, so it is the same
// whichever program, backend or copy of the store reads it, and no two
// stores share one. Downloads stored before ids existed (or by a program
// from before them) are given "NUMBER.YYYYMMDDHHMMSS": the download's number
// in the store and when it finished, the same however often it is worked
// out. The receiver uses the id as its idempotency key; a person names a
// clocking by it too (kelo review, push retry), whatever listing it came
// from.

#include <optional>
#include <string>
#include <string_view>

namespace kelo::store {

// 32 lowercase hexadecimal digits from the system's random source.
std::string NewDownloadUid();

std::string StableClockingId(const std::string& downloadUid, int position);
// The same into `id`, which keeps its room: for a reader of many clockings.
void AssignStableClockingId(std::string& id, std::string_view downloadUid, int position);

// The id taken apart: the text a person or a web page gives, read.
struct ClockingId {
    std::string download;  // the download's id, as the store keeps it
    int position = 0;
    bool operator==(const ClockingId&) const = default;
};
std::string ClockingIdText(const ClockingId& id);
// Either form of the download's id, hexadecimal digits in either case;
// nullopt for anything else.
std::optional<ClockingId> ParseClockingId(std::string_view text);
// "52311-1": a download's number in one store and a position, how clockings
// were once named for review. No id has this form (a download's id has 32
// digits or a dot), so such a text is never taken for an id: it is refused
// with word of the form to give.
bool IsDownloadNumberAndPosition(std::string_view text);

}  // namespace kelo::store
