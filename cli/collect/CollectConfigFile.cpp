/*
 * Parses the collector's TOML configuration into a ConfigFile: the collect settings (time zone,
 * store, metrics file, parallelism, schedule, policy, push, lines), the [serve] table and the
 * attendance settings. ReadConfigFile reads the file, up to kLargestConfig, and ParseConfigFile
 * walks the top table with a Reader. Each error becomes a ConfigError of the form "source: line N:
 * what". Every table refuses keys it does not know. Terminal names must be unique in the whole
 * file, and terminal numbers unique on each line; sets shared across the ReadLine calls enforce
 * both.
 */
#include "collect/CollectConfigFile.h"

#include <sys/stat.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "collect/AttendanceSettingsReader.h"
#include "collect/PushConfigFile.h"
#include "collector/CollectConfig.h"
#include "link/LineLock.h"
#include "link/LineSettings.h"
#include "shared/LineNames.h"
#include "shared/OutputFile.h"

namespace kelo::cli {

using namespace kelo::collector;

namespace {

// Far more than a site of a hundred lines of 32 terminals needs.
constexpr size_t kLargestConfig = 1024 * 1024;

// Whether `name` is a zone of the system's zone database ("Europe/Berlin",
// "UTC"): a name made of its letters, with no way out of the database's
// folder, of a compiled zone file there.
bool InZoneDatabase(const std::string& name) {
    // Absolute names and trailing slashes are refused. Each part between slashes must be
    // non-empty, not "." or "..", and made only of letters, digits, '_', '-' or '+'. So
    // "Europe/Berlin" passes, but "../x" and "a//b" fail.
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    size_t start = 0;
    // After the last part, start becomes size + 1, which ends the loop; a name with a trailing
    // slash was already refused above.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '+')
                return false;
        start = end + 1;
    }
    // TZDIR, when it is set and not empty, replaces the default folder.
    const char* folder = std::getenv("TZDIR");
    const std::string path =
        std::string(folder && *folder ? folder : "/usr/share/zoneinfo") + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char magic[4] = {};
    std::ifstream file(path, std::ios::binary);
    // The name must be a regular file that begins with the four-byte "TZif" magic of compiled zone
    // files, so folders and other files are refused.
    return file.read(magic, sizeof magic) && std::string(magic, 4) == "TZif";
}

// Holds the source name for messages. Take leaves its target untouched when the key is missing, so
// the caller's default stands, and fails on a value of the wrong type.
class Reader {
  public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void Fail(const toml::node& at, const std::string& what) const {
        throw collector::ConfigError(source_ + ": line " + std::to_string(at.source().begin.line) +
                                     ": " + what);
    }

    void OnlyKeys(const toml::table& table, std::set<std::string> known) const {
        for (const auto& [key, value] : table)
            if (!known.count(std::string(key.str())))
                Fail(value, "unknown setting \"" + std::string(key.str()) + "\"");
    }

    template <typename T>
    void Take(const toml::table& table, const char* key, T& into) const {
        const toml::node* node = table.get(key);
        if (!node) return;
        auto value = node->value<T>();
        if (!value) Fail(*node, std::string(key) + ": wrong type");
        into = *value;
    }

    // Reads into an int64 so that values beyond int still reach the range check before the cast.
    int TakeInt(const toml::table& table, const char* key, int low, int high, int fallback) const {
        int64_t value = fallback;
        Take(table, key, value);
        if (value < low || value > high)
            Fail(*table.get(key), std::string(key) + " must be " + std::to_string(low) + " to " +
                                      std::to_string(high));
        return static_cast<int>(value);
    }

    const toml::table& Table(const toml::node& node, const char* what) const {
        const toml::table* t = node.as_table();
        if (!t) Fail(node, std::string(what) + " must be a table");
        return *t;
    }

