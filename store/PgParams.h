#pragma once
// Values as the text parameters PostgreSQL reads; nothing is SQL NULL.

#include <cstdint>
#include <optional>
#include <string>

namespace kelo::store {

using PgParam = std::optional<std::string>;

inline PgParam IntParam(int64_t v) {
    return std::to_string(v);
}

inline PgParam BoolParam(bool v) {
    return v ? "t" : "f";
}

inline PgParam OptionalIntParam(const std::optional<int>& v) {
    if (!v) return std::nullopt;
    return std::to_string(*v);
}

inline PgParam NullIfEmpty(const std::string& v) {
    if (v.empty()) return std::nullopt;
    return v;
}

}  // namespace kelo::store
