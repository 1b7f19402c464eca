#pragma once
// A query's result as the row mappings read it (SharedQueries.h), whichever
// database gave it: one row at a time, its columns by number from 0.

#include <cstdint>
#include <optional>
#include <string>

namespace kelo::store {

class StoreRows {
  public:
    // Moves to the next row; false after the last.
    virtual bool Next() = 0;

    virtual bool IsNull(int col) const = 0;
    virtual int64_t Int(int col) const = 0;
    virtual bool Bool(int col) const = 0;
    virtual std::string Text(int col) const = 0;
    // What the terminal gave (card, date, time), byte for byte.
    virtual std::string Bytes(int col) const = 0;

    std::optional<int> OptionalInt(int col) const {
        if (IsNull(col)) return std::nullopt;
        return static_cast<int>(Int(col));
    }
    std::optional<bool> OptionalBool(int col) const {
        if (IsNull(col)) return std::nullopt;
        return Bool(col);
    }

  protected:
    ~StoreRows() = default;
};

}  // namespace kelo::store