  private:
    std::string source_;
};

// Where each terminal was given first: the line (as its lock names it, so
// that two spellings of one device or server are one line) and the number,
// to the device as that line spelt it.
using TerminalAddresses = std::map<std::pair<std::string, int>, std::string>;

// Each line needs a device. The baud is first taken within the smallest to largest of
// kTerminalSpeeds (9600 by default) and must then be one of them. The parity is replaced by
// ParityName's spelling, the same one --parity gives.
CollectLine ReadLine(const Reader& r, const toml::table& table, std::set<std::string>& names,
                     TerminalAddresses& addresses) {
    r.OnlyKeys(table, {"device", "baud", "parity", "terminal"});
    CollectLine line;
    r.Take(table, "device", line.device);
    if (line.device.empty()) r.Fail(table, "a line needs its device");
    line.baud = r.TakeInt(table, "baud", kTerminalSpeeds.front(), kTerminalSpeeds.back(), 9600);
    if (!IsTerminalSpeed(line.baud)) r.Fail(*table.get("baud"), "baud must be " + SpeedsText());
    r.Take(table, "parity", line.parity);
    // In any case, as --parity takes it.
    const auto parity = ParityName(line.parity);
    if (!parity) r.Fail(*table.get("parity"), "parity must be " + ParitiesText());
    line.parity = *parity;
    // A line's terminals come as [[line.terminal]] tables, and a line needs at least one.
    const toml::array* terminals = table["terminal"].as_array();
    if (!terminals || terminals->empty()) r.Fail(table, "a line needs at least one terminal");
    for (const toml::node& node : *terminals) {
        const toml::table& t = r.Table(node, "terminal");
        r.OnlyKeys(t, {"number", "name"});
        CollectTerminalEntry entry;
        if (!t.get("number")) r.Fail(t, "a terminal needs its number");
        // The number must be given, from 0 to 31. The name defaults to DefaultTerminalName(number)
        // and may be overridden, but not with empty text.
        entry.number = r.TakeInt(t, "number", 0, 31, 0);
        entry.name = DefaultTerminalName(entry.number);
        r.Take(t, "name", entry.name);
        if (entry.name.empty()) r.Fail(t, "a terminal's name cannot be empty");
        // names is shared by all lines, so a name used on two lines is refused.
        if (!names.insert(entry.name).second)
            r.Fail(t, "the name \"" + entry.name + "\" is given twice");
        // Keyed by LineLock::KeyFor(device), so two spellings of one device collide. The message
        // then names the spelling that came first.
        const auto [first, added] =
            addresses.insert({{LineLock::KeyFor(line.device), entry.number}, line.device});
        if (!added)
            r.Fail(t, "terminal " + std::to_string(entry.number) + " is given twice on " +
                          line.device +
                          (first->second == line.device ? std::string()
                                                        : " (the line of " + first->second + ")"));
        line.terminals.push_back(std::move(entry));
    }
    return line;
}

// At most one of every and at; with neither, the CollectSchedule defaults stay. The times of at
// are sorted ascending, and duplicates are kept.
CollectSchedule ReadSchedule(const Reader& r, const toml::table& table) {
    r.OnlyKeys(table, {"every", "at"});
    CollectSchedule schedule;
    if (table.get("every") && table.get("at")) r.Fail(table, "give either every or at, not both");
    if (const toml::node* every = table.get("every")) {
        std::string text;
        r.Take(table, "every", text);
        auto seconds = ParseDuration(text);
        if (!seconds)
            r.Fail(*every,
                   "every: \"" + text + "\" is not a duration like \"15m\" from 1s to 366d");
        schedule.everySeconds = *seconds;
    }
    if (const toml::node* at = table.get("at")) {
        const toml::array* times = at->as_array();
        if (!times || times->empty()) r.Fail(*at, "at must be a list of times \"hh:mm\"");
        for (const toml::node& t : *times) {
            auto seconds = ParseTimeOfDay(t.value<std::string>().value_or(""));
            if (!seconds) r.Fail(t, "at: each time must be \"hh:mm\"");
            schedule.timesOfDay.push_back(*seconds);
        }
        std::sort(schedule.timesOfDay.begin(), schedule.timesOfDay.end());
    }
    return schedule;
}

}  // namespace

