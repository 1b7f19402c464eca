// The web console over a year of a 32-terminal site (SiteStore.h: about
// 1.9 million clockings, a download every 15 minutes per terminal).
//
//   kelo-web-bench [--kelo PATH-TO-kelo] [--postgres] [--keep STORE-FILE]
//
// - The store's work behind the pages, in this process: the terminals'
//   status, their recent downloads, the push status of each destination,
//   a month's clockings read, a month's hours of everyone.
// - With --postgres: the same on a PostgreSQL store (a throwaway server of
//   its own) the year's store is copied into.
// - With --kelo: `kelo serve` on a free loopback port, a viewer added with
//   `kelo user add`; the terminals page and a month's hours page asked one
//   at a time (the time from the request sent to the answer read, on
//   loopback: more than the server's own), then 50 logged-in clients asking
//   for a mix of pages for 10 s: errors, requests per second, latencies.
// With --keep the store is written to that file once and read from it on
// later runs (it gains a user each run). Prints a table; reports, never
// fails on a missed target.

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "PgCluster.h"
#include "ServedConsole.h"
#include "SiteStore.h"
#include "readers/HoursRun.h"
#include "store/PgStore.h"
#include "store/SqliteStore.h"

namespace {

using namespace kelo;
using namespace kelo::bench;

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Median and worst of `times` runs, in milliseconds, and the median of the
// processor time they took (on a busy machine a run waits for it).
struct Timing {
    double median = 0, worst = 0, cpu = 0;
};
Timing Time(int times, const std::function<void()>& run) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < times; ++i) {
        const double t0 = NowMs(), c0 = CpuMs();
        run();
        ms.push_back(NowMs() - t0);
        cpu.push_back(CpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2]};
}

void AddTiming(const std::string& measure, const Timing& t, double targetMs) {
    Add(measure, Fmt("median %.1f ms (CPU %.1f ms), worst %.1f ms", t.median, t.cpu, t.worst),
        Fmt("< %.0f ms", targetMs), t.worst < targetMs);
}

// A month of everyone's hours, as the hours page works it out: the days
// counted, nothing written.
class DayCount : public cli::HoursSink {
  public:
    void Day(const attendance::DayHours&) override { ++days; }
    void WriteBefore(const std::string&) override {}
    void Finish(const std::vector<attendance::PeriodTotals>&) override {}
    int64_t days = 0;
};

int64_t MonthOfHours(store::StoreBackend& store) {
    attendance::KeyMeanings keys =
        attendance::ReadKeyMeanings(
            {{"1", "in"}, {"2", "out"}, {"3", "break-out"}, {"4", "break-in"}})
            .meanings;
    attendance::HoursOptions options;
    options.from = "2027-03-01";
    options.to = "2027-03-31";
    DayCount count;
    cli::ComputeHours(store, keys, options, count);
    return count.days;
}

// The pages the clients ask for, in turn (the month's hours pages of
// everyone are the heaviest; a person's, a department's and an asset are
// light).
const char* const kMonthHours = "/hours?from=2027-03-01&to=2027-03-31";
const std::vector<std::string> kMix = {
    "/terminals",
    kMonthHours,
    "/now",
    "/terminals",
    "/hours?from=2027-03-01&to=2027-03-31&employee=E10042",
    "/assets/kelo.css",
    "/terminals",
    "/hours?from=2027-12-01&to=2027-12-31&department=D3",
    "/review",
    "/now",
};

// Asks for `path` `times` times, one at a time; the last answer's size.
Timing TimePage(httplib::Client& client, const httplib::Headers& session, const std::string& path,
                int times, size_t& bytes, int& failures) {
    return Time(times, [&] {
        const httplib::Result res = client.Get(path, session);
        if (!res || res->status != 200) ++failures;
        bytes = res ? res->body.size() : 0;
    });
}

struct LoadFigures {
    int64_t requests = 0, errors = 0;
    double seconds = 0;
    std::vector<double> ms;  // every request's time
    std::string firstError;
};

