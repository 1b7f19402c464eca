#include "store/PgReplication.h"

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "store/PgStatements.h"

namespace kelo::store {

namespace {

// A synchronous standby confirms a commit within milliseconds; the check may
// see it a moment behind the server's flushed WAL, which other sessions move
// on too.
constexpr int kCatchUpMs = 1000;
constexpr int kCatchUpPollMs = 20;

}  // namespace

PgNode ReadNode(PgConnection& db) {
    PgResult r = db.Run(pg::kReadNode);
    PgNode node;
    node.standby = r.Bool(0, 0);
    if (!node.standby)
        node.timeline = static_cast<uint32_t>(std::stoul(r.Text(0, 1).substr(0, 8), nullptr, 16));
    node.systemId = r.Text(0, 2);
    node.replayed = r.Text(0, 3);
    return node;
}

int StandbysToConfirm(const std::string& names) {
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < names.size() && std::isspace(static_cast<unsigned char>(names[at]))) ++at;
    };
    skipSpace();
    if (at == names.size()) return 0;
    // The method word, when there is one.
    for (const char* method : {"any", "first"}) {
        const std::string word(method);
        if (names.size() >= at + word.size() + 1) {
            std::string head = names.substr(at, word.size());
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (head == word && std::isspace(static_cast<unsigned char>(names[at + word.size()]))) {
                at += word.size();
                skipSpace();
            }
        }
    }
    size_t digits = at;
    while (digits < names.size() && std::isdigit(static_cast<unsigned char>(names[digits])))
        ++digits;
    if (digits == at) return 1;  // a plain list: the first of them
    size_t after = digits;
    while (after < names.size() && std::isspace(static_cast<unsigned char>(names[after]))) ++after;
    if (after == names.size() || names[after] != '(') return 1;  // a standby named by digits
    return std::stoi(names.substr(at, digits - at));
}

std::string NotConfirmedByStandbys(PgConnection& db) {
    PgParam lsn;  // the first time, what the server had flushed right after the commit
    for (int waited = 0;; waited += kCatchUpPollMs) {
        PgResult r = db.Run(pg::kStandbysConfirmed, {lsn});
        const int needed = StandbysToConfirm(r.Text(0, 0));
        if (needed == 0) return "replication is not synchronous";
        const int64_t confirmed = r.Int(0, 2);
        if (confirmed >= needed) return "";
        if (r.Int(0, 3) > 0)
            return "the replication state cannot be read (the store's role needs "
                   "pg_read_all_stats)";
        if (waited >= kCatchUpMs)
            return "replication is not synchronous: " + std::to_string(confirmed) + " of the " +
                   std::to_string(needed) + " synchronous standbys the server asks for (" +
                   r.Text(0, 0) + ") confirmed the commit";
        lsn = r.Text(0, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(kCatchUpPollMs));
    }
}

uint32_t NoteTimeline(const std::string& systemId, uint32_t timeline) {
    static std::mutex mutex;
    static std::map<std::string, uint32_t> highest;
    std::lock_guard<std::mutex> lock(mutex);
    uint32_t& seen = highest[systemId];
    if (timeline > seen) seen = timeline;
    return seen;
}

}  // namespace kelo::store
