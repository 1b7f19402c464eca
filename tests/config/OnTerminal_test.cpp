// The configuration and the scan against the simulated terminal: the record
// the terminal itself encodes and decodes, its line settings, its resets.

#include <gtest/gtest.h>

#include <chrono>

#include "ConfigRig.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"

namespace kelo {
namespace {

using sim::SimulatedLine;
using sim::Terminal;
using sim::TerminalConfig;
using test::ScanHost;
using Event = std::pair<int16_t, ParityType>;

// A control loaded with its defaults (9600 baud, odd parity, terminal 0) on an
// in-process line; a terminal is attached when given.
struct TerminalRig {
    // Without a terminal the line stays empty, as the silent-line scan needs. The rig keeps a raw
    // pointer to the line after the control takes ownership, so that pointer is only valid while
    // the control lives.
    explicit TerminalRig(std::shared_ptr<Terminal> t = nullptr) : terminal(std::move(t)) {
        auto owned = std::make_unique<SimulatedLine>();
        if (terminal) owned->Attach(terminal);
        line = owned.get();
        host = std::make_shared<ScanHost>();
        control = KeloControl::Create(host, std::move(owned));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);
        config = control->Config();
    }
    explicit TerminalRig(const TerminalConfig& c) : TerminalRig(std::make_shared<Terminal>(c)) {}

    // Moves the link to the line settings the terminal runs with.
    void FollowTerminal() {
        // The link must use the terminal's speed, parity and number, or every query after a commit
        // that changed them times out.
        const TerminalConfig& c = terminal->Config();
        control->SetBaudRate(static_cast<int16_t>(c.BaudRate));
        control->SetParityMode(c.Parity);
        control->SetID(static_cast<int16_t>(c.ID));
    }

