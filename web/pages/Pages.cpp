// Every page of the web console, in the order of the navigation bar. A new
// page adds its line here.

#include "web/WebApp.h"
#include "web/pages/HoursPage.h"
#include "web/pages/PeoplePage.h"
#include "web/pages/ReviewPage.h"

namespace kelo::web {

void AddPages(WebApp& app) {
    AddHoursPage(app);
    AddReviewPage(app);
    AddPeoplePage(app);
}

}  // namespace kelo::web
