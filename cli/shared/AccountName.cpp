/*
 * Gives the account name of the running user, or "uid N" when unnamed.
 */
#include "shared/AccountName.h"

#include <pwd.h>
#include <unistd.h>

namespace kelo::cli {

std::string AccountName() {
    if (const passwd* user = getpwuid(getuid())) return user->pw_name;
    return "uid " + std::to_string(getuid());
}

}  // namespace kelo::cli