    std::shared_ptr<Terminal> terminal;
    SimulatedLine* line;
    std::shared_ptr<ScanHost> host;
    std::shared_ptr<KeloControl> control;
    std::shared_ptr<clsConfig> config;
};

// The properties as the terminal's own record would hold them.
TerminalConfig Shown(const clsConfig& c) {
    TerminalConfig t;
    t.ID = c.ID();
    t.Parity = c.Parity();
    t.BaudRate = c.BaudRate();
    t.Yearkeep = c.Yearkeep();
    t.MagneticInput = c.MagneticInput();
    t.MagneticCardType = c.MagneticCardType();
    t.IDAddress = c.IDAddress();
    t.IDLength = c.IDLength();
    t.DoorOpen = c.DoorOpen();
    t.DisplayID = c.DisplayID();
    t.StoreIDinASCII = c.StoreIDinASCII();
    t.PWDCheck = static_cast<int>(c.PWDCheck());
    return t;
}

// Through the puts, card type first.
void Apply(clsConfig& c, const TerminalConfig& t) {
    // Each value goes through the public setter, so any check a setter makes applies to these
    // tests too.
    c.SetMagneticCardType(static_cast<int16_t>(t.MagneticCardType));
    c.SetID(static_cast<int16_t>(t.ID));
    c.SetParity(t.Parity);
    c.SetBaudRate(static_cast<int16_t>(t.BaudRate));
    c.SetYearkeep(t.Yearkeep);
    c.SetMagneticInput(t.MagneticInput);
    c.SetIDAddress(static_cast<int16_t>(t.IDAddress));
    c.SetIDLength(static_cast<int16_t>(t.IDLength));
    c.SetDoorOpen(static_cast<int16_t>(t.DoorOpen));
    c.SetDisplayID(t.DisplayID);
    c.SetStoreIDinASCII(t.StoreIDinASCII);
    c.SetPWDCheck(static_cast<PWDType>(t.PWDCheck));
}

TerminalConfig Example() {
    TerminalConfig t;
    t.ID = 5;
    t.Parity = ParityType::Odd;
    t.BaudRate = 9600;
    t.MagneticCardType = 1;
    t.MagneticInput = false;
    t.Yearkeep = true;
    t.PWDCheck = 3;
    t.DisplayID = true;
    t.StoreIDinASCII = false;
    t.IDAddress = 20;
    t.IDLength = 10;
    t.DoorOpen = 3;
    return t;
}

// ---------------------------------------------------------------------------
// Configuration

TEST(ConfigOnTerminalTest, RefreshReadsWhatTheTerminalHolds) {
    TerminalRig t(Example());
    // The terminal's own encoding is pinned here, so that OrgData below can be compared with it.
    ASSERT_EQ(t.terminal->Config().Encode(), "353757140:03");
    t.control->SetID(5);
    // A non-zero error code is set first to show that a successful Refresh clears it.
    t.control->SetErrorCode(1);
    EXPECT_TRUE(t.config->Refresh());
    EXPECT_EQ(Shown(*t.config), Example());
    EXPECT_EQ(t.config->OrgData(), "353757140:03");
    // Refresh also passes the ID length read from the record on to the control.
    EXPECT_EQ(t.control->IDLen(), 10);
    EXPECT_EQ(t.control->ErrorCode(), 0);
}

TEST(ConfigOnTerminalTest, CommitThenRefreshRoundTrips) {
    std::vector<TerminalConfig> cases;
    cases.push_back(Example());
    {
        TerminalConfig c;  // everything at one end of its range
        c.ID = 31;
        c.Parity = ParityType::None;
        c.BaudRate = 300;
        c.Yearkeep = false;
        c.MagneticInput = true;
        c.MagneticCardType = 3;
        c.IDAddress = 36;
        c.IDLength = 69;
        c.DoorOpen = 255;
        c.DisplayID = false;
        c.StoreIDinASCII = true;
        c.PWDCheck = 2;
        cases.push_back(c);
    }
    {
        TerminalConfig c;  // and at the other
        c.ID = 0;
        c.Parity = ParityType::Mark;
        c.BaudRate = 4800;
        c.MagneticCardType = 0;
        c.IDAddress = 1;
        c.IDLength = 1;
        c.DoorOpen = 0;
        c.PWDCheck = 1;
        cases.push_back(c);
    }
    {
        TerminalConfig c;
        c.ID = 16;
        c.Parity = ParityType::Even;
        c.BaudRate = 1200;
        c.MagneticCardType = 1;
        c.IDLength = 104;
        cases.push_back(c);
    }
    for (const TerminalConfig& want : cases) {
        SCOPED_TRACE(want.Encode());
        // Each case gets a fresh terminal, so the reset count starts at 0 and the link starts at
        // 9600 baud, odd parity.
        TerminalRig t{TerminalConfig{}};  // terminal 0 at 9600 baud, odd parity
        const TerminalConfig before = t.terminal->Config();
        Apply(*t.config, want);
        EXPECT_TRUE(t.config->Commit());
        EXPECT_EQ(t.terminal->Config(), want);
        EXPECT_EQ(t.terminal->ResetCount(), 1);
        // The control takes the committed number, so later queries address the terminal's new ID.
        EXPECT_EQ(t.control->ID(), want.ID);
        EXPECT_EQ(t.control->ErrorCode(), 0);

        // Until the link follows, the terminal hears nothing it understands
        // (unless the line settings stayed as they were).
        Apply(*t.config, before);
        // The link is still at 9600 baud, odd parity. For Example, which runs at those settings,
        // Refresh still succeeds; for the 300-baud, no-parity case it times out.
        const bool sameLine = want.BaudRate == 9600 && want.Parity == ParityType::Odd;
        EXPECT_EQ(t.config->Refresh(), sameLine);
        if (!sameLine) {
            EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
            // A failed Refresh leaves the properties as they were just set.
            EXPECT_EQ(Shown(*t.config), before);
        }

        t.FollowTerminal();
        EXPECT_TRUE(t.config->Refresh());
        EXPECT_EQ(Shown(*t.config), want);
        EXPECT_EQ(t.control->IDLen(), want.IDLength);
    }
}

TEST(ConfigOnTerminalTest, RefusedCommitKeepsTheNumberAndSendsNoReset) {
    TerminalRig t{TerminalConfig{}};
    t.control->SetID(0);
    TerminalConfig wanted = Example();
    Apply(*t.config, wanted);
    // The property accepts 5, but the terminal refuses the record that holds it.
    t.config->SetMagneticCardType(5);  // taken by the property, not by the terminal
    t.host->changed.clear();
    EXPECT_FALSE(t.config->Commit());
    EXPECT_EQ(t.control->ErrorCode(), code::Refused);
    EXPECT_EQ(t.control->ID(), 0);
    // The ID was kept, so no property change was reported.
    EXPECT_TRUE(t.host->changed.empty());
    EXPECT_EQ(t.terminal->ResetCount(), 0);
    EXPECT_EQ(t.terminal->Config(), TerminalConfig{});
    // The write still ends with EOT after the refusal.
    EXPECT_EQ(t.line->Sent().back(), ctl::EOT) << "the write is still ended";
}

TEST(ConfigOnTerminalTest, VersionText) {
    auto terminal = std::make_shared<Terminal>();
    terminal->SetVersion("KV 2.10");
    TerminalRig t(terminal);
    EXPECT_TRUE(t.config->GetDevVersion());
    EXPECT_EQ(t.config->DeviceVersion(), "KV 2.10");
}

// ---------------------------------------------------------------------------
// Scan

std::vector<Event> AllParities(int16_t baud) {
    // This is the order in which the scan tries the parities at each speed.
    return {{baud, ParityType::None},
            {baud, ParityType::Even},
            {baud, ParityType::Mark},
            {baud, ParityType::Odd}};
}

TerminalConfig At(int baud, ParityType parity) {
    TerminalConfig c;
    c.BaudRate = baud;
    c.Parity = parity;
    return c;
}

TEST(ScanOnTerminalTest, FindsTerminalAt4800EvenParityAfterSixTries) {
    // The scan finds this terminal at its sixth try: four tries at 9600 baud, then 4800 with no
    // parity, then 4800 with even parity. The error code 4 set below is cleared by the success.
    TerminalRig t(At(4800, ParityType::Even));
    t.control->SetErrorCode(4);
    EXPECT_TRUE(t.control->Scan());
    std::vector<Event> want = AllParities(9600);
    want.push_back({4800, ParityType::None});
    want.push_back({4800, ParityType::Even});
    EXPECT_EQ(t.host->events, want);
    // The host's DoEvents runs once per try.
    EXPECT_EQ(t.host->yields, 6);
    EXPECT_EQ(t.control->BaudRate(), 4800);
    EXPECT_EQ(t.control->ParityMode(), ParityType::Even);
    EXPECT_EQ(t.control->ErrorCode(), 0);
    // A successful scan also loads the configuration from the terminal it found.
    EXPECT_EQ(Shown(*t.config), t.terminal->Config());
}

TEST(ScanOnTerminalTest, SilentLineTriesAll24AndPutsTheSettingsBack) {
    TerminalRig t;  // nothing on the line
    t.control->SetBaudRate(1200);
    t.control->SetParityMode(ParityType::Mark);
    t.host->changed.clear();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.control->Scan());
    // The line keeps its own clock in NowMs: 24 reply time-outs pass on that clock, but less than
    // a second of real time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    std::vector<Event> want;
    for (int16_t baud : {9600, 4800, 2400, 1200, 600, 300})
        for (const Event& e : AllParities(baud)) want.push_back(e);
    EXPECT_EQ(t.host->events, want);
    EXPECT_EQ(t.control->BaudRate(), 1200);
    EXPECT_EQ(t.control->ParityMode(), ParityType::Mark);
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut) << "what the last probe left";
    // The settings went back through the property setters, so they are saved.
    ASSERT_GE(t.host->changed.size(), 2u);
    EXPECT_EQ(t.host->changed[t.host->changed.size() - 2], "BaudRate");
    EXPECT_EQ(t.host->changed.back(), "ParityMode");
    // Each try waited out one reply time-out of its speed.
    EXPECT_GT(t.line->NowMs(), 24 * 2000.0);
    // 24 tries of 4 bytes each make 96 bytes.
    EXPECT_EQ(t.line->Sent().size(), 24u * 4) << "ENQ, address, M and the ACK after each";
}