// `clients` threads, each with its own connection and one of the sessions,
// through the mix for `seconds`.
LoadFigures Load(int port, const std::vector<std::string>& sessions, int clients, double seconds) {
    std::vector<LoadFigures> each(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const double end = NowMs() + seconds * 1000;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            LoadFigures& mine = each[static_cast<size_t>(i)];
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60, 0);
            client.set_keep_alive(true);
            const httplib::Headers session{
                {"Cookie", sessions[static_cast<size_t>(i) % sessions.size()]}};
            for (size_t n = static_cast<size_t>(i); NowMs() < end; ++n) {
                const std::string& path = kMix[n % kMix.size()];
                const double t0 = NowMs();
                const httplib::Result res = client.Get(path, session);
                mine.ms.push_back(NowMs() - t0);
                ++mine.requests;
                if (!res || res->status != 200) {
                    if (mine.errors++ == 0)
                        mine.firstError = path + ": " +
                                          (res ? "HTTP " + std::to_string(res->status)
                                               : httplib::to_string(res.error()));
                }
            }
        });
    const double t0 = NowMs();
    for (std::thread& t : threads) t.join();
    LoadFigures all;
    all.seconds = (NowMs() - t0) / 1000 + seconds;
    for (const LoadFigures& f : each) {
        all.requests += f.requests;
        all.errors += f.errors;
        all.ms.insert(all.ms.end(), f.ms.begin(), f.ms.end());
        if (all.firstError.empty()) all.firstError = f.firstError;
    }
    std::sort(all.ms.begin(), all.ms.end());
    return all;
}

void ServeAndMeasure(const std::string& kelo, const std::string& store, const std::string& dir) {
    const std::string config = dir + "/collect.toml";
    const std::string secret = dir + "/hook.key";
    std::ofstream(secret) << "0123456789abcdef0123456789abcdef\n";
    std::ofstream(config) << "store = \"" << store << "\"\n"
                          << "[keys]\n1 = \"in\"\n2 = \"out\"\n3 = \"break-out\"\n"
                             "4 = \"break-in\"\n";
    for (const char* destination : {kBehindDestination, kNeverPushedDestination})
        std::ofstream(config, std::ios::app)
            << "[[push]]\nname = \"" << destination
            << "\"\nkind = \"webhook\"\nurl = \"https://127.0.0.1:9/clockings\"\n"
               "secret_file = \""
            << secret << "\"\n";
    const std::string user = "bench" + std::to_string(getpid());
    const std::string password = "a long enough password for the bench";
    if (RunWithInput(
            kelo, {"user", "add", user, "--role", "viewer", "--password-stdin", "--config", config},
            password + "\n") != 0) {
        Add("kelo serve", "kelo user add failed");
        return;
    }
    ServedConsole console(kelo, config);
    std::vector<std::string> sessions;
    for (int i = 0; i < 10; ++i) sessions.push_back(LogIn(console.Port(), user, password));
    if (sessions.front().empty()) {
        Add("kelo serve", "the login failed");
        return;
    }
    httplib::Client client("127.0.0.1", console.Port());
    client.set_read_timeout(60, 0);
    const httplib::Headers session{{"Cookie", sessions.front()}};
    struct Page {
        const char* name;
        std::string path;
    } pages[] = {
        {"the terminals page", "/terminals"},
        {"a month's hours page of everyone (March)", kMonthHours},
        {"a month's hours page of everyone (December)", "/hours?from=2027-12-01&to=2027-12-31"},
    };
    for (const Page& page : pages) {
        size_t bytes = 0;
        int failures = 0;
        const Timing t = TimePage(client, session, page.path, 7, bytes, failures);
        Add(std::string("served: ") + page.name,
            Fmt("median %.1f ms, worst %.1f ms, ", t.median, t.worst) +
                Fmt("%.0f kB", static_cast<double>(bytes) / 1000) +
                (failures ? Fmt(", %.0f failed", failures) : ""),
            "< 100 ms", failures == 0 && t.worst < 100);
    }
    const LoadFigures load = Load(console.Port(), sessions, 50, 10);
    auto percentile = [&load](double p) {
        return load.ms.empty() ? 0.0
                               : load.ms[std::min(
                                     load.ms.size() - 1,
                                     static_cast<size_t>(p * static_cast<double>(load.ms.size())))];
    };
    Add("served: 50 clients for 10 s, a mix of pages",
        Fmt("%.0f requests, %.0f errors, ", static_cast<double>(load.requests),
            static_cast<double>(load.errors)) +
            Fmt("%.1f requests/s", static_cast<double>(load.requests) / load.seconds) +
            (load.firstError.empty() ? "" : " (first: " + load.firstError + ")"),
        "no error", load.errors == 0 && load.requests > 0);
    Add("  (their times: median, 99th percentile, worst)",
        Fmt("%.0f ms, %.0f ms, %.0f ms", percentile(0.5), percentile(0.99), percentile(1.0)));
}

