/*
 * Maps roles to their names and back, and ranks them in the order of the enum: Viewer, then Clerk,
 * then Admin.
 */
#include "web/Role.h"

namespace kelo::web {

std::string_view RoleName(Role role) {
    switch (role) {
        case Role::Viewer:
            return "viewer";
        case Role::Clerk:
            return "clerk";
        case Role::Admin:
            return "admin";
    }
    // A value outside the enum gets the lowest role's name.
    return "viewer";
}

std::optional<Role> ParseRole(std::string_view name) {
    for (Role role : {Role::Viewer, Role::Clerk, Role::Admin})
        if (RoleName(role) == name) return role;
    return std::nullopt;
}

bool Reaches(Role role, Role least) {
    // For example, Reaches(Admin, Clerk) is true and Reaches(Viewer, Clerk) is false.
    return static_cast<int>(role) >= static_cast<int>(least);
}

}  // namespace kelo::web
