/*
 * Fills an SQLite file with a generated year of downloads, clockings, reviews, failure events and
 * one push cursor, and returns the counts written. WriteSiteYear first lets store::SqliteStore
 * write the people and terminals. It then opens its own connection and replays Site::Generate:
 * clockings are held per terminal and written when a 15-minute round comes due. Each round adds
 * one download row per terminal through the reusable Statement wrapper. An exception closes the
 * connection before the commit and is rethrown.
 */
#pragma once
// A year of the generated site (GeneratedSite.h) as the collector would have
// stored it in an SQLite store: every terminal collected every 15 minutes
// (most downloads bring nothing), each download erased after; one terminal
// failing for its last two days; a few possible repeats, some of them
// dropped on review; two push destinations, one a week behind and one never
// pushed to. Written straight through SQLite in one transaction (the
// collector's own ingest is measured by kelo-store-bench).

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "GeneratedSite.h"
#include "attendance/WallClock.h"
#include "store/SqliteStore.h"

namespace kelo::bench {

struct SiteStoreFigures {
    int64_t clockings = 0, downloads = 0;
};

// The destination a week behind, and the one never pushed to.
constexpr const char* kBehindDestination = "payroll";
constexpr const char* kNeverPushedDestination = "archive";
// The terminal whose last two days of downloads failed.
constexpr int kFailingTerminal = 7;

namespace site_store {

// Throws with SQLite's message, or "?" when it gave none, after freeing that message.
inline void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

class Statement {
  public:
    // Prepared once and reused. Bindings stay set across Run, which resets the statement after
    // each step.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& Int(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Statement& Text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as WallText(at) may be
        // gone before Run.
        sqlite3_bind_text(s_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Null(int i) {
        sqlite3_bind_null(s_, i);
        return *this;
    }
    void Run() {
        const int rc = sqlite3_step(s_);
        sqlite3_reset(s_);
        // Any result but SQLITE_DONE throws, a returned row included; the reset has already made
        // the statement reusable.
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errstr(rc));
    }

