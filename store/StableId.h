#pragma once
// A clocking's id: the id of the download that stored it and its 1-based
// position there, "UID-POSITION". A download's id is 32 random hexadecimal
// digits drawn when it is committed and kept in its row, so it is the same
// whichever program, backend or copy of the store reads it, and no two
// stores share one. Downloads stored before ids existed (or by a program
// from before them) are given "NUMBER.YYYYMMDDHHMMSS": the download's number
// in the store and when it finished, the same however often it is worked
// out. The receiver uses the id as its idempotency key.

#include <string>

namespace kelo::store {

// 32 lowercase hexadecimal digits from the system's random source.
std::string NewDownloadUid();

std::string StableClockingId(const std::string& downloadUid, int position);
// The same into `id`, which keeps its room: for a reader of many clockings.
void AssignStableClockingId(std::string& id, const std::string& downloadUid, int position);

}  // namespace kelo::store
