// The attendance store: how fast downloads go into SQLite and PostgreSQL,
// and what the collector adds to the time the lines themselves take.
//
//   kelo-store-bench [--sim PATH-TO-kelo-sim --kelo PATH-TO-kelo] [--quick]
//
// - Ingest: downloads of 10 000 clockings, one transaction each, into a
//   store file (write-ahead log, synced on every commit), the terminal
//   erased after each; and downloads that grow a terminal's held run by
//   1 000 without erasing, so that every one is compared with the last.
//   The same downloads into PostgreSQL (COPY), on a throwaway cluster that
//   syncs its commits as a production server does.
// - One shared line: four kelo-sim terminals (--realtime, 9600) on one
//   line, collected in one run against the sum of each collected alone.
// - Lines in parallel: eight kelo-sim lines (--realtime, 9600) of two
//   terminals each, collected in one run against the longest line
//   collected alone, and the collector's CPU time over that run.
// Prints a table; reports, never fails on a missed target.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "PgCluster.h"
#include "ProgramRun.h"
#include "ServingProgram.h"
#include "store/ExactlyOnce.h"
#include "store/PgStore.h"
#include "store/SqliteStore.h"

namespace {

using namespace kelo::store;
using namespace kelo::bench;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double WallMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::vector<TerminalRecord> Clockings(int count, int seed) {
    std::vector<TerminalRecord> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int n = i + seed * 7919;
        char card[16], date[8], time[8];
        std::snprintf(card, sizeof card, "%010d", 100000 + n % 5000);
        std::snprintf(date, sizeof date, "%02d/%02d", 1 + n % 12, 1 + n % 28);
        std::snprintf(time, sizeof time, "%02d:%02d", n % 24, n % 60);
        out.push_back({card, n % 4, date, time});
    }
    return out;
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelo-store-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

void IngestErased(StoreBackend& store, const std::string& name, int downloads, int perDownload,
                  double target) {
    const int64_t t = store.EnsureTerminal({"bench", "none", 0});
    std::vector<std::vector<TerminalRecord>> all;
    for (int d = 0; d < downloads; ++d) all.push_back(Clockings(perDownload, d));
    const DownloadFacts facts{"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0};
    auto downloadAndErase = [&](const std::vector<TerminalRecord>& records) {
        IngestResult r = Ingest(store, t, records, facts);
        store.RecordEraseIntent(r.download, facts.finished);
        store.RecordEraseOutcome(r.download, true, facts.finished);
    };
    const double t0 = WallMs();
    const double cpu0 = CpuSeconds();
    for (const auto& records : all) downloadAndErase(records);
    const double ms = WallMs() - t0;
    const double cpu = CpuSeconds() - cpu0;
    const double perSecond = downloads * perDownload / (ms / 1000);
    // What the disk alone allows: a download's commit, the erase's intent and
    // its outcome, each synced, with no clocking to store.
    const double floor0 = WallMs();
    const int empty = 20;
    for (int d = 0; d < empty; ++d) downloadAndErase({});
    const double floorMs = (WallMs() - floor0) / empty;
    // The machine may be shared: the rate per CPU second shows the code's own
    // cost apart from the waits for the processor and the disk.
    Add(name + " ingest, " + std::to_string(downloads) + " downloads of " +
            std::to_string(perDownload) + ", erased",
        Fmt("%.0f clockings/s (%.2f s wall, %.1f ms a commit; ", perSecond, ms / 1000,
            ms / downloads) +
            Fmt("%.0f per CPU second of the collector)", downloads * perDownload / cpu),
        Fmt("> %.0f clockings/s", target), perSecond > target);
    Add(name + ": the three synced commits of a download alone",
        Fmt("%.1f ms a download (at most %.0f clockings/s in downloads of %.0f)", floorMs,
            perDownload / (floorMs / 1000), perDownload));
}

void IngestSqlite(int downloads, int perDownload) {
    Folder dir;
    SqliteStore store(dir.path + "/a.db");
    IngestErased(store, "SQLite", downloads, perDownload, 500000);
}

void IngestPostgres(int downloads, int perDownload) {
    kelo::test::PgCluster cluster(true);
    const std::string why = cluster.Start();
    if (!why.empty()) {
        Add("PostgreSQL ingest", "skipped: " + why);
        return;
    }
    PgStore store(cluster.Uri());
    IngestErased(store, "PostgreSQL", downloads, perDownload, 100000);
}

void IngestHeld(int downloads, int growth) {
    Folder dir;
    SqliteStore store(dir.path + "/a.db");
    const int64_t t = store.EnsureTerminal({"bench", "none", 0});
    const std::vector<TerminalRecord> all = Clockings(downloads * growth, 1);
    const DownloadFacts facts{"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0};
    double ms = 0;
    for (int d = 1; d <= downloads; ++d) {
        std::vector<TerminalRecord> held(all.begin(), all.begin() + d * growth);
        const double t0 = WallMs();
        Ingest(store, t, held, facts);
        ms += WallMs() - t0;
    }
    const double perSecond = downloads * growth / (ms / 1000);
    Add("ingest without erasing, +" + std::to_string(growth) + " a download up to " +
            std::to_string(downloads * growth),
        Fmt("%.0f new clockings/s (%.1f ms a download on average)", perSecond, ms / downloads));
}

// Its wall time in ms, or a negative number when it failed. `cpuMs`: the
// CPU time it used.
double Timed(const std::string& program, std::vector<std::string> args, double* cpuMs = nullptr) {
    const ProgramRun run = RunProgram(program, std::move(args));
    if (cpuMs) *cpuMs = run.cpuMs;
    return run.ms;
}

// Terminal numbers as a list for --id: "0,1".
std::string IdList(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// kelo-sim in real time at 9600 baud serving `ids` on one line, each
// terminal with `records` clockings; null when it did not start.
std::unique_ptr<kelo::test::ServingProgram> StartLine(const std::string& sim,
                                                      const std::vector<int>& ids, int records,
                                                      int seed) {
    auto line = std::make_unique<kelo::test::ServingProgram>(
        sim,
        std::vector<std::string>{"--realtime", "--baud", "9600", "--id", IdList(ids), "--records",
                                 std::to_string(records), "--seed", std::to_string(seed)});
    if (line->FirstLine().empty()) return nullptr;
    return line;
}

// One line of several terminals: the collector asks them one after the
// other, so the round should take the sum of the terminals' own line times.
// Each terminal's line time is its collect alone on the same line (with the
// start of a kelo process each, which the round together pays only once).
void CollectSharedLine(const std::string& sim, const std::string& kelo, int terminals,
                       int records) {
    Folder dir;
    const std::string measure = "collect " + std::to_string(terminals) +
                                " terminals on one line x " + std::to_string(records) +
                                " records, realtime 9600";
    std::vector<int> ids;
    for (int i = 0; i < terminals; ++i) ids.push_back(i);
    auto line = StartLine(sim, ids, records, 21);
    if (!line) {
        Add(measure, "kelo-sim did not start");
        return;
    }
    const std::string device = line->FirstLine();
    double sum = 0;
    for (int id : ids) {
        const double ms = Timed(kelo, {"--device", device, "--id", std::to_string(id), "collect",
                                       "--once", "--no-erase", "--store", dir.path + "/alone.db"});
        if (ms < 0) {
            Add(measure, "a single terminal's collect failed");
            return;
        }
        sum += ms;
    }
    double cpu = 0;
    const double together = Timed(kelo,
                                  {"--device", device, "--id", IdList(ids), "collect", "--once",
                                   "--no-erase", "--store", dir.path + "/together.db"},
                                  &cpu);
    if (together < 0) {
        Add(measure, "the collect failed");
        return;
    }
    const double over = together / sum - 1;
    Add(measure,
        Fmt("%+.1f %% (together %.2f s, sum of each alone %.2f s; ", over * 100, together / 1000,
            sum / 1000) +
            Fmt("collector CPU %.0f ms)", cpu),
        "within 5 %", std::abs(over) <= 0.05);
}

// Lines in parallel, each shared by `perLine` terminals: the measure is how
// far the lines' threads keep out of each other's way.
void CollectLines(const std::string& sim, const std::string& kelo, int lines, int perLine,
                  int records) {
    Folder dir;
    const std::string measure = "collect " + std::to_string(lines) + " lines in parallel x " +
                                std::to_string(perLine) + " terminals x " +
                                std::to_string(records) + " records, realtime 9600";
    std::vector<std::unique_ptr<kelo::test::ServingProgram>> sims;
    std::vector<std::vector<int>> idsOf;
    std::string config = "[policy]\nerase = false\n";
    for (int i = 0; i < lines; ++i) {
        std::vector<int> ids;
        for (int k = 0; k < perLine; ++k) ids.push_back(i * perLine + k);
        sims.push_back(StartLine(sim, ids, records, i + 11));
        if (!sims.back()) {
            Add(measure, "kelo-sim did not start");
            return;
        }
        std::string terminals;
        for (int id : ids)
            terminals += (terminals.empty() ? "" : ", ") + std::string("{ number = ") +
                         std::to_string(id) + " }";
        config += "[[line]]\ndevice = \"" + sims.back()->FirstLine() + "\"\nterminal = [" +
                  terminals + "]\n";
        idsOf.push_back(std::move(ids));
    }
    std::ofstream(dir.path + "/collect.toml") << config;
    double longest = 0;
    for (int i = 0; i < lines; ++i) {
        const auto line = static_cast<size_t>(i);
        const double ms =
            Timed(kelo, {"--device", sims[line]->FirstLine(), "--id", IdList(idsOf[line]),
                         "collect", "--once", "--no-erase", "--store", dir.path + "/alone.db"});
        if (ms < 0) {
            Add(measure, "a single line's collect failed");
            return;
        }
        longest = std::max(longest, ms);
    }
    double cpu = 0;
    const double together = Timed(kelo,
                                  {"collect", "--once", "--config", dir.path + "/collect.toml",
                                   "--store", dir.path + "/together.db"},
                                  &cpu);
    if (together < 0) {
        Add(measure, "the collect failed");
        return;
    }
    const double over = together / longest - 1;
    Add(measure,
        Fmt("%+.1f %% (together %.2f s, longest line alone %.2f s)", over * 100, together / 1000,
            longest / 1000),
        "within 5 %", over <= 0.05);
    Add("collector CPU over those " + std::to_string(lines) + " lines",
        Fmt("%.2f %% of one core (%.0f ms CPU)", cpu / together * 100, cpu), "< 2 %",
        cpu / together < 0.02);
}

}  // namespace

int main(int argc, char** argv) {
    std::string sim, kelo;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sim" && i + 1 < argc) {
            sim = argv[++i];
        } else if (a == "--kelo" && i + 1 < argc) {
            kelo = argv[++i];
        } else if (a == "--quick") {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: %s [--sim kelo-sim --kelo kelo] [--quick]\n", argv[0]);
            return 2;
        }
    }
    try {
        std::fprintf(stderr, "ingest...\n");
        IngestSqlite(quick ? 10 : 50, 10000);
        IngestHeld(quick ? 5 : 20, 1000);
        std::fprintf(stderr, "PostgreSQL ingest...\n");
        IngestPostgres(quick ? 10 : 50, 10000);
        if (sim.empty() || kelo.empty()) {
            Add("collect from kelo-sim lines", "skipped: no kelo-sim or kelo");
        } else {
            std::fprintf(stderr, "collect 4 terminals on one line in real time...\n");
            CollectSharedLine(sim, kelo, 4, quick ? 50 : 200);
            std::fprintf(stderr, "collect 8 lines of 2 terminals in parallel in real time...\n");
            CollectLines(sim, kelo, 8, 2, quick ? 50 : 200);
        }
    } catch (const std::exception& e) {
        Add("store bench", std::string("failed: ") + e.what());
    }
    Print();
    return 0;
}
