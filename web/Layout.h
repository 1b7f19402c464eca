#pragma once
// The common layout of every page: the head (title, the stylesheet), the
// navigation bar with the pages the visitor's role reaches, who is logged in
// with the logout form, the notice left by the last change, and the page's
// own HTML in <main>.

#include <string>

#include "web/Page.h"
#include "web/WebApp.h"

namespace kelo::web {

// `visitor` null: nobody is logged in (the login page, a refusal before it).
std::string Layout(const WebApp& app, const Visitor* visitor, const std::string& path,
                   const PageAnswer& answer, const std::string& notice);

}  // namespace kelo::web