  private:
    sqlite3_stmt* s_ = nullptr;
};

// "yyyy-mm-ddThh:mm:ss" of wall-clock seconds.
inline std::string WallText(int64_t wall) {
    // Floor division: wall -1 gives day -1 and s 86399, which is "1969-12-31T23:59:59".
    const int64_t day = wall >= 0 ? wall / kDay : (wall - kDay + 1) / kDay;
    const int64_t s = wall - day * kDay;
    return Iso(date::year_month_day{date::sys_days{date::days{day}}}) +
           date::format("T%T", std::chrono::seconds{s});
}

}  // namespace site_store

inline SiteStoreFigures WriteSiteYear(Site& site, const std::string& path) {
    using namespace site_store;
    constexpr int64_t kRound = 15 * 60;
    {
        // The store's scope ends before the raw connection below opens the same file.
        store::SqliteStore store(path);
        std::vector<store::PersonRow> people;
        // The generator's card holders, as an import would have stored them.
        for (int i = 0; i < kPeople; ++i) {
            const std::string card = std::to_string(100000 + i);
            const attendance::CardHolder* h = site.Holders().HolderOn(card, "2027-01-01");
            people.push_back(
                {h->card, h->employee, h->name, h->department, h->validFrom, h->validTo});
        }
        store.ReplacePeople(people);
        for (int t = 0; t < kTerminals; ++t)
            store.EnsureTerminal({"terminal-" + std::string(t < 10 ? "0" : "") + std::to_string(t),
                                  "/dev/ttyS" + std::to_string(t), t + 1});
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open");
    SiteStoreFigures figures;
    try {
        // SQLite stops waiting for the disk at each sync, so a crash during the write may leave
        // the file damaged.
        Exec(db, "PRAGMA synchronous = OFF");
        Exec(db, "BEGIN");
        // ?1 fills id, epoch and push_sequence and feeds the uid expression. ?4 (finished) also
        // fills erase_requested and erase_finished, and ?6 (records) also fills stored.
        Statement download(
            db,
            "INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, "
            "records, recognised, epoch, clock_drift, erase_requested, erased, erase_finished, "
            "first_clocking, last_clocking, push_sequence, stored, uid) VALUES (?1, ?2, ?3, "
            "?4, 'Europe/Berlin', ?5, ?6, 0, ?1, ?7, ?4, ?8, ?4, ?9, ?10, ?1, ?6, "
            "printf('%016x%016x', ?1 * 2654435761, ?1 * 40503))");
        Statement clocking(db,
                           "INSERT INTO clockings(terminal_id, download_id, position, card, "
                           "function_key, terminal_date, terminal_time, timestamp, "
                           "year_inferred, possible_repeat) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9)");
        Statement review(db,
                         "INSERT INTO reviews(download_id, position, decision, decided_by, "
                         "account, decided_at) VALUES (?1, ?2, 'drop', 'Ann Clerk', 'ann', ?3)");
        Statement failure(db,
                          "INSERT INTO events(terminal_id, at, kind, detail) VALUES (?1, ?2, "
                          "'failure', 'no answer from the terminal')");

        // These are the wall-clock seconds of the year's first midnight and of the midnight after
        // its last day; failingFrom is two days before the latter.
        const int64_t yearStart = date::sys_days{kYear.from}.time_since_epoch().count() * kDay;
        const int64_t yearEnd = (date::sys_days{kYear.to}.time_since_epoch().count() + 1) * kDay;
        const int64_t failingFrom = yearEnd - 2 * kDay;
        // The clockings each terminal holds until its next round.
        std::vector<std::vector<attendance::Clocking>> held(kTerminals);
        int64_t nextRound = yearStart + kRound;
        int64_t flagged = 0;
        auto round = [&](int64_t at) {
            // Every download of a round finishes 20 seconds after the round's time.
            const std::string finished = WallText(at + 20);
            for (int t = 0; t < kTerminals; ++t) {
                const int64_t id = ++figures.downloads;
                const bool fails = t == kFailingTerminal && at >= failingFrom;
                std::vector<attendance::Clocking>& records = held[static_cast<size_t>(t)];
                download.Int(1, id).Int(2, t + 1).Text(3, WallText(at)).Text(4, finished);
                download.Text(5, fails ? "failed" : "ok").Int(6, fails ? 0 : records.size());
                // clock_drift runs from -2 to 2 with the terminal number, and erased is 0 for a
                // failed download.
                download.Int(7, t % 5 - 2).Int(8, fails ? 0 : 1);
                if (fails || records.empty()) {
                    download.Text(9, "").Text(10, "");
                } else {
                    download.Text(9, records.front().timestamp).Text(10, records.back().timestamp);
                }
                download.Run();
                // A failed download writes no clockings and skips the clear below, so the terminal
                // keeps its records. The failing terminal's records from its last two days are
                // never written.
                if (fails) {
                    failure.Int(1, t + 1).Text(2, finished).Run();
                    continue;
                }
                int position = 0;
                for (const attendance::Clocking& c : records) {
                    ++position;
                    clocking.Int(1, t + 1).Int(2, id).Int(3, position).Text(4, c.card);
                    clocking.Int(5, c.key).Text(
                        6, c.timestamp.substr(5, 2) + "/" + c.timestamp.substr(8, 2));
                    clocking.Text(7, c.timestamp.substr(11, 5)).Text(8, c.timestamp);
                    clocking.Int(9, c.possibleRepeat).Run();
                    // Every other possible repeat was dropped on review.
                    if (c.possibleRepeat && ++flagged % 2 == 0)
                        review.Int(1, id).Int(2, position).Text(3, finished).Run();
                }
                // position ends as the number of clockings written for this download.
                figures.clockings += position;
                records.clear();
            }
        };
        site.Generate(kYear, [&](const attendance::Clocking& c) {
            const std::optional<int64_t> wall = attendance::ParseWallClock(c.timestamp);
            // Generate also sends the day before the year, and those clockings are dropped here.
            if (*wall < yearStart) return;
            // Every round due at or before this clocking runs first, so a clocking stamped exactly
            // at a round's time goes to the next round.
            while (*wall >= nextRound) {
                round(nextRound);
                nextRound += kRound;
            }
            // The terminal number is the digits after "terminal-": "terminal-07" gives 7.
            held[static_cast<size_t>(std::stoi(c.terminal.substr(9)))].push_back(c);
        });
        // The remaining rounds, up to the midnight after the last day, empty what the terminals
        // still hold.
        while (nextRound <= yearEnd) {
            round(nextRound);
            nextRound += kRound;
        }
        // One destination took everything up to a week ago, the other nothing.
        Exec(db, ("INSERT INTO push_cursors(destination, push_sequence, position, last_success) "
                  "SELECT '" +
                  std::string(kBehindDestination) +
                  "', max(push_sequence), 0, max(finished) FROM downloads WHERE finished < '" +
                  WallText(yearEnd - 7 * kDay) + "'")
                     .c_str());
        Exec(db, "COMMIT");
    } catch (...) {
        // The statements, local to the try block, are already finalized by this close, and the
        // open transaction is never committed.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return figures;
}

}  // namespace kelo::bench
