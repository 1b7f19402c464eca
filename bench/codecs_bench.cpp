// Frames and record blocks, in process: how many frames the codecs encode
// and decode, and how many records the block parser cuts, per second. One
// frame is a typical download block: 16 records of 23 characters.

#include <benchmark/benchmark.h>

#include <string>

#include "link/Frame.h"
#include "records/RecordBlock.h"

namespace {

using namespace kelo;

constexpr int kRecordsPerBlock = 16;

// A block as the terminal sends it, card IDs of 10 digits stored as
// characters, with or without the year.
std::string Block(bool yearKeep) {
    std::string block;
    for (int i = 0; i < kRecordsPerBlock; ++i) {
        std::string id = std::to_string(1000000000 + i * 7919);
        block += id + "1" + (yearKeep ? "1240131" : "<31") + "0830,";
    }
    return block;
}

RecordLayout Layout(bool yearKeep) {
    return {10, IdFieldWidth(10, true), yearKeep};
}

void EncodeFrame(benchmark::State& state) {
    const std::string block = Block(true);
    for (auto _ : state) benchmark::DoNotOptimize(kelo::EncodeFrame(block));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(EncodeFrame);

void DecodeFrame(benchmark::State& state) {
    const std::string frame = kelo::EncodeFrame(Block(true));
    for (auto _ : state) benchmark::DoNotOptimize(kelo::DecodeFrame(frame));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(DecodeFrame);

void ParseRecordBlock(benchmark::State& state) {
    const bool yearKeep = state.range(0) != 0;
    const std::string block = Block(yearKeep);
    const RecordLayout layout = Layout(yearKeep);
    for (auto _ : state) benchmark::DoNotOptimize(kelo::ParseRecordBlock(block, layout));
    state.SetItemsProcessed(state.iterations() * kRecordsPerBlock);
}
BENCHMARK(ParseRecordBlock)->ArgName("year")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
