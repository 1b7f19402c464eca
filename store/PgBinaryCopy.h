#pragma once
// Rows for PostgreSQL's COPY ... FROM STDIN (FORMAT binary): every value as
// its length and its bytes, numbers in network order. The server then parses
// no text, and no value needs escaping.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelo::store {

class PgBinaryCopy {
  public:
    explicit PgBinaryCopy(size_t expectedBytes = 0);

    void BeginRow(int16_t fields);
    void Int8(int64_t v);  // bigint
    void Int4(int32_t v);  // integer
    void Bool(bool v);
    void Text(std::string_view v);               // in the connection's encoding
    void Bytes(std::string_view v) { Text(v); }  // bytea: the same length and bytes
    void Null();

    // The whole of the data, with its trailer; nothing may follow.
    const std::string& Finish();

  private:
    void Raw(uint64_t v, int bytes);
    std::string out_;
};

}  // namespace kelo::store
