// Every page of the web console, in the order of the navigation bar. A new
// page adds its line here.

#include "web/WebApp.h"
#include "web/pages/HoursPage.h"

namespace kelo::web {

void AddPages(WebApp& app) {
    AddHoursPage(app);
}

}  // namespace kelo::web
