#pragma once
// The login form: user name, password and the form's CSRF token (from the
// login cookie), and what to say above it.

#include <string>

#include "web/Page.h"

namespace kelo::web {

struct LoginForm {
    std::string csrfToken;
    std::string next;      // the page asked for, to go to after the login
    std::string user;      // the name tried last, filled in again
    std::string message;   // why the last attempt failed, or why one is asked for
    bool noUsers = false;  // the store has no user yet: say how to add the first
};

PageAnswer LoginPage(const LoginForm& form);

}  // namespace kelo::web
