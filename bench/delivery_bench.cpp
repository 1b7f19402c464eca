// Delivery: 100 000 clockings pushed through the webhook, in batches of
// 500, to a local HTTPS receiver that checks each batch's signature, reads
// its JSON and counts every id. Both ends run in this process, over TLS on
// 127.0.0.1, as in the delivery tests. Prints Google Benchmark's figures,
// then the table; reports, never fails on a missed target.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "BenchTable.h"
#include "DeliveryTestData.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TestReceiver.h"
#include "delivery/WebhookDestination.h"

namespace {

using namespace kelo::delivery;

constexpr int kClockings = 100000;
constexpr std::size_t kBatch = 500;
constexpr double kTarget = 20000;  // clockings a second

double bestRate = 0;
bool allDelivered = true;

void PushWebhook(benchmark::State& state) {
    kelo::test::TempDir dir;
    const testing::TestPki pki = testing::MakeTestPki(dir.path);
    const std::string key = "bench-hmac-key";
    WebhookSettings settings;
    settings.name = "bench";
    settings.secretFile = testing::WriteFile(dir / "hmac.key", key);
    settings.caFile = pki.caFile;
    settings.batch = kBatch;
    const std::vector<Clocking> clockings = testing::SampleClockings(kClockings);

    for (auto _ : state) {
        state.PauseTiming();
        // A fresh receiver each round, so every id is new to it.
        auto receiver = std::make_unique<testing::TestReceiver>(
            testing::ReceiverOptions{pki, key, "", {}, false});
        settings.url = receiver->WebhookUrl();
        auto hook = std::make_unique<WebhookDestination>(settings);
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        const std::vector<Outcome> outcomes = hook->Deliver(clockings);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        state.PauseTiming();
        const bool delivered =
            std::all_of(outcomes.begin(), outcomes.end(),
                        [](const Outcome& o) { return o.kind == OutcomeKind::Delivered; }) &&
            receiver->TakenIds().size() == clockings.size();
        allDelivered = allDelivered && delivered;
        if (!delivered) state.SkipWithError("not every clocking arrived");
        bestRate = std::max(bestRate, kClockings / seconds);
        hook.reset();
        receiver.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kClockings);
}
BENCHMARK(PushWebhook)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using namespace kelo::bench;
    std::printf("\n");
    Add("webhook: 100 000 clockings, batches of 500, local HTTPS receiver",
        allDelivered ? Fmt("%.0f clockings/s", bestRate) : "not all delivered",
        Fmt("> %.0f clockings/s", kTarget), allDelivered && bestRate > kTarget);
    Print();
    return 0;
}