TEST(ScanOnTerminalTest, FixedBaud) {
    struct Case {
        int16_t fixedBaud;
        std::vector<Event> events;
        bool found;
        int32_t errorCode;
    };
    std::vector<Event> twoAt4800 = {{4800, ParityType::None}, {4800, ParityType::Even}};
    // A fixed speed tries only its four parities. 19200, 150, -1 and 2401 are not among the six
    // scanned speeds, so they fail with BadFrame before any event and without opening the line.
    const Case cases[] = {
        {2400, AllParities(2400), false, code::TimedOut},
        {4800, twoAt4800, true, code::Ok},
        {19200, {}, false, code::BadFrame},
        {150, {}, false, code::BadFrame},
        {-1, {}, false, code::BadFrame},
        {2401, {}, false, code::BadFrame},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fixedBaud);
        TerminalRig t(At(4800, ParityType::Even));
        EXPECT_EQ(t.control->Scan(k.fixedBaud), k.found);
        EXPECT_EQ(t.host->events, k.events);
        EXPECT_EQ(t.control->ErrorCode(), k.errorCode);
        // When nothing is found, the loaded defaults of 9600 baud, odd parity stay in place.
        EXPECT_EQ(t.control->BaudRate(), k.found ? 4800 : 9600);
        EXPECT_EQ(t.control->ParityMode(), k.found ? ParityType::Even : ParityType::Odd);
        if (k.events.empty()) {
            EXPECT_EQ(t.line->OpenCount(), 0) << "nothing touched the line";
        }
    }
}

