/*
 * Checks and applies changes to the console's users through the store. Each change is one
 * ChangeUser call that carries the row together with its audit entry (an action such as
 * "user-role" and a detail). Each function returns the reason for a refusal, or "" on success;
 * HashPassword can still throw. SetRole and SetPassword read the row first, change one field and
 * the changed time, and write the row back as an update.
 */
#include "web/Users.h"

#include <algorithm>
#include <cctype>

#include "web/Passwords.h"

namespace kelo::web {

namespace {

std::string NoSuchUser(const std::string& name) {
    return "there is no user \"" + name + "\"";
}

}  // namespace

std::string WhyUserNameRefused(const std::string& name) {
    if (name.empty()) return "the user name is empty";
    if (name.size() > 64) return "the user name is longer than 64 characters";
    // For example, "-admin" is refused.
    if (name.front() == '-') return "the user name starts with '-'";
    const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
        // The cast to unsigned char keeps negative char values out of isalnum. The check is made
        // byte by byte, so under the "C" locale any byte that is not ASCII fails.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
               c == '@';
    });
    if (!allowed) return "a user name has only letters, digits and . _ - @";
    return {};
}

std::string AddUser(store::StoreBackend& store, const std::string& name, Role role,
                    const std::string& password, const ChangeBy& by) {
    // The name and the password are checked before the costly hash is made.
    if (std::string why = WhyUserNameRefused(name); !why.empty()) return why;
    if (std::string why = WhyPasswordRefused(password); !why.empty()) return why;
    // The last two fields, both by.at, make the creation time and the change time the same.
    const store::UserRow user{name, std::string(RoleName(role)), HashPassword(password), by.at,
                              by.at};
    // A false answer to Add is reported as the name being taken already.
    if (!store.ChangeUser(store::UserChange::Add, user,
                          {0, by.at, by.actor, by.client, "user-add",
                           name + " as " + std::string(RoleName(role))}))
        return "there is a user \"" + name + "\" already";
    return {};
}

std::string RemoveUser(store::StoreBackend& store, const std::string& name, const ChangeBy& by) {
    // A removal needs the name only; the other fields are left empty.
    if (!store.ChangeUser(store::UserChange::Remove, {name, {}, {}, {}, {}},
                          {0, by.at, by.actor, by.client, "user-remove", name}))
        return NoSuchUser(name);
    return {};
}

std::string SetRole(store::StoreBackend& store, const std::string& name, Role role,
                    const ChangeBy& by) {
    std::optional<store::UserRow> user = store.FindUser(name);
    if (!user) return NoSuchUser(name);
    const std::string was = user->role;
    user->role = RoleName(role);
    user->changed = by.at;
    if (!store.ChangeUser(store::UserChange::Update, *user,
                          {0, by.at, by.actor, by.client, "user-role",
                           name + " from " + was + " to " + user->role}))
        return NoSuchUser(name);
    return {};
}

std::string SetPassword(store::StoreBackend& store, const std::string& name,
                        const std::string& password, const ChangeBy& by) {
    // The password is checked before the lookup, so a bad password is refused even for an unknown
    // name.
    if (std::string why = WhyPasswordRefused(password); !why.empty()) return why;
    std::optional<store::UserRow> user = store.FindUser(name);
    if (!user) return NoSuchUser(name);
    // Each call makes a new salted hash, even for the same password.
    user->passwordHash = HashPassword(password);
    user->changed = by.at;
    if (!store.ChangeUser(store::UserChange::Update, *user,
                          {0, by.at, by.actor, by.client, "user-password", name}))
        return NoSuchUser(name);
    return {};
}

}  // namespace kelo::web
