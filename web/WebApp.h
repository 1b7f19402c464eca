#pragma once
// The pages of the web console, as the pages register them (pages/Pages.cpp)
// and the server serves them (WebServer.h): each path with the least role
// that may use it. A POST's CSRF token and role are checked by the server
// before its handler runs.
//
// Added to what the pages were first promised: Routes(), for the server and
// the layout's navigation.

#include <string>
#include <vector>

#include "web/Page.h"
#include "web/Role.h"

namespace kelo::web {

class WebApp {
  public:
    enum class Method { Get, Post };
    struct Route {
        Method method = Method::Get;
        std::string path;
        std::string navTitle;  // "": not in the navigation bar
        Role least = Role::Viewer;
        PageHandler handler;
    };

    // A page in the navigation bar (shown to those whose role reaches `least`).
    void Page(std::string path, std::string navTitle, Role least, PageHandler get);
    // A page not in the navigation (a detail page, a CSV download).
    void Get(std::string path, Role least, PageHandler get);
    // A form's target: the frame refuses it without a valid CSRF token or
    // below `least` before the handler runs; the handler calls site.Audit for
    // what it changed.
    void Post(std::string path, Role least, PageHandler post);

    // In the order they were added.
    const std::vector<Route>& Routes() const { return routes_; }
    // The route for this method and exact path, or null.
    const Route* Find(Method method, const std::string& path) const;

  private:
    std::vector<Route> routes_;
};

// Every page of the console (pages/Pages.cpp).
void AddPages(WebApp& app);

}  // namespace kelo::web
