// The store's readers over a year of a 32-terminal site (1 920 people, four
// clockings each working day: about 2 million clockings), run as the
// programs they are, with the peak memory of each process.
//
//   kelo-readers-bench --kelo PATH-TO-kelo [--sqlite3 PATH-TO-sqlite3]
//
// - The year's CSV export against the sqlite3 shell's `.mode csv` of the
//   same query (the shell's rows lack the holder's number and name, which
//   kelo looks up per clocking), side by side, best of three each.
// - `kelo report hours` for a month and for the year.
// The store is written straight through SQLite in one transaction (the
// collector's own ingest is measured by kelo-store-bench). Prints a table;
// reports, never fails on a missed target.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "ProgramRun.h"
#include "store/SqliteStatements.h"
#include "store/SqliteStore.h"

namespace {

using namespace kelo::store;
using namespace kelo::bench;

constexpr int kTerminals = 32;
constexpr int kPeople = 1920;

// Makes a fresh directory under /tmp by filling in the XXXXXX of the pattern in place; the
// destructor removes it with everything written into it, so the year's store never outlives the
// run.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelo-readers-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

struct Run {
    double seconds = -1;  // negative: it failed
    double peakMb = 0;
};

// Turns the run's milliseconds into seconds and keeps any negative time as -1, so a failed program
// stays marked as failed in the Run it returns.
Run Timed(const std::string& program, const std::vector<std::string>& args) {
    const ProgramRun run = RunProgram(program, args);
    return {run.ms < 0 ? -1 : run.ms / 1000, run.peakMb};
}

// Keeps the fastest run together with that run's own peak memory, e.g. 2.1 s, 1.8 s, 1.9 s gives
// 1.8 s. A failed run ends the loop and is returned at once, so earlier good runs cannot hide it.
Run BestOf(int times, const std::string& program, const std::vector<std::string>& args) {
    Run best;
    for (int i = 0; i < times; ++i) {
        const Run r = Timed(program, args);
        if (r.seconds < 0) return r;
        if (best.seconds < 0 || r.seconds < best.seconds) best = r;
    }
    return best;
}

// Throws with SQLite's own message, so a failed BEGIN or COMMIT ends the bench rather than leaving
// the year half written.
void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// 2027: each person at the terminal of their own, Monday to Friday, in
// about 07:00, a break 12:00-12:30, out about 16:00; a download per
// terminal and week, its clockings in the order of their times.
size_t MakeYear(const std::string& path) {
    {
        // The store object lives only in this block: it sets up people and terminals, then goes
        // out of scope before the raw connection below opens the same file.
        SqliteStore store(path);
        std::vector<PersonRow> people;
        for (int p = 0; p < kPeople; ++p) {
            char card[16];
            std::snprintf(card, sizeof card, "%08d", 10000 + p);
            people.push_back({card, "E" + std::to_string(p), "Person " + std::to_string(p),
                              "Dept " + std::to_string(p % 12), "", ""});
        }
        store.ReplacePeople(people);
        // The clockings and downloads below refer to these terminals by the id t + 1.
        for (int t = 0; t < kTerminals; ++t)
            store.EnsureTerminal({"t" + std::to_string(t), "/dev/ttyS" + std::to_string(t), t});
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // All of the year's inserts (about 2 million rows) go into one transaction, so no commit is
    // paid per row.
    Exec(db, "BEGIN");
    sqlite3_stmt* download = nullptr;
    sqlite3_stmt* clocking = nullptr;
    // ?1 serves as both the id and the epoch, and ?3 as both started and finished; recognised is
    // always 0.
    sqlite3_prepare_v2(db,
                       "INSERT INTO downloads(id, terminal_id, started, finished, time_zone, "
                       "outcome, records, recognised, epoch, first_clocking, last_clocking) "
                       "VALUES (?1, ?2, ?3, ?3, 'Europe/Berlin', 'ok', ?4, 0, ?1, ?5, ?6)",
                       -1, &download, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO clockings VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0)",
                       -1, &clocking, nullptr);
    size_t total = 0;
    int64_t downloadId = 0;
    // 2027-01-01 is a Friday; day 0.
    for (int week = 0; week < 53; ++week) {
        for (int t = 0; t < kTerminals; ++t) {
            ++downloadId;
            int position = 0;
            std::string first, last;
            for (int d = week * 7; d < week * 7 + 7 && d < 365; ++d) {
                // Day 0 is a Friday, so (0 + 4) % 7 = 4; day 3 gives (3 + 4) % 7 = 0, a Monday.
                // Days 5 and 6 of each week are skipped.
                const int weekday = (d + 4) % 7;  // 0 Monday
                if (weekday >= 5) continue;
                // The day of the year becomes a month and a day by taking away whole months; 2027
                // is not a leap year. For d = 59: day 60, minus 31 gives 29, which is more than
                // 28, so minus 28 gives 1: March 1.
                int month = 0, day = d + 1;
                static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                while (day > kDays[month]) day -= kDays[month++];
                struct Punch {
                    int key, minute;
                };
                // Everyone of this terminal, punch by punch, in time order.
                for (const Punch punch : {Punch{1, 7 * 60}, Punch{3, 12 * 60},
                                          Punch{4, 12 * 60 + 30}, Punch{2, 16 * 60}}) {
                    // Terminal t serves persons t, t + 32, t + 64 and so on, so 60 people each and
                    // each person always at the same terminal.
                    for (int p = t; p < kPeople; p += kTerminals) {
                        // Adds 0 to 19 minutes that change with the person and the day. For p = 65
                        // on day 3: 65 / 32 = 2, and (2 + 3) % 20 = 5, so the in punch is at
                        // 07:05.
                        const int minute = punch.minute + (p / kTerminals + d) % 20;
                        char card[32], date[32], time[32], stamp[64];
                        std::snprintf(card, sizeof card, "%08d", 10000 + p);
                        std::snprintf(date, sizeof date, "%02d/%02d", month + 1, day);
                        std::snprintf(time, sizeof time, "%02d:%02d", minute / 60, minute % 60);
                        std::snprintf(stamp, sizeof stamp, "2027-%02d-%02dT%s:00", month + 1, day,
                                      time);
                        sqlite3_bind_int(clocking, 1, t + 1);
                        sqlite3_bind_int64(clocking, 2, downloadId);
                        // Positions run on from 1 across the whole week's download, not per day.
                        sqlite3_bind_int(clocking, 3, ++position);
                        sqlite3_bind_text(clocking, 4, card, -1, SQLITE_TRANSIENT);
                        sqlite3_bind_int(clocking, 5, punch.key);
                        sqlite3_bind_text(clocking, 6, date, -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(clocking, 7, time, -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(clocking, 8, stamp, -1, SQLITE_TRANSIENT);
                        sqlite3_step(clocking);
                        sqlite3_reset(clocking);
                        // ISO stamps compare correctly as plain strings, so these keep the
                        // earliest and latest clocking of the download.
                        if (first.empty() || stamp < first) first = stamp;
                        if (stamp > last) last = stamp;
                        ++total;
                    }
                }
            }
            sqlite3_bind_int64(download, 1, downloadId);
            sqlite3_bind_int(download, 2, t + 1);
            sqlite3_bind_text(download, 3, "2028-01-01T00:00:00", -1, SQLITE_STATIC);
            // A full week holds 60 people × 4 punches × 5 days = 1 200 clockings.
            sqlite3_bind_int(download, 4, position);
            sqlite3_bind_text(download, 5, first.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(download, 6, last.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(download);
            sqlite3_reset(download);
        }
    }
    sqlite3_finalize(download);
    sqlite3_finalize(clocking);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    // 2027 has 261 weekdays, so the total is 1 920 × 4 × 261 = 2 004 480.
    return total;
}

std::string Seconds(const Run& r) {
    return r.seconds < 0 ? "failed" : Fmt("%.2f s, peak %.0f MB", r.seconds, r.peakMb);
}

}  // namespace

int main(int argc, char** argv) {
    std::string kelo, shell = "/usr/bin/sqlite3";
    // Options are read in pairs, so an unknown option skips the value after it too.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--kelo") kelo = argv[i + 1];
        if (option == "--sqlite3") shell = argv[i + 1];
    }
    if (kelo.empty()) {
        std::fprintf(stderr, "usage: kelo-readers-bench --kelo PATH [--sqlite3 PATH]\n");
        return 2;
    }
    Folder dir;
    const std::string db = dir.path + "/attendance.db";
    const size_t clockings = MakeYear(db);
    const std::string site = Fmt("%.2f M clockings", static_cast<double>(clockings) / 1e6);

    const Run ours = BestOf(3, kelo, {"export", "--store", db});
    // Without an executable shell only kelo's own export is judged, against the memory limit
    // alone.
    if (access(shell.c_str(), X_OK) != 0) {
        Add("export a year, CSV (" + site + ")", Seconds(ours), "under 50 MB",
            ours.seconds >= 0 && ours.peakMb < 50);
        Add("sqlite3 shell .mode csv of the same rows", "no sqlite3 shell at " + shell);
    } else {
        const Run theirs =
            BestOf(3, shell, {"-readonly", "-csv", "-header", db, sqlite::ClockingsQuery({})});
        // Both times must be above zero, so the ratio never divides by zero. For example, 1.32 s
        // against 1.20 s is 1.10x and still meets the target.
        const bool both = ours.seconds > 0 && theirs.seconds > 0;
        const double ratio = both ? ours.seconds / theirs.seconds : 0;
        Add("export a year, CSV (" + site + "): kelo / sqlite3 shell",
            both ? Fmt("%.2fx (kelo ", ratio) + Seconds(ours) + "; shell " + Seconds(theirs) + ")"
                 : "kelo " + Seconds(ours) + "; shell " + Seconds(theirs),
            "at most 1.1x, kelo under 50 MB", both && ratio <= 1.1 && ours.peakMb < 50);
    }

    const std::string config = dir.path + "/collect.toml";
    // Keys 1 to 4 are given the same meanings the punches in MakeYear use: 1 at 07:00, 3 at 12:00,
    // 4 at 12:30 and 2 at 16:00.
    if (FILE* f = std::fopen(config.c_str(), "w")) {
        std::fprintf(f,
                     "store = \"%s\"\n[keys]\n1 = \"in\"\n2 = \"out\"\n3 = \"break-out\"\n"
                     "4 = \"break-in\"\n",
                     db.c_str());
        std::fclose(f);
    }
    const Run month = BestOf(3, kelo,
                             {"report", "hours", "--from", "2027-03-01", "--to", "2027-03-31",
                              "--format", "csv", "--config", config});
    Add("report hours, a month (March, about 165 000 clockings)", Seconds(month),
        "under 1 s, 50 MB", month.seconds >= 0 && month.seconds < 1 && month.peakMb < 50);
    // The year's report is run once, not as best of three.
    const Run year = BestOf(1, kelo,
                            {"report", "hours", "--from", "2027-01-01", "--to", "2027-12-31",
                             "--format", "csv", "--config", config});
    Add("report hours, a year (" + site + ")", Seconds(year), "under 10 s, 50 MB",
        year.seconds >= 0 && year.seconds < 10 && year.peakMb < 50);
    Print();
    return 0;
}
