/*
 * Checks each kind of push settings and gathers every problem as a sentence instead of stopping at
 * the first. A Problems value carries the destination's name, so each message starts with it. The
 * shared checks for name, URL, secret source, batch and time-out add to that list, and each
 * SettingsProblems overload runs the checks its kind needs, with the PushSettings overload
 * dispatching on the variant.
 */
#include "delivery/Settings.h"

#include <memory>

#include "delivery/CurlHandles.h"

namespace kelo::delivery {

namespace {

constexpr auto kMaxTimeout = std::chrono::minutes(10);

struct Problems {
    std::string name;
    std::vector<std::string> list;

    void Add(const std::string& text) { list.push_back("push \"" + name + "\": " + text); }
};

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

void CheckName(Problems& problems) {
    const std::string& name = problems.name;
    // An empty name gets its own message, since the usual prefix would show an empty name.
    if (name.empty()) {
        problems.list.push_back("push: every destination needs a name");
        return;
    }
    // A name may have up to 64 characters that pass IsNameCharacter and may not start with '-' or
    // '.': "site-1" passes, while ".hidden" and "a/b" do not.
    bool plain = name.size() <= 64 && name.front() != '-' && name.front() != '.';
    for (char c : name) plain = plain && IsNameCharacter(c);
    if (!plain)
        problems.Add(
            "the name may have letters, digits, '-', '_' and '.' only, at most 64, and "
            "may not start with '-' or '.'");
}

void CheckUrl(Problems& problems, const std::string& url, const char* field) {
    const std::string named = std::string(field) + " ";
    if (url.empty()) {
        problems.Add(named + "is missing");
        return;
    }
    InitCurl();
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        problems.Add(named + "is not a URL (https://host/path)");
        return;
    }
    CurlText scheme, user, password, fragment;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0);
    if (scheme.text == nullptr || std::string(scheme.text) != "https")
        problems.Add(named + "must start with https:// (deliveries always go over TLS)");
    // curl_url_get returns CURLUE_OK only when the part is present, so success here means the URL
    // carries it.
    if (curl_url_get(parsed.get(), CURLUPART_USER, &user.text, 0) == CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_PASSWORD, &password.text, 0) == CURLUE_OK)
        problems.Add(named + "may not carry a user or password; secrets come from files");
    if (curl_url_get(parsed.get(), CURLUPART_FRAGMENT, &fragment.text, 0) == CURLUE_OK)
        problems.Add(named + "may not have a #fragment");
}

void CheckBatch(Problems& problems, std::size_t batch) {
    // The size_t batch cannot be negative, so only 0 and anything over kMaxBatch (10000) are
    // refused.
    if (batch < 1 || batch > kMaxBatch)
        problems.Add("batch must be 1 to " + std::to_string(kMaxBatch) + ", not " +
                     std::to_string(batch));
}

void CheckTimeout(Problems& problems, std::chrono::milliseconds timeout) {
    // Both ends are checked: 0 ms fails, 600000 ms (10 minutes) passes and 600001 ms fails.
    if (timeout <= std::chrono::milliseconds(0) || timeout > kMaxTimeout)
        problems.Add("timeout must be more than 0 and at most 10 minutes");
}

void CheckSecretSource(Problems& problems, const std::string& source, const char* field) {
    if (source.empty())
        problems.Add(std::string(field) +
                     " is missing (a file's path, or a systemd credential's name)");
}

bool IsIdentifier(std::string_view text) {
    // An identifier is a non-empty run of ASCII letters, digits and '_' that does not start with a
    // digit: "employee_1" passes and "1st" fails.
    if (text.empty() || (text.front() >= '0' && text.front() <= '9')) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

bool IsDottedPath(std::string_view text) {
    if (text.empty()) return false;
    // Each dot-separated part must be an identifier. The last substr runs to the end because dot
    // is npos, so "a.b" passes while "a..b", ".a" and "a." fail on an empty part.
    for (size_t start = 0;;) {
        const size_t dot = text.find('.', start);
        if (!IsIdentifier(text.substr(start, dot - start))) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

std::vector<std::string> SettingsProblems(const WebhookSettings& settings) {
    Problems problems{settings.name, {}};
    CheckName(problems);
    CheckUrl(problems, settings.url, "url");
    CheckSecretSource(problems, settings.secretFile, "secret_file");
    CheckBatch(problems, settings.batch);
    CheckTimeout(problems, settings.timeout);
    return problems.list;
}

std::vector<std::string> SettingsProblems(const ErpnextSettings& settings) {
    Problems problems{settings.name, {}};
    CheckName(problems);
    CheckUrl(problems, settings.url, "url");
    // CheckUrl accepts a query, so the site URL is checked for '?' separately.
    if (settings.url.find('?') != std::string::npos)
        problems.Add("url is the site's address, without a query");
    if (!IsDottedPath(settings.method))
        problems.Add(
            "method must be a dotted module path such as "
            "hrms.hr.doctype.employee_checkin.employee_checkin."
            "add_log_based_on_employee_field");
    CheckSecretSource(problems, settings.tokenFile, "token_file");
    // An empty field name is allowed and leaves the lookup to the method's default.
    if (!settings.employeeFieldname.empty() && !IsIdentifier(settings.employeeFieldname))
        problems.Add("employee_fieldname must be a field name (letters, digits, '_')");
    CheckBatch(problems, settings.batch);
    CheckTimeout(problems, settings.timeout);
    return problems.list;
}

std::vector<std::string> SettingsProblems(const FolderSettings& settings) {
    Problems problems{settings.name, {}};
    CheckName(problems);
    if (settings.folder.empty() || settings.folder.front() != '/')
        problems.Add("folder must be an absolute path");
    // An empty prefix fails here, since the loop alone would leave it true.
    bool plainPrefix = !settings.prefix.empty() && settings.prefix.size() <= 32 &&
                       settings.prefix.front() != '.' && settings.prefix.front() != '-';
    for (char c : settings.prefix) plainPrefix = plainPrefix && IsNameCharacter(c);
    if (!plainPrefix)
        problems.Add(
            "prefix must be 1 to 32 letters, digits, '-', '_' or '.', not starting "
            "with '.' or '-'");
    // Folder settings have no time-out, so only the batch is checked besides name, folder and
    // prefix.
    CheckBatch(problems, settings.batch);
    return problems.list;
}

std::vector<std::string> SettingsProblems(const PushSettings& settings) {
    // The generic lambda calls the overload for whichever kind the variant holds.
    return std::visit([](const auto& kind) { return SettingsProblems(kind); }, settings);
}

}  // namespace kelo::delivery