// TOML syntax errors are turned into the same "source: line N" ConfigError as the checks below.
ConfigFile ParseConfigFile(const std::string& text, const std::string& source) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        throw collector::ConfigError(source + ": line " + std::to_string(e.source().begin.line) +
                                     ": " + std::string(e.description()));
    }
    Reader r(source);
    r.OnlyKeys(root, {"time_zone", "store", "metrics_file", "max_parallel_lines", "schedule",
                      "policy", "line", "keys", "hours", "push", "serve"});
    ConfigFile file;
    CollectConfig& config = file.collect;
    r.Take(root, "time_zone", config.policy.timeZone);
    // Only a time_zone that was given is checked. A missing one stays empty here.
    if (root.get("time_zone") && !InZoneDatabase(config.policy.timeZone))
        r.Fail(*root.get("time_zone"), "time_zone: \"" + config.policy.timeZone +
                                           "\" is not a zone of the system's zone database, "
                                           "like \"Europe/Berlin\"");
    // store may be plain text (the location) or a table with location and replicated.
    if (const toml::node* node = root.get("store"); node && node->is_table()) {
        const toml::table& store = *node->as_table();
        r.OnlyKeys(store, {"location", "replicated"});
        r.Take(store, "location", config.store);
        r.Take(store, "replicated", config.storeReplicated);
    } else {
        r.Take(root, "store", config.store);
    }
    r.Take(root, "metrics_file", config.metricsFile);
    config.maxParallelLines = r.TakeInt(root, "max_parallel_lines", 1, 1024, kDefaultParallelLines);
    if (const toml::node* node = root.get("schedule"))
        config.schedule = ReadSchedule(r, r.Table(*node, "schedule"));
    if (const toml::node* node = root.get("policy")) {
        const toml::table& policy = r.Table(*node, "policy");
        r.OnlyKeys(policy, {"erase", "max_drift", "retries"});
        r.Take(policy, "erase", config.policy.erase);
        // These defaults (60 s of drift, 3 retries) apply only when [policy] is present; without
        // it, CollectConfig's own values stay. max_drift may be up to 366 days in seconds.
        config.policy.maxDriftSeconds = r.TakeInt(policy, "max_drift", 0, 86400 * 366, 60);
        config.policy.retries = r.TakeInt(policy, "retries", 0, 100, 3);
    }
    config.push = ReadPushTables(root.get("push"), source);
    if (const toml::node* node = root.get("serve")) {
        const toml::table& serve = r.Table(*node, "serve");
        r.OnlyKeys(serve, {"listen", "tls_cert", "tls_key", "behind_proxy"});
        r.Take(serve, "listen", file.serve.listen);
        r.Take(serve, "tls_cert", file.serve.tlsCert);
        r.Take(serve, "tls_key", file.serve.tlsKey);
        r.Take(serve, "behind_proxy", file.serve.behindProxy);
    }
    const toml::node* lines = root.get("line");
    // line must be an array, which [[line]] tables make; a single [line] table is refused.
    if (lines && !lines->as_array()) r.Fail(*lines, "line must be given as [[line]] tables");
    std::set<std::string> names;
    TerminalAddresses addresses;
    if (lines)
        for (const toml::node& node : *lines->as_array())
            config.lines.push_back(ReadLine(r, r.Table(node, "line"), names, addresses));
    // The attendance settings are read last, and their key meanings are copied into the collect
    // config for the collector.
    file.attendance = ReadAttendanceSettings(root, source);
    config.keys = file.attendance.keys;
    return file;
}

CollectConfig ParseCollectConfig(const std::string& text, const std::string& source) {
    return ParseConfigFile(text, source).collect;
}

// A file that cannot be read is reported as a ConfigError too. The path is recorded only after the
// text has parsed.
ConfigFile ReadConfigFile(const std::string& path) {
    std::string text;
    try {
        text = ReadRegularFile(path, kLargestConfig);
    } catch (const FileError& e) {
        throw collector::ConfigError(e.what());
    }
    ConfigFile file = ParseConfigFile(text, path);
    file.collect.file = path;
    return file;
}

CollectConfig ReadCollectConfig(const std::string& path) {
    return ReadConfigFile(path).collect;
}

}  // namespace kelo::cli
