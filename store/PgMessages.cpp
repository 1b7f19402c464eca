#include "store/PgMessages.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace kelo::store {

namespace {

// Pieces shorter than this are left in messages: two letters of a password
// tell nothing, and removing every "db" would garble the message.
constexpr size_t kShortestPiece = 3;

// "%41b" as "Ab"; the text itself when a percent sign is not followed by two
// hexadecimal digits.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text, const char* delimiters) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of(delimiters, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

}  // namespace

PgSecrets::PgSecrets(const std::string& conninfo) {
    // A URI's user information, "user:password@", ends at the first "@" for
    // libpq, unless a "/" comes first; a user may have meant the last "@".
    if (const size_t scheme = conninfo.find("://"); scheme != std::string::npos) {
        const std::string rest = conninfo.substr(scheme + 3);
        const size_t slash = rest.find('/');
        for (size_t at : {rest.find('@'), rest.rfind('@'), rest.substr(0, slash).rfind('@')}) {
            if (at == std::string::npos) continue;
            const std::string userInfo = rest.substr(0, at);
            if (const size_t colon = userInfo.find(':'); colon != std::string::npos)
                Add(userInfo.substr(colon + 1));
        }
    }
    // password=... among "key=value" words or the URI's parameters.
    for (size_t at = conninfo.find("password"); at != std::string::npos;
         at = conninfo.find("password", at + 1)) {
        size_t value = conninfo.find_first_not_of(" \t", at + 8);
        if (value == std::string::npos || conninfo[value] != '=') continue;
        value = conninfo.find_first_not_of(" \t", value + 1);
        if (value == std::string::npos) continue;
        if (conninfo[value] == '\'') {
            const size_t close = conninfo.find('\'', value + 1);
            Add(conninfo.substr(value + 1, close == std::string::npos ? close : close - value - 1));
        } else {
            Add(conninfo.substr(value, conninfo.find_first_of(" \t&", value) - value));
        }
    }
    // What libpq itself reads, when it can.
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(
        PQconninfoParse(conninfo.c_str(), &error), PQconninfoFree);
    PQfreemem(error);
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val) Add(o->val);
    if (const char* env = std::getenv("PGPASSWORD")) Add(env);
    // The longest first, so that a password is never left half replaced.
    std::sort(secrets_.begin(), secrets_.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
}

void PgSecrets::Add(const std::string& secret) {
    // As written and as decoded, whole and in the pieces libpq may cut it
    // into at its delimiters.
    for (const std::string& form : {secret, PercentDecoded(secret)}) {
        if (form.empty()) continue;
        secrets_.push_back(form);
        for (const std::string& piece : Split(form, ":@/?&="))
            if (piece.size() >= kShortestPiece) secrets_.push_back(piece);
    }
}

std::string PgSecrets::Clean(const std::string& message) const {
    std::string out = OneLine(message);
    for (const std::string& secret : secrets_)
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    return out;
}

std::string OneLine(const std::string& message) {
    std::string out;
    for (std::string line : Split(message, "\r\n")) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        if (!out.empty())
            out += std::string(".:?!;").find(out.back()) == std::string::npos ? ". " : " ";
        out += line;
    }
    return out;
}

}  // namespace kelo::store
