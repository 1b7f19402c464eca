// Every page of the web console, in the order of the navigation bar. A new
// page adds its line here.

#include "web/WebApp.h"

namespace kelo::web {

void AddPages(WebApp& app) {
    (void)app;
}

}  // namespace kelo::web
