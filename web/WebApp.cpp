/*
 * Keeps the console's routes in a vector, in the order they were added. A second route with the
 * same method and path is refused, and Find scans the vector for an exact match.
 */
#include "web/WebApp.h"

#include <stdexcept>

namespace kelo::web {

namespace {

// A duplicate throws at registration. The same path may have one GET and one POST.
void Add(std::vector<WebApp::Route>& routes, WebApp::Route route) {
    for (const WebApp::Route& r : routes)
        if (r.method == route.method && r.path == route.path)
            throw std::logic_error("web console: " + route.path + " added twice");
    routes.push_back(std::move(route));
}

}  // namespace

void WebApp::Page(std::string path, std::string navTitle, Role least, PageHandler get) {
    Add(routes_, {Method::Get, std::move(path), std::move(navTitle), least, std::move(get)});
}

void WebApp::Get(std::string path, Role least, PageHandler get) {
    Add(routes_, {Method::Get, std::move(path), {}, least, std::move(get)});
}

void WebApp::Post(std::string path, Role least, PageHandler post) {
    Add(routes_, {Method::Post, std::move(path), {}, least, std::move(post)});
}

// The path must match exactly: "/users/" is not "/users". The pointer stays valid only until
// routes_ grows again.
const WebApp::Route* WebApp::Find(Method method, const std::string& path) const {
    for (const Route& r : routes_)
        if (r.method == method && r.path == path) return &r;
    return nullptr;
}

}  // namespace kelo::web
