#pragma once
// The schema step that lets the terminals' status and the destinations'
// backlogs be counted without reading every clocking: each download keeps
// the number of clockings it stored (NULL when a program from before this
// step wrote it; the readers count that download's clockings then), with
// indexes that pass over the downloads that stored none, which are most of
// them (a terminal is collected every 15 minutes) and hold all such a count
// reads, and the last good download of a terminal at hand. In each backend's words; the step's
// number is where each backend's migration list names it.

#include <string>

namespace kelo::store {

// `byteOrder` as the backend's SqlDialect says it (SharedQueries.h).
std::string StoredCountsMigration(const char* byteOrder);

// The clockings the downloads `alias` stands for stored, for a query that
// reads the downloads with `alias.stored IS DISTINCT FROM 0` among its
// conditions (the indexes hold those only).
std::string StoredClockingsSum(const std::string& alias);

}  // namespace kelo::store