// The year's SQLite store copied into a PostgreSQL store, table by table
// (PostgreSQL keeps the terminal's texts as bytes); "" when it went well.
std::string CopyToPostgres(const std::string& from, const std::string& uri) {
    struct Table {
        const char* select;
        const char* copy;
    } tables[] = {
        {"SELECT id, name, line, number FROM terminals", "COPY terminals (id, name, line, number)"},
        {"SELECT id, terminal_id, started, finished, time_zone, outcome, records, recognised, "
         "epoch, clock_drift, erase_requested, erased, erase_finished, uid, push_sequence, stored "
         "FROM downloads",
         "COPY downloads (id, terminal_id, started, finished, time_zone, outcome, records, "
         "recognised, epoch, clock_drift, erase_requested, erased, erase_finished, uid, "
         "push_sequence, stored)"},
        {"SELECT terminal_id, download_id, position, '\\x' || hex(card), function_key, "
         "'\\x' || hex(terminal_date), '\\x' || hex(terminal_time), timestamp, year_inferred, "
         "possible_repeat FROM clockings",
         "COPY clockings (terminal_id, download_id, position, card, function_key, terminal_date, "
         "terminal_time, timestamp, year_inferred, possible_repeat)"},
        {"SELECT id, terminal_id, at, kind, detail, drift_seconds FROM events",
         "COPY events (id, terminal_id, at, kind, detail, drift_seconds)"},
        {"SELECT card, employee, name, department, valid_from, valid_to FROM people",
         "COPY people (card, employee, name, department, valid_from, valid_to)"},
        {"SELECT id, download_id, position, decision, decided_by, account, decided_at "
         "FROM reviews",
         "COPY reviews (id, download_id, position, decision, decided_by, account, decided_at)"},
        {"SELECT destination, push_sequence, position, last_success, last_error_at, last_error, "
         "failures FROM push_cursors",
         "COPY push_cursors (destination, push_sequence, position, last_success, "
         "last_error_at, last_error, failures)"},
    };
    sqlite3* src = nullptr;
    sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
    PGconn* dst = PQconnectdb(uri.c_str());
    std::string error;
    for (const Table& t : tables) {
        PGresult* started = PQexec(dst, (std::string(t.copy) + " FROM STDIN (FORMAT csv)").c_str());
        const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
        PQclear(started);
        if (!copying) {
            error = PQerrorMessage(dst);
            break;
        }
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(src, t.select, -1, &rows, nullptr);
        std::string csv;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(rows); ++i) {
                if (i) csv += ',';
                if (sqlite3_column_type(rows, i) == SQLITE_NULL) continue;
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, i));
                csv += '"';
                for (const char* c = text; *c; ++c) csv += *c == '"' ? "\"\"" : std::string(1, *c);
                csv += '"';
            }
            csv += '\n';
            if (csv.size() > (1 << 20)) {
                PQputCopyData(dst, csv.data(), static_cast<int>(csv.size()));
                csv.clear();
            }
        }
        sqlite3_finalize(rows);
        PQputCopyData(dst, csv.data(), static_cast<int>(csv.size()));
        PQputCopyEnd(dst, nullptr);
        PGresult* ended = PQgetResult(dst);
        if (PQresultStatus(ended) != PGRES_COMMAND_OK) error = PQerrorMessage(dst);
        PQclear(ended);
        while (PGresult* more = PQgetResult(dst)) PQclear(more);
        if (!error.empty()) break;
    }
    if (error.empty()) {
        // As the server's autovacuum would have it after a year of collecting.
        PGresult* analyzed = PQexec(dst, "VACUUM ANALYZE");
        PQclear(analyzed);
    }
    PQfinish(dst);
    sqlite3_close(src);
    return error;
}

