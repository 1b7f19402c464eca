#include <gtest/gtest.h>

#include <chrono>

#include "ConfigRig.h"

namespace kelo {
namespace {

using test::ConfigRig;
using test::ExpectError;
using Event = std::pair<int16_t, ParityType>;

std::vector<Event> AllParities(int16_t baud) {
    return {{baud, ParityType::None},
            {baud, ParityType::Even},
            {baud, ParityType::Mark},
            {baud, ParityType::Odd}};
}

// The settings text last given to the line before its last query.
std::string SettingsOfLastQuery(const test::ScriptedLine& line) {
    std::string settings, atQuery;
    for (const std::string& entry : line.Log()) {
        if (entry.rfind("settings ", 0) == 0) settings = entry.substr(9);
        if (entry.rfind("out 05 ", 0) == 0) atQuery = settings;
    }
    return atQuery;
}

TEST(ScanTest, FindsTerminalAt4800EvenParity) {
    ConfigRig t;
    t.control->SetErrorCode(4);
    for (int i = 0; i < 5; ++i) t.Silent();
    t.AnswerRecord("301657140:03");  // the terminal stores 4800 baud, even parity
    EXPECT_TRUE(t.control->Scan());
    std::vector<Event> want = AllParities(9600);
    want.push_back({4800, ParityType::None});
    want.push_back({4800, ParityType::Even});
    EXPECT_EQ(t.host->events, want);
    EXPECT_EQ(t.control->BaudRate(), 4800);
    EXPECT_EQ(t.control->ParityMode(), ParityType::Even);
    EXPECT_EQ(t.control->ErrorCode(), 0);
    EXPECT_EQ(t.config->IDLength(), 10);
    EXPECT_TRUE(t.ScriptMet());
}

TEST(ScanTest, SilentLineTriesAll24AndPutsTheSettingsBack) {
    ConfigRig t;
    t.control->SetBaudRate(1200);
    t.control->SetParityMode(ParityType::Mark);
    t.host->changed.clear();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.control->Scan());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));

    std::vector<Event> want;
    for (int16_t baud : {9600, 4800, 2400, 1200, 600, 300})
        for (const Event& e : AllParities(baud)) want.push_back(e);
    EXPECT_EQ(t.host->events, want);
    EXPECT_EQ(t.host->yields, 24);
    EXPECT_EQ(t.control->BaudRate(), 1200);
    EXPECT_EQ(t.control->ParityMode(), ParityType::Mark);
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut) << "what the last probe left";
    // The settings went back through the property setters, so they are saved.
    ASSERT_GE(t.host->changed.size(), 2u);
    EXPECT_EQ(t.host->changed[t.host->changed.size() - 2], "BaudRate");
    EXPECT_EQ(t.host->changed.back(), "ParityMode");
    EXPECT_EQ(SettingsOfLastQuery(*t.line), "300,O,7,1");
}

TEST(ScanTest, FixedBaud) {
    struct Case {
        int16_t fixedBaud;
        std::vector<Event> events;
        int32_t errorCode;
    };
    const Case cases[] = {
        {2400, AllParities(2400), code::TimedOut},
        {300, AllParities(300), code::TimedOut},
        {19200, {}, code::BadFrame},
        {150, {}, code::BadFrame},
        {-1, {}, code::BadFrame},
        {2401, {}, code::BadFrame},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fixedBaud);
        ConfigRig t;
        EXPECT_FALSE(t.control->Scan(k.fixedBaud));
        EXPECT_EQ(t.host->events, k.events);
        EXPECT_EQ(t.control->ErrorCode(), k.errorCode);
        EXPECT_EQ(t.control->BaudRate(), 9600);
        EXPECT_EQ(t.control->ParityMode(), ParityType::Odd);
        if (k.events.empty()) {
            EXPECT_EQ(t.line->Log().size(), 0u) << "nothing touched the line";
        }
    }
}

TEST(ScanTest, BreakFromTheEventStopsBeforeTheProbe) {
    for (size_t breakAt : {1u, 3u}) {
        SCOPED_TRACE(breakAt);
        ConfigRig t;
        t.host->onEvent = [&] {
            if (t.host->events.size() == breakAt) t.control->Break();
        };
        for (size_t i = 1; i < breakAt; ++i) t.Silent();
        EXPECT_FALSE(t.control->Scan());
        EXPECT_EQ(t.host->events.size(), breakAt);
        EXPECT_TRUE(t.ScriptMet()) << "one probe for each setting before the break";
        EXPECT_FALSE(t.control->BreakRequested());
        EXPECT_EQ(t.control->BaudRate(), 9600);
        EXPECT_EQ(t.control->ParityMode(), ParityType::Odd);
    }
}

TEST(ScanTest, PendingBreakStopsTheNextScanAfterOneEvent) {
    ConfigRig t;
    t.control->Break();
    EXPECT_FALSE(t.control->Scan(2400));
    EXPECT_EQ(t.host->events, (std::vector<Event>{{2400, ParityType::None}}));
    EXPECT_EQ(t.line->Written(), "");
    EXPECT_EQ(t.control->BaudRate(), 9600);
    EXPECT_EQ(t.control->ParityMode(), ParityType::Odd);

    // The break was used up: the scan after it runs in full.
    t.host->events.clear();
    EXPECT_FALSE(t.control->Scan(2400));
    EXPECT_EQ(t.host->events.size(), 4u);
}

TEST(ScanTest, InvalidFixedBaudLeavesAPendingBreak) {
    ConfigRig t;
    t.control->Break();
    EXPECT_FALSE(t.control->Scan(19200));
    EXPECT_TRUE(t.control->BreakRequested());
}

TEST(ScanTest, RaisedErrorsEndTheScanAtOnce) {
    // A port that cannot be opened, and an answer too short to decode.
    ConfigRig closed;
    closed.line->FailOpenWith(err::PortUnavailable);
    ExpectError(err::PortUnavailable, [&] { closed.control->Scan(); });
    EXPECT_EQ(closed.host->events.size(), 1u);
    EXPECT_EQ(closed.control->BaudRate(), 9600) << "not put back";
    EXPECT_EQ(closed.control->ParityMode(), ParityType::None) << "not put back";

    ConfigRig shortAnswer;
    shortAnswer.Silent();
    shortAnswer.AnswerRecord("3016");
    ExpectError(err::InvalidArgument, [&] { shortAnswer.control->Scan(); });
    EXPECT_EQ(shortAnswer.host->events.size(), 2u);
    EXPECT_EQ(shortAnswer.control->ParityMode(), ParityType::Even);
}

}  // namespace
}  // namespace kelo
