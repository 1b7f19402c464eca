// Every page of the web console, in the order of the navigation bar. A new
// page adds its line here.

#include "web/WebApp.h"
#include "web/pages/NowPage.h"
#include "web/pages/TerminalsPage.h"
#include "web/pages/UsersPage.h"

namespace kelo::web {

void AddPages(WebApp& app) {
    AddTerminalsPage(app);
    AddNowPage(app);
    AddUsersPage(app);
}

}  // namespace kelo::web
