// Receive errors by kind: where the driver counts parity, framing and break
// errors apart, only a parity error is reported as one; a framing error or a
// break leaves a wrong byte in the frame, which the block check rejects and
// a retry recovers. Where the driver gives no counts, every marked byte
// still counts as a parity error.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ControlOnScript.h"
#include "link/internal/LineErrorJudge.h"
#include "link/internal/ParmrkDecoder.h"

namespace kelo {
namespace {

using detail::LineErrorCounts;
using detail::LineErrorJudge;
using test::Bytes;
using test::ScriptedLine;

TEST(LineErrorJudge, OnlyARiseOfTheParityCountIsAParityError) {
    using Counts = std::optional<LineErrorCounts>;
    const struct {
        const char* name;
        Counts atOpen;
        int marked;
        Counts now;
        bool parity;
    } cases[] = {
        {"NothingMarked", LineErrorCounts{}, 0, LineErrorCounts{1, 0, 0}, false},
        {"ParityCounted", LineErrorCounts{3, 7, 1}, 1, LineErrorCounts{4, 7, 1}, true},
        {"FramingCounted", LineErrorCounts{3, 7, 1}, 1, LineErrorCounts{3, 8, 1}, false},
        {"BreakCounted", LineErrorCounts{3, 7, 1}, 1, LineErrorCounts{3, 7, 2}, false},
        {"ParityAndFraming", LineErrorCounts{}, 2, LineErrorCounts{1, 1, 0}, true},
        {"NoCountsAtAll", std::nullopt, 1, std::nullopt, true},
        {"NoCountAtOpen", std::nullopt, 1, LineErrorCounts{0, 1, 0}, true},
        // A driver that marks bytes but never moves a count tells nothing.
        {"CountsThatNeverMove", LineErrorCounts{2, 2, 2}, 1, LineErrorCounts{2, 2, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineErrorJudge judge;
        judge.Reset(c.atOpen);
        EXPECT_EQ(judge.ParityAmong(c.marked, c.now), c.parity);
    }
}

// A port whose driver marks received errors in-band and counts them by kind:
// the script's bytes are what the driver delivers, FF 00 x marks included.
class CountingDriverLine : public SerialPort {
  public:
    enum class Counting { ParityErrors, FramingErrors, None };

    explicit CountingDriverLine(ScriptedLine& line) : line_(line) {}
    // What the driver counts the next marked bytes as.
    Counting counting = Counting::ParityErrors;

    int16_t CommPort() const override { return line_.CommPort(); }
    void SetCommPort(int16_t port) override { line_.SetCommPort(port); }
    std::string Settings() const override { return line_.Settings(); }
    void SetSettings(const std::string& s) override { line_.SetSettings(s); }
    bool PortOpen() const override { return line_.PortOpen(); }
    void SetPortOpen(bool open) override {
        line_.SetPortOpen(open);
        if (!open) return;
        decoder_.Reset();
        decoded_.clear();
        judge_.Reset(Counts());
    }
    void Output(const std::string& bytes) override { line_.Output(bytes); }
    int32_t OutBufferCount() override { return 0; }
    int32_t InBufferCount() override {
        Pull();
        return static_cast<int32_t>(decoded_.size());
    }
    std::string Input() override {
        Pull();
        std::string taken;
        taken.swap(decoded_);
        return taken;
    }
    int32_t CommEvent() const override { return event_; }
    double NowMs() override { return line_.NowMs(); }
    void WaitForInput(double ms) override {
        if (decoded_.empty()) line_.WaitForInput(ms);
    }
    void WaitForDrain() override {}

  private:
    std::optional<LineErrorCounts> Counts() const {
        if (counting == Counting::None) return std::nullopt;
        return counts_;
    }
    void Pull() {
        if (line_.InBufferCount() == 0) return;
        const int marked = decoder_.Feed(line_.Input(), decoded_);
        if (counting == Counting::ParityErrors) counts_.parity += marked;
        if (counting == Counting::FramingErrors) counts_.frame += marked;
        if (marked > 0 && judge_.ParityAmong(marked, Counts())) {
            event_ = kEventParityError;
            NotifyComm();
        }
    }

    ScriptedLine& line_;
    detail::ParmrkDecoder decoder_;
    LineErrorJudge judge_;
    LineErrorCounts counts_{5, 5, 5};  // errors from before this program
    std::string decoded_;
    int32_t event_ = 0;
};

struct CountingRig {
    CountingRig() {
        auto owned = std::make_unique<CountingDriverLine>(script);
        port = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        // A query first: it clears whatever flags earlier tests left.
        script.Expect(Bytes("05 30 4D")).Reply(Bytes("02 61 62 63 03 61"), 3).Expect(Bytes("06"));
        control->SendCommand("M", "");
    }
    ScriptedLine script;
    CountingDriverLine* port;
    std::shared_ptr<KeloControl> control;
};

// The block "abc" with its "b" received in error (as 0xE2), as the driver
// delivers it.
const std::string kMarkedBlock = Bytes("02 61 FF 00 E2 63 03 61");
const std::string kSoundBlock = Bytes("02 61 62 63 03 61");

TEST(LineErrors, FramingErrorIsABadFrameThatARetryRecovers) {
    CountingRig rig;
    rig.port->counting = CountingDriverLine::Counting::FramingErrors;
    rig.script.Expect(Bytes("06")).Reply(kMarkedBlock, 3).Expect(Bytes("15")).Reply(kSoundBlock, 3);
    EXPECT_EQ(rig.control->SendCommand(">", "").Code, code::BadFrame);
    CommandResult retried = rig.control->SendCommand("&", "");
    EXPECT_TRUE(retried.Success);
    EXPECT_EQ(retried.Answer, "abc");
    EXPECT_FALSE(KeloControl::ParityErrorFlag());
}

TEST(LineErrors, ParityErrorStillFailsLaterBlocks) {
    for (auto counting :
         {CountingDriverLine::Counting::ParityErrors, CountingDriverLine::Counting::None}) {
        CountingRig rig;
        rig.port->counting = counting;
        rig.script.Expect(Bytes("06"))
            .Reply(kMarkedBlock, 3)
            .Expect(Bytes("15"))
            .Reply(kSoundBlock, 3);
        EXPECT_EQ(rig.control->SendCommand(">", "").Code, code::ParityError);
        EXPECT_EQ(rig.control->SendCommand("&", "").Code, code::ParityError);
        // A query clears the flags.
        rig.script.Expect(Bytes("05 30 4D")).Reply(kSoundBlock, 3).Expect(Bytes("06"));
        EXPECT_TRUE(rig.control->SendCommand("M", "").Success);
    }
}

}  // namespace
}  // namespace kelo
