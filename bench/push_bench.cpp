// The backlog of a one-day receiver outage at a 32-terminal site: a day of
// hourly downloads (32 terminals, 24 downloads each, 32 clockings a
// download) waiting in an SQLite store, then pushed as the service pushes
// after a round, through the webhook to a local HTTPS receiver. The backlog
// must be delivered within one round: before the next one is due (15 min by
// default), and in one push. Reports, never fails on a missed target.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "BenchTable.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TestReceiver.h"
#include "collector/PushRun.h"
#include "store/ExactlyOnce.h"
#include "store/SqliteStore.h"

namespace {

constexpr int kTerminals = 32;
constexpr int kDownloads = 24;
constexpr int kPerDownload = 32;
constexpr double kRoundSeconds = 15 * 60;

}  // namespace

int main() {
    using namespace kelo;
    test::TempDir dir;
    const delivery::testing::TestPki pki = delivery::testing::MakeTestPki(dir.path);
    const std::string key = "bench-hmac-key";
    const std::string keyFile = dir / "hmac.key";
    std::ofstream(keyFile) << key;
    chmod(keyFile.c_str(), 0600);

    store::SqliteStore store(dir / "attendance.db");
    const auto filling = std::chrono::steady_clock::now();
    for (int t = 0; t < kTerminals; ++t) {
        const int64_t id = store.EnsureTerminal({"t" + std::to_string(t), "l", t % 32});
        for (int d = 0; d < kDownloads; ++d) {
            std::vector<store::TerminalRecord> records;
            for (int r = 0; r < kPerDownload; ++r) {
                char time[8];
                std::snprintf(time, sizeof time, "%02d:%02d", d, r);
                records.push_back({std::to_string(1000 + t * 50 + r), r % 2, "03/02", time});
            }
            char finished[32];
            std::snprintf(finished, sizeof finished, "2025-03-02T%02d:59:00", d);
            // Each download erased after it: the next holds only new records.
            const store::IngestResult ingest =
                store::Ingest(store, id, records, {finished, finished, "UTC", {2025, 3, 2}, 0});
            store.RecordEraseIntent(ingest.download, finished);
            store.RecordEraseOutcome(ingest.download, true, finished);
        }
    }
    const double fillSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - filling).count();

    delivery::testing::TestReceiver receiver({pki, key, "", {}, false});
    delivery::WebhookSettings settings;
    settings.name = "hr";
    settings.url = receiver.WebhookUrl();
    settings.secretFile = keyFile;
    settings.caFile = pki.caFile;
    settings.batch = 500;
    const collector::PushTarget target{settings};
    const collector::ClockingPeople people;

    const auto started = std::chrono::steady_clock::now();
    const collector::DestinationPush push = collector::PushTo(store, target, people, {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const int backlog = kTerminals * kDownloads * kPerDownload;
    const bool all = push.result.error.empty() && push.status.pending == 0 &&
                     static_cast<int>(receiver.TakenIds().size()) == backlog;
    std::printf("store filled with %d clockings in %.1f s\n", backlog, fillSeconds);
    using namespace bench;
    Add("push: a one-day outage's backlog (32 terminals, 24 576 clockings), one push",
        all ? Fmt("%.2f s, %.0f clockings/s", seconds, backlog / seconds) : "not all delivered",
        Fmt("one push, < %.0f s", kRoundSeconds), all && seconds < kRoundSeconds);
    Print();
    return 0;
}