TEST(ScanOnTerminalTest, BreakFromTheEventStopsBeforeTheProbe) {
    for (size_t breakAt : {1u, 3u, 6u}) {
        SCOPED_TRACE(breakAt);
        // Found at the sixth try, were it not for the break.
        TerminalRig t(At(4800, ParityType::Even));
        t.host->onEvent = [&] {
            // A break asked for inside the event stops the scan before that try's probe. With
            // breakAt 3, two full probes went out, which is 8 bytes.
            if (t.host->events.size() == breakAt) t.control->Break();
        };
        EXPECT_FALSE(t.control->Scan());
        EXPECT_EQ(t.host->events.size(), breakAt);
        EXPECT_EQ(t.line->Sent().size(), (breakAt - 1) * 4) << "one probe per try before it";
        // The scan uses up the break, so none is left pending afterwards.
        EXPECT_FALSE(t.control->BreakRequested());
        EXPECT_EQ(t.control->BaudRate(), 9600);
        EXPECT_EQ(t.control->ParityMode(), ParityType::Odd);
    }
}

TEST(ScanOnTerminalTest, PendingBreakStopsTheNextScanAfterOneEvent) {
    TerminalRig t(At(9600, ParityType::None));  // would answer the first try
    // A break asked for before Scan still lets the first event through, but nothing is sent.
    t.control->Break();
    EXPECT_FALSE(t.control->Scan());
    EXPECT_EQ(t.host->events, (std::vector<Event>{{9600, ParityType::None}}));
    EXPECT_EQ(t.line->Sent(), "");
    EXPECT_EQ(t.control->ParityMode(), ParityType::Odd);

    // The break was used up.
    t.host->events.clear();
    // With the break used up, the terminal answers the very first try, so only one event occurs.
    EXPECT_TRUE(t.control->Scan());
    EXPECT_EQ(t.host->events.size(), 1u);
}

}  // namespace
}  // namespace kelo
