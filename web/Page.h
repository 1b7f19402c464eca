#pragma once
// What a page of the web console is given and what it answers. A page is a
// function of the request: it reads the store through the site, writes its
// own HTML (the frame wraps it in the common layout), and after a change
// redirects to a page to look at. The frame has checked who is asking, their
// role and, for a form, its CSRF token before a page runs.
//
// Added to what the pages were first promised: Site::Now (the site's local
// time, so a test controls it), Site::Client, and PageAnswer::Refused (a 4xx
// with a message in the layout).

#include <httplib.h>

#include <functional>
#include <string>
#include <string_view>

#include "collect/CollectConfigFile.h"
#include "store/StoreBackend.h"
#include "web/Role.h"

namespace kelo::web {

// Who is asking: a logged-in user (pages never see anyone else).
struct Visitor {
    std::string user;
    Role role = Role::Viewer;
    std::string csrfToken;  // the session's token, for the forms a page writes
};

// The site the server serves: the store and the configuration file.
class Site {
  public:
    virtual ~Site() = default;
    // A store connection for this request: read-only for a GET, read-write for
    // a POST. Opened on first use; raises store::StoreError.
    virtual store::StoreBackend& Store() = 0;
    virtual const cli::ConfigFile& Config() const = 0;
    // Records a change with who made it and when (the audit record in the
    // store).
    virtual void Audit(std::string_view action, std::string_view detail) = 0;
    // The computer's local time now, "yyyy-mm-ddThh:mm:ss" (in the
    // configuration's time zone when it names one).
    virtual std::string Now() const = 0;
    // The address the request came from (for the audit record); "" unknown.
    virtual std::string Client() const { return {}; }
};

struct PageRequest {
    const Visitor& visitor;
    const httplib::Request& http;  // path, query and form fields (http.get_param_value ...)
    Site& site;
};

// What a page answers: a page of HTML wrapped in the common layout, a
// redirect (after every successful POST: 303 to a GET page), or a download.
struct PageAnswer {
    int status = 200;
    std::string title;        // the page's title (layout: <title> and <h1>)
    std::string html;         // the page's own HTML (inside <main>)
    std::string redirect;     // non-empty: 303 See Other to this path
    std::string notice;       // shown once on the page redirected to (a flash message)
    std::string contentType;  // non-empty: a download of `body` with this type ...
    std::string filename;     // ... as this file (Content-Disposition: attachment)
    std::string body;

    // A refusal in the layout: `status` (400, 403, 404 ...) with `why` as its
    // text.
    static PageAnswer Refused(int status, std::string_view why);
};

using PageHandler = std::function<PageAnswer(const PageRequest&)>;

// The field every form carries: <input type="hidden" name="csrf" value="...">.
std::string CsrfField(const Visitor& visitor);

}  // namespace kelo::web