// The store's work again on PostgreSQL: a throwaway server of its own.
void MeasurePostgres(const std::string& sqlitePath) {
    test::PgCluster cluster(true);
    if (const std::string why = cluster.Start(); !why.empty()) {
        Add("PostgreSQL", "skipped: " + why);
        return;
    }
    { store::PgStore made(cluster.Uri()); }
    const double t0 = NowMs();
    if (const std::string why = CopyToPostgres(sqlitePath, cluster.Uri()); !why.empty()) {
        Add("PostgreSQL", "the copy failed: " + why);
        return;
    }
    Add("PostgreSQL: the year's store copied in", Fmt("%.0f s", (NowMs() - t0) / 1000));
    store::PgStore pg(cluster.Uri(), store::StoreAccess::ReadOnly);
    AddTiming("PostgreSQL: terminals' status", Time(5, [&] { pg.Status(); }), 100);
    for (const char* destination : {kBehindDestination, kNeverPushedDestination})
        AddTiming(std::string("PostgreSQL: push status, ") + destination,
                  Time(5, [&] { pg.PushStatusOf(destination); }), 100);
    AddTiming("PostgreSQL: a month's clockings read (35 days)",
              Time(5,
                   [&] {
                       pg.EachClocking({"2027-02-27", "2027-04-02", "", ""},
                                       [](const store::StoredClocking&) {});
                   }),
              100);
    AddTiming("PostgreSQL: a month's hours of everyone", Time(5, [&] { MonthOfHours(pg); }), 100);
}

// The 1-minute load average: on a machine others use, the times above are
// the wall's, the processor times the work's own.
double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelo-web-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

}  // namespace

int main(int argc, char** argv) {
    std::string keep, kelo;
    bool postgres = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--postgres") postgres = true;
        if (i + 1 < argc && option == "--keep") keep = argv[++i];
        if (i + 1 < argc && option == "--kelo") kelo = argv[++i];
    }
    const double loadAtStart = LoadAverage();
    Folder dir;
    const std::string path = keep.empty() ? dir.path + "/attendance.db" : keep;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        Site site;
        const double t0 = NowMs();
        const SiteStoreFigures f = WriteSiteYear(site, path);
        Add("the year's store, written",
            Fmt("%.2f M clockings, %.2f M downloads, %.0f s",
                static_cast<double>(f.clockings) / 1e6, static_cast<double>(f.downloads) / 1e6,
                (NowMs() - t0) / 1000));
    }

    store::SqliteStore store(path, store::StoreAccess::ReadOnly);
    AddTiming("store: terminals' status", Time(5, [&] { store.Status(); }), 100);
    AddTiming("store: 5 recent downloads per terminal", Time(5, [&] { store.RecentDownloads(5); }),
              100);
    for (const char* destination : {kBehindDestination, kNeverPushedDestination})
        AddTiming(std::string("store: push status, ") + destination,
                  Time(5, [&] { store.PushStatusOf(destination); }), 100);
    int64_t read = 0;
    AddTiming("store: a month's clockings read (35 days)",
              Time(5,
                   [&] {
                       read = 0;
                       store.EachClocking({"2027-02-27", "2027-04-02", "", ""},
                                          [&read](const store::StoredClocking&) { ++read; });
                   }),
              100);
    Add("  (clockings read)", Fmt("%.0f", static_cast<double>(read)));
    int64_t days = 0;
    AddTiming("store: a month's hours of everyone", Time(5, [&] { days = MonthOfHours(store); }),
              100);
    Add("  (working days in that month)", Fmt("%.0f", static_cast<double>(days)));
    if (postgres) MeasurePostgres(path);
    if (!kelo.empty()) ServeAndMeasure(kelo, path, dir.path);
    Add("the machine's load (1-minute average) at the start, at the end",
        Fmt("%.2f, %.2f", loadAtStart, LoadAverage()));
    Print();
    return 0;
}
