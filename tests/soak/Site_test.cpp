// The site model: what its terminals hold is what it says was made, shifts
// leave Sundays quiet, clocks drift by their rate, and a terminal without
// power is silent until its clock comes back wrong.

#include "simulator/Site.h"

#include <gtest/gtest.h>

#include "link/Frame.h"

namespace kelo::sim {
namespace {

const int64_t kSunday = TerminalClock::CivilSeconds(2028, 2, 27, 0, 0, 0);

// One line of four terminals from a Sunday on, with every fault.
SiteConfig OneLine(uint64_t seed, int days) {
    SiteConfig config;
    config.seed = seed;
    config.lines = 1;
    config.terminalsPerLine = 4;
    config.days = days;
    config.startCivil = kSunday;
    return config;
}

TEST(Site, TerminalsHoldWhatTheTruthSaysWasMade) {
    SiteConfig config;
    config.seed = 7;
    config.lines = 2;
    config.terminalsPerLine = 2;
    config.days = 3;  // Sunday to Tuesday
    config.startCivil = kSunday;
    config.faults = false;
    Site site(config);
    for (int l = 0; l < site.Lines(); ++l) {
        site.RunLineTo(l, site.EndMs());
        for (int i = 0; i < site.TerminalsPerLine(); ++i) {
            const auto& truth = site.Truth(l, i);
            const auto& held = site.TerminalAt(l, i).Records();
            ASSERT_EQ(truth.size(), held.size());
            ASSERT_FALSE(truth.empty());
            for (size_t k = 0; k < truth.size(); ++k) {
                TerminalClock clock;
                clock.Set(truth[k].stampCivil, 0);
                const auto f = clock.Read(0);
                EXPECT_EQ(std::stoi(held[k].Card), truth[k].card);
                EXPECT_EQ(held[k].Key, truth[k].key);
                EXPECT_EQ((std::vector<int>{held[k].Year, held[k].Month, held[k].Day, held[k].Hour,
                                            held[k].Minute}),
                          (std::vector<int>{f.year, f.month, f.day, f.hour, f.minute}));
                EXPECT_GE(truth[k].trueCivil, config.startCivil);
                EXPECT_LT(truth[k].trueCivil, config.startCivil + 3 * 86400);
                // Only the night shift of Sunday evening clocks on a Sunday.
                if (truth[k].trueCivil < config.startCivil + 86400) {
                    EXPECT_GE(truth[k].trueCivil, config.startCivil + 21 * 3600);
                }
                // Half a minute a day at most, from at most half a minute off.
                EXPECT_LE(std::llabs(truth[k].stampCivil - truth[k].trueCivil), 30 + 3 * 30 + 1);
            }
        }
    }
    EXPECT_EQ(site.Counts().darkTerminal, 0);
}

TEST(Site, PowerCutsDarkenTerminalsAndJumpTheirClocks) {
    Site site(OneLine(3, 120));
    site.RunLineTo(0, site.EndMs());
    const SiteCounts counts = site.Counts();
    EXPECT_GT(counts.faults.at("power cut"), 0);
    EXPECT_GT(counts.darkTerminal, 0);
    // Nobody collects: the small memory of the last terminal fills up.
    EXPECT_GT(counts.memoryFull, 0);
    EXPECT_EQ(site.TerminalAt(0, 3).Records().size(), 400u);
    bool jumped = false;
    for (int i = 0; i < 4; ++i)
        for (const auto& c : site.Truth(0, i)) jumped |= c.clockJumped;
    EXPECT_TRUE(jumped);
}

// A terminal the site has cut off from its power is silent on the line, and
// its silence is no reply fault; with power back it answers again.
TEST(Site, ADarkTerminalIsSilentWithoutCountingAFault) {
    Site site(OneLine(3, 60));
    SimulatedLine& line = site.Line(0);
    auto ask = [&](int index) {
        line.Output(
            std::string{ctl::ENQ, static_cast<char>('0' + site.TerminalNumber(0, index)), 'A'});
        line.Advance(3000);
        std::string reply = line.Input();
        line.Output(std::string(1, ctl::ACK));
        line.WaitForDrain();
        return reply;
    };
    auto firstDark = [&] {
        for (double ms = 0; ms < site.EndMs(); ms += 60e3) {
            site.RunLineTo(0, ms);
            for (int i = 0; i < site.TerminalsPerLine(); ++i)
                if (!site.TerminalAt(0, i).Powered()) return i;
        }
        return -1;
    };
    line.SetSettings("9600,O,7,1");
    line.SetPortOpen(true);
    const int dark = firstDark();
    ASSERT_GE(dark, 0);
    const auto faults = site.Counts().faults;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ask(dark), "");
    EXPECT_EQ(site.Counts().faults, faults);
    while (!site.TerminalAt(0, dark).Powered()) site.RunLineTo(0, line.NowMs() + 60e3);
    EXPECT_EQ(ask(dark), EncodeFrame(EncodeCount(site.TerminalAt(0, dark).Records().size())));
}

// After the end no card is shown, but time goes on: a line that went out at
// the end comes back for the collector's last rounds.
TEST(Site, TimeGoesOnAfterTheEndWithoutClockings) {
    SiteConfig config;
    config.seed = 5;
    config.lines = 8;
    config.terminalsPerLine = 1;
    config.days = 1;
    config.startCivil = kSunday + 86400;  // Monday
    Site site(config);
    const double later = site.EndMs() + 86400e3;
    for (int l = 0; l < site.Lines(); ++l) {
        site.RunLineTo(l, later);
        EXPECT_EQ(site.Line(l).NowMs(), later);
        EXPECT_FALSE(site.LineSilent(l));
        EXPECT_FALSE(site.ServerDown(l));
        ASSERT_FALSE(site.Truth(l, 0).empty());
        for (const auto& c : site.Truth(l, 0)) EXPECT_LT(c.trueCivil, config.startCivil + 86400);
    }
}

// A clock that came back wrong from a power cut stays wrong until someone
// sets it, however close it came back: the truth must say so for every
// clocking it stamps, or the soak counts those stamps as drift the
// collector failed to correct.
TEST(Site, ClockIsJumpedFromPowerCutUntilSet) {
    // A power cut in the first week; over two weeks drift stays within minutes.
    SiteConfig config = OneLine(1, 14);
    config.maxClockJumpSeconds = 300;  // back within minutes
    Site site(config);
    site.RunLineTo(0, site.EndMs() / 2);
    std::vector<size_t> before;
    for (int i = 0; i < 4; ++i) {
        before.push_back(site.Truth(0, i).size());
        // Collected at the half: clock set, memory erased.
        Terminal& terminal = site.TerminalAt(0, i);
        terminal.Clock().Set(site.CivilAt(site.Line(0).NowMs()), site.Line(0).NowMs());
        terminal.EraseRecords();
    }
    site.RunLineTo(0, site.EndMs());
    int jumpedBefore = 0;
    for (int i = 0; i < 4; ++i) {
        const auto& truth = site.Truth(0, i);
        bool seen = false;
        for (size_t k = 0; k < before[static_cast<size_t>(i)]; ++k) {
            // Nobody set the clock in the first half: once jumped, always.
            if (seen) {
                EXPECT_TRUE(truth[k].clockJumped) << "terminal " << i << " clocking " << k;
            }
            seen |= truth[k].clockJumped;
        }
        jumpedBefore += seen;
        // Set at the half: the next clocking is stamped by a right clock.
        ASSERT_GT(truth.size(), before[static_cast<size_t>(i)]);
        EXPECT_FALSE(truth[before[static_cast<size_t>(i)]].clockJumped) << "terminal " << i;
    }
    EXPECT_GT(jumpedBefore, 0);
}

}  // namespace
}  // namespace kelo::sim
