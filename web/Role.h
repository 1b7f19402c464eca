#pragma once
// Who may do what in the web console. Each role may do what the ones before
// it may: a viewer reads, a clerk also reviews, imports and retries, an
// administrator also manages the users.

#include <optional>
#include <string_view>

namespace kelo::web {

enum class Role { Viewer, Clerk, Admin };

// "viewer", "clerk", "admin".
std::string_view RoleName(Role role);
// The role a name says; nothing for any other text.
std::optional<Role> ParseRole(std::string_view name);
// Whether `role` may do what `least` may.
bool Reaches(Role role, Role least);

}  // namespace kelo::web
