/*
 * Sorts a store value into a PostgreSQL connection or an SQLite file path. IsPgConnectionString
 * claims the value first. LocateStore then refuses, in turn, a postgres scheme or any scheme
 * followed by a slash, a postgres spelling with its colon missing, and libpq keyword words.
 * Whatever is left becomes a file path, the empty default included. A refusal carries at most the
 * lowercased scheme, never the rest of the value.
 */
#include "store/StoreLocation.h"

#include <algorithm>
#include <cctype>

#include "store/PgStore.h"

namespace kelo::store {

namespace {

constexpr const char* kMistypedUri =
    "the store looks like a mistyped PostgreSQL URI: give it as postgresql://USER@HOST/DB";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The length of a leading URI scheme with its colon ("mysql:" is 6), or 0.
size_t SchemeLength(const std::string& text) {
    // A scheme must start with a letter, so "/var/kelo.db" gives 0. "file.db" runs its letters and
    // dot to the end without finding a colon, so it gives 0 too.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    size_t i = 1;
    while (i < text.size() && IsSchemeChar(text[i])) ++i;
    return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

// libpq's "host=db dbname=attendance": a keyword, then an equals sign.
bool LooksLikeKeywordWords(const std::string& text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    const size_t start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        ++i;
    if (i == start) return false;
    i = text.find_first_not_of(" \t", i);
    return i != std::string::npos && text[i] == '=';
}

}  // namespace

StoreLocation LocateStore(const std::string& where) {
    if (IsPgConnectionString(where)) return {StoreLocation::Kind::Postgres, where};
    if (const size_t scheme = SchemeLength(where)) {
        const std::string name = Lower(where.substr(0, scheme - 1));
        if (name == "postgresql" || name == "postgres") throw StoreNameError(kMistypedUri);
        if (where.compare(scheme, 1, "/") == 0)
            throw StoreNameError("the store is a URI of scheme \"" + name +
                                 "\": give an SQLite file's path or a postgresql://USER@HOST/DB "
                                 "URI");
    }
    // Twelve characters hold "postgresql//", and a shorter value is taken whole. These spellings
    // lack the colon, so SchemeLength gave 0 for them.
    const std::string start = Lower(where.substr(0, 12));
    if (start.rfind("postgres//", 0) == 0 || start.rfind("postgresql//", 0) == 0)
        throw StoreNameError(kMistypedUri);
    // A leading word of letters, digits or underscores, then an equals sign after optional blanks,
    // is refused. This catches "host=db ..." and also a path such as "x=y.db".
    if (LooksLikeKeywordWords(where))
        throw StoreNameError(
            "the store looks like PostgreSQL \"key=value\" words: give the database as a URI, "
            "postgresql://USER@HOST/DB (PG* variables and ~/.pgpass fill in the rest)");
    return {StoreLocation::Kind::SqliteFile, where};
}

}  // namespace kelo::store
