#pragma once
// The Users page, for administrators: the users and their roles, a form to
// add one, and per user forms to change the role or remove them; below, the
// latest entries of the audit record. An administrator cannot remove
// themselves or change their own role here (so one is always left);
// kelo user can.

#include "web/WebApp.h"

namespace kelo::web {

void AddUsersPage(WebApp& app);

}  // namespace kelo::web
