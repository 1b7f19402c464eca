// Controls on several threads at once; also the one program the
// ThreadSanitizer build runs (make test-tsan).
//
// Two controls, each on its own line and its own thread, downloading at the
// same time. One terminal's line reports parity errors; the other line is
// clean and must download whole every time, whatever the first one suffers.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "records/ColRecord.h"
#include "simulator/Clockings.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"

namespace kelo {
namespace {

constexpr size_t kRecords = 600;

struct Line {
    explicit Line(uint64_t seed) {
        terminal = std::make_shared<sim::Terminal>();
        terminal->SetBlockSize(4);
        terminal->AddRecords(
            sim::GenerateClockings(kRecords, terminal->Config().IDLength,
                                   sim::TerminalClock::CivilSeconds(2024, 3, 1, 0, 0, 0), seed));
        control = KeloControl::Create(nullptr, std::make_unique<sim::SimulatedLine>(terminal));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);
    }

    // Reads every block once; returns the records taken, or -1 when a
    // request failed (its code in `failure`).
    long Download(int32_t& failure) {
        auto records = control->Record();
        long taken = 0;
        bool going = records->Read();
        while (going) {
            taken += records->Count();
            if (records->EOD()) return taken;
            going = records->ReadNext();
        }
        failure = control->ErrorCode();
        return -1;
    }

    std::shared_ptr<sim::Terminal> terminal;
    std::shared_ptr<KeloControl> control;
};

TEST(TwoLines, ParityErrorsOnOneLineNeverReachTheOther) {
    Line clean(1), noisy(2);
    noisy.terminal->Faults().Add("parity:p=0.05");
    constexpr int kRounds = 20;
    int noisyFailures = 0;
    std::thread other([&] {
        for (int round = 0; round < kRounds; ++round) {
            int32_t failure = 0;
            if (noisy.Download(failure) < 0 && failure == code::ParityError) ++noisyFailures;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        int32_t failure = 0;
        EXPECT_EQ(clean.Download(failure), static_cast<long>(kRecords))
            << "round " << round << " failed with code " << failure;
    }
    other.join();
    // The noisy line did fail, so the clean one had its chance to be hit.
    EXPECT_GT(noisyFailures, 0);
    // The flags of this thread are its own: the other thread's errors left
    // none here.
    EXPECT_FALSE(KeloControl::ParityErrorFlag());
}

}  // namespace
}  // namespace kelo
