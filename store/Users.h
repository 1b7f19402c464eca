#pragma once
// The people who may use the web console, and the audit record of what was
// changed through it and by whom. A user's password is kept only as its
// Argon2id hash; the role is "viewer", "clerk" or "admin".

#include <cstdint>
#include <string>

namespace kelo::store {

struct UserRow {
    std::string name;
    std::string role;
    std::string passwordHash;  // libsodium's crypto_pwhash_str text
    std::string created;       // "yyyy-mm-ddThh:mm:ss", local
    std::string changed;

    bool operator==(const UserRow&) const = default;
};

// What was done, by whom, when and from where. Never updated or deleted.
struct AuditEntry {
    int64_t id = 0;      // given by the store, in the order recorded
    std::string at;      // "yyyy-mm-ddThh:mm:ss", local
    std::string actor;   // a user of the console, or "shell:ACCOUNT" for kelo user
    std::string client;  // the address the request came from; "" from the shell
    std::string action;  // "login", "login-failed", "user-add", "review-drop" ...
    std::string detail;
};

enum class UserChange {
    Add,     // refused when the name is taken
    Update,  // role, hash and changed; refused when there is no such user
    Remove,  // refused when there is no such user
};

}  // namespace kelo::store
