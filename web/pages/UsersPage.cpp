/*
 * Builds the administrators' Users page and its three form handlers. UsersList lists the stored
 * users, adds a form for a new user and shows the latest audit entries. Each row for another user
 * has forms that post to the role and remove handlers. Add, Remove and ChangeRole read the form
 * fields, answer 400 for a role that does not parse, and otherwise redirect back to /users with a
 * notice built by Back. AddUsersPage registers all four routes, each requiring the Admin role.
 */
#include "web/pages/UsersPage.h"

#include "web/Html.h"
#include "web/Users.h"

namespace kelo::web {

namespace {

// This one constant sets both how many audit entries are fetched and the count named in the
// heading, so the two always agree.
constexpr int kAuditShown = 50;

// Emits the roles in the fixed order viewer, clerk, admin and marks the one whose name equals
// selected. If no name matches, none is marked.
std::string RoleOptions(const std::string& selected) {
    std::string html;
    for (Role role : {Role::Viewer, Role::Clerk, Role::Admin}) {
        const std::string name(RoleName(role));
        html += "<option value=\"" + name + "\"" + (name == selected ? " selected" : "") + ">" +
                name + "</option>";
    }
    return html;
}

// The escaped name is used in the data attribute, the header cell and the hidden fields. The check
// against visitor.user compares the raw name, so the visitor's own row gets the text "you" instead
// of forms.
std::string UserRow(const store::UserRow& u, const Visitor& visitor) {
    const std::string name = Escape(u.name);
    std::string html = "<tr data-user=\"" + name + "\"><th scope=\"row\">" + name + "</th><td>" +
                       Escape(u.role) + "</td><td>" + TimeText(u.created) + "</td><td>" +
                       TimeText(u.changed) + "</td><td>";
    if (u.name == visitor.user) return html + "you</td></tr>";
    html += "<form method=\"post\" action=\"/users/role\" class=\"inline\">" + CsrfField(visitor) +
            "<input type=\"hidden\" name=\"name\" value=\"" + name +
            "\"><label>Role <select name=\"role\">" + RoleOptions(u.role) +
            "</select></label> <button type=\"submit\">Change role</button></form> "
            "<form method=\"post\" action=\"/users/remove\" class=\"inline\">" +
            CsrfField(visitor) + "<input type=\"hidden\" name=\"name\" value=\"" + name +
            "\"><button type=\"submit\" class=\"danger\">Remove</button></form>";
    return html + "</td></tr>";
}

PageAnswer UsersList(const PageRequest& request) {
    store::StoreBackend& store = request.site.Store();
    PageAnswer answer;
    answer.title = "Users";
    std::string& html = answer.html;
    html =
        "<table id=\"users\"><thead><tr><th>Name</th><th>Role</th><th>Added</th>"
        "<th>Changed</th><th>Change</th></tr></thead><tbody>";
    for (const store::UserRow& u : store.Users()) html += UserRow(u, request.visitor);
    html += "</tbody></table>";
    html +=
        "<h2>Add a user</h2><form method=\"post\" action=\"/users/add\" class=\"stacked\" "
        "id=\"add-user\">" +
        CsrfField(request.visitor) +
        "<label for=\"new-name\">User name</label><input type=\"text\" id=\"new-name\" "
        "name=\"name\" required maxlength=\"64\" autocomplete=\"off\">"
        "<label for=\"new-role\">Role</label><select id=\"new-role\" name=\"role\">" +
        RoleOptions("viewer") +
        "</select><label for=\"new-password\">Password (at least 10 characters)</label>"
        "<input type=\"password\" id=\"new-password\" name=\"password\" required "
        "minlength=\"10\" autocomplete=\"new-password\"><button type=\"submit\">Add "
        "user</button></form>";
    html += "<h2>Audit record</h2><p>The latest " + std::to_string(kAuditShown) +
            " changes, logins and failed logins.</p><table id=\"audit\"><thead><tr><th>When</th>"
            "<th>Who</th><th>From</th><th>What</th><th>Detail</th></tr></thead><tbody>";
    for (const store::AuditEntry& a : store.RecentAudit(kAuditShown))
        html += "<tr><td>" + TimeText(a.at) + "</td><td>" + Escape(a.actor) + "</td><td>" +
                Escape(a.client) + "</td><td>" + Escape(a.action) + "</td><td>" + Escape(a.detail) +
                "</td></tr>";
    html += "</tbody></table>";
    return answer;
}

// Says who made the change, when, and from which client; each store call below receives it for the
// audit record.
ChangeBy By(const PageRequest& request) {
    return {request.visitor.user, request.site.Now(), request.site.Client()};
}

// After a change: back to the list, saying what was done or why not.
PageAnswer Back(const std::string& refused, const std::string& done) {
    PageAnswer answer;
    answer.redirect = "/users";
    // An empty refused string means success. For example, refused "no such user" gives the notice
    // "Not done: no such user."
    answer.notice = refused.empty() ? done : "Not done: " + refused + ".";
    return answer;
}

std::string Field(const PageRequest& request, const char* name) {
    return request.http.get_param_value(name);
}

PageAnswer Add(const PageRequest& request) {
    const std::string name = Field(request, "name");
    const std::optional<Role> role = ParseRole(Field(request, "role"));
    // The role is checked before the store is touched. An unknown role is a malformed request, so
    // it gets a 400 instead of a notice.
    if (!role) return PageAnswer::Refused(400, "The role is viewer, clerk or admin.");
    // Add has no self check: whatever string AddUser returns decides whether the notice reports
    // success or refusal.
    return Back(AddUser(request.site.Store(), name, *role, Field(request, "password"), By(request)),
                "Added " + name + " as " + std::string(RoleName(*role)) + ".");
}

std::string WhySelf(const PageRequest& request, const std::string& name) {
    return name == request.visitor.user
               ? "you cannot change or remove your own account here (kelo user can)"
               : "";
}

PageAnswer Remove(const PageRequest& request) {
    const std::string name = Field(request, "name");
    std::string refused = WhySelf(request, name);
    // RemoveUser runs only when the self check passed, so the visitor's own account is never
    // removed through this form.
    if (refused.empty()) refused = RemoveUser(request.site.Store(), name, By(request));
    return Back(refused, "Removed " + name + ".");
}

PageAnswer ChangeRole(const PageRequest& request) {
    const std::string name = Field(request, "name");
    const std::optional<Role> role = ParseRole(Field(request, "role"));
    if (!role) return PageAnswer::Refused(400, "The role is viewer, clerk or admin.");
    std::string refused = WhySelf(request, name);
    // As in Remove, SetRole is skipped for the visitor's own account, so an administrator cannot
    // demote themselves here.
    if (refused.empty()) refused = SetRole(request.site.Store(), name, *role, By(request));
    return Back(refused, name + " is now " + std::string(RoleName(*role)) + ".");
}

}  // namespace

void AddUsersPage(WebApp& app) {
    app.Page("/users", "Users", Role::Admin, UsersList);
    app.Post("/users/add", Role::Admin, Add);
    app.Post("/users/remove", Role::Admin, Remove);
    app.Post("/users/role", Role::Admin, ChangeRole);
}

}  // namespace kelo::web
