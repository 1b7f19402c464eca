#pragma once
// The console's users as kelo user and the Users page change them: names
// checked, passwords hashed, each change with its audit entry in one
// transaction.

#include <optional>
#include <string>

#include "store/StoreBackend.h"
#include "web/Role.h"

namespace kelo::web {

// Why a user name will not do ("" when it will): 1 to 64 letters, digits
// and . _ - @, not starting with '-'.
std::string WhyUserNameRefused(const std::string& name);

// Who makes a change, when, and from where (an address; "" from the shell).
struct ChangeBy {
    std::string actor;
    std::string at;
    std::string client;
};

// Each returns why it was refused, or "" when done. The password is checked
// (WhyPasswordRefused) and hashed here.
std::string AddUser(store::StoreBackend& store, const std::string& name, Role role,
                    const std::string& password, const ChangeBy& by);
std::string RemoveUser(store::StoreBackend& store, const std::string& name, const ChangeBy& by);
std::string SetRole(store::StoreBackend& store, const std::string& name, Role role,
                    const ChangeBy& by);
std::string SetPassword(store::StoreBackend& store, const std::string& name,
                        const std::string& password, const ChangeBy& by);

}  // namespace kelo::web
