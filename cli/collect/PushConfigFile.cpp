/*
 * Reads the [[push]] array of the collector's configuration into PushTarget values, failing with
 * collector::ConfigError on the first problem found. ReadPushTables walks the array and wraps each
 * table in a Table helper, which reads typed keys and names the file and line in every error.
 * ReadTarget then picks the settings type from "kind", refuses keys that kind does not take, and
 * fills the fields. It finishes with delivery::SettingsProblems. A set of the names seen refuses a
 * second target with the same name, so every name in the returned vector is distinct.
 */
#include "collect/PushConfigFile.h"

#include <set>

#include "collector/CollectConfig.h"
#include "collector/CollectSchedule.h"

namespace kelo::cli {

using collector::PushTarget;

namespace {

// Holds references to the table and the source text, so it must not outlive either; in
// ReadPushTables each Table lives only within one loop pass, while both are alive.
class Table {
  public:
    Table(const toml::table& table, const std::string& source) : t_(table), source_(source) {}

    // The line reported is where the offending node begins, so a bad value points at its own line
    // rather than at the [[push]] header.
    [[noreturn]] void Fail(const toml::node& at, const std::string& what) const {
        throw collector::ConfigError(source_ + ": line " + std::to_string(at.source().begin.line) +
                                     ": " + what);
    }
    // Without a node, the error points at the line of the table itself.
    [[noreturn]] void Fail(const std::string& what) const { Fail(t_, what); }

    // Every key of the table is checked, and the first unknown one fails at its own line; it runs
    // before any value is read, so a misspelt key is reported ahead of a wrongly typed one.
    void OnlyKeys(const std::set<std::string>& known) const {
        for (const auto& [key, value] : t_)
            if (!known.count(std::string(key.str())))
                Fail(value, "push: unknown setting \"" + std::string(key.str()) + "\"");
    }

    // An absent key leaves `into` untouched, so the caller's default stands (match starts as
    // "card"). A key that is present but not a string, such as a number, fails.
    void Text(const char* key, std::string& into) const {
        if (const toml::node* node = t_.get(key)) {
            auto value = node->value<std::string>();
            if (!value) Fail(*node, std::string(key) + " must be a text");
            into = *value;
        }
    }

    // Accepts only integers from 1 to kMaxBatch inclusive; 0, a negative number, or a non-integer
    // fails. The range is checked before the cast, so a negative value cannot wrap into a huge
    // size_t.
    void Count(const char* key, std::size_t& into) const {
        if (const toml::node* node = t_.get(key)) {
            auto value = node->value<int64_t>();
            if (!value || *value < 1 || *value > static_cast<int64_t>(delivery::kMaxBatch))
                Fail(*node,
                     std::string(key) + " must be 1 to " + std::to_string(delivery::kMaxBatch));
            into = static_cast<std::size_t>(*value);
        }
    }

    // A value that is not a string becomes "" through value_or and is left to ParseDuration to
    // reject. The result is taken as seconds, so the limit of 600 is the "10m" of the message.
    void Duration(const char* key, std::chrono::milliseconds& into) const {
        if (const toml::node* node = t_.get(key)) {
            auto seconds = collector::ParseDuration(node->value<std::string>().value_or(""));
            if (!seconds || *seconds > 600)
                Fail(*node, std::string(key) + " must be a duration like \"30s\", at most 10m");
            into = std::chrono::seconds(*seconds);
        }
    }

    const toml::table& Get() const { return t_; }

  private:
    const toml::table& t_;
    const std::string& source_;
};

// Keys that every kind accepts; With adds them to each kind's own list.
const std::set<std::string> kCommonKeys = {"name", "kind"};

std::set<std::string> With(std::set<std::string> keys) {
    keys.insert(kCommonKeys.begin(), kCommonKeys.end());
    return keys;
}

// What the kinds that speak HTTPS share.
template <typename Settings>
void ReadHttps(const Table& t, Settings& s) {
    // Shared by webhook and erpnext only; folder reads its own name and batch and takes no url,
    // ca_file or timeout.
    t.Text("name", s.name);
    t.Text("url", s.url);
    t.Text("ca_file", s.caFile);
    t.Count("batch", s.batch);
    t.Duration("timeout", s.timeout);
}

// A missing or non-matching kind leaves `kind` empty or unknown and ends in the final else, which
// fails at the table's line.
PushTarget ReadTarget(const Table& t) {
    std::string kind;
    t.Text("kind", kind);
    PushTarget target;
    if (kind == "webhook") {
        t.OnlyKeys(With({"url", "secret_file", "ca_file", "batch", "timeout"}));
        delivery::WebhookSettings s;
        ReadHttps(t, s);
        t.Text("secret_file", s.secretFile);
        target.settings = s;
    } else if (kind == "erpnext") {
        t.OnlyKeys(With({"url", "token_file", "method", "match", "employee_field", "ca_file",
                         "batch", "timeout"}));
        delivery::ErpnextSettings s;
        ReadHttps(t, s);
        t.Text("token_file", s.tokenFile);
        t.Text("method", s.method);
        std::string match = "card";
        t.Text("match", match);
        // An invalid match can only come from a key that is present, so get("match") is not null
        // when Fail dereferences it.
        if (match != "card" && match != "employee")
            t.Fail(*t.Get().get("match"), "match must be \"card\" or \"employee\"");
        // "employee" selects EmployeeMatch::EmployeeNumber; "card", the default, selects Card.
        s.match = match == "card" ? delivery::EmployeeMatch::Card
                                  : delivery::EmployeeMatch::EmployeeNumber;
        t.Text("employee_field", s.employeeFieldname);
        target.settings = s;
    } else if (kind == "folder") {
        t.OnlyKeys(With({"path", "prefix", "batch"}));
        delivery::FolderSettings s;
        t.Text("name", s.name);
        t.Text("path", s.folder);
        t.Text("prefix", s.prefix);
        t.Count("batch", s.batch);
        target.settings = s;
    } else {
        t.Fail("push: kind must be \"webhook\", \"erpnext\" or \"folder\"");
    }
    // What can be checked without the files: the destination is made, and
    // its files read, when it is pushed to.
    const std::vector<std::string> problems = delivery::SettingsProblems(target.settings);
    // Only the first problem is reported, at the line of the [[push]] table.
    if (!problems.empty()) t.Fail(problems.front());
    return target;
}

}  // namespace

std::vector<PushTarget> ReadPushTables(const toml::node* push, const std::string& source) {
    std::vector<PushTarget> targets;
    // A file without [[push]] yields no targets.
    if (!push) return targets;
    const toml::array* tables = push->as_array();
    // `push = "x"` or `push = {…}` is not an array and is refused here.
    if (!tables)
        throw collector::ConfigError(source + ": line " +
                                     std::to_string(push->source().begin.line) +
                                     ": push must be given as [[push]] tables");
    std::set<std::string> names;
    for (const toml::node& node : *tables) {
        const toml::table* table = node.as_table();
        // An array of non-tables, such as `push = [1]`, is refused at the element's line.
        if (!table)
            throw collector::ConfigError(source + ": line " +
                                         std::to_string(node.source().begin.line) +
                                         ": push must be given as [[push]] tables");
        Table t(*table, source);
        PushTarget target = ReadTarget(t);
        // Names are compared exactly, so two names that differ only in case are both accepted.
        if (!names.insert(target.Name()).second)
            t.Fail("push: the name \"" + target.Name() + "\" is given twice");
        targets.push_back(std::move(target));
    }
    return targets;
}

}  // namespace kelo::cli
