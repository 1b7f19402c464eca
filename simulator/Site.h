#pragma once
// A site of attendance terminals over months of virtual time: several lines
// of several terminals, a staff of cards clocking by their shifts, clocks
// that drift, terminals that lose power and lines that go silent for hours,
// on top of the reply faults a terminal already has. The site writes down
// every clocking it makes with its true time, so that whatever collected
// the terminals can be checked against the truth.
//
// Each line runs its own virtual clock (its SimulatedLine); model time 0 of
// every line is the site's start, so a line at model time t is at civil
// time start + t. A line is brought up to a moment with RunLineTo, which
// plays what happens on it until then in time order.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

struct SiteConfig {
    uint64_t seed = 1;
    int lines = 8;
    int terminalsPerLine = 4;
    int64_t startCivil = 0;  // the true local time at model time 0
    int days = 7;            // clockings are made for so long; time goes on after
    int cardsPerTerminal = 60;
    bool faults = true;  // reply faults, power cuts and outages
    // A clock comes back from a power cut from a minute up to this far off,
    // either way.
    int maxClockJumpSeconds = 36 * 3600;
};

// One clocking as it truly happened.
struct TrueClocking {
    int64_t trueCivil = 0;   // when the card was shown
    int64_t stampCivil = 0;  // what the terminal's clock read then
    int card = 0;            // the card's number
    int key = 0;
    bool clockJumped = false;  // the clock had jumped at a power cut and was not yet set
};

// Events the site itself caused, by kind, for the report.
struct SiteCounts {
    std::map<std::string, int64_t> faults;  // "power cut", "line outage", ...
    int64_t clockingsMade = 0;
    int64_t darkTerminal = 0;  // cards shown to a terminal without power: no clocking
    int64_t memoryFull = 0;    // clockings the terminal had no room for
};

class Site {
  public:
    explicit Site(const SiteConfig& config);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    struct SiteTerminal;
    struct SiteLine;

    int Lines() const { return config_.lines; }
    int TerminalsPerLine() const { return config_.terminalsPerLine; }
    const SiteConfig& Config() const { return config_; }
    SimulatedLine& Line(int line);
    std::string TerminalName(int line, int index) const;
    int TerminalNumber(int line, int index) const;
    Terminal& TerminalAt(int line, int index);
    const std::vector<TrueClocking>& Truth(int line, int index) const;

    // Plays the line up to model time `ms`: clockings, drift, power cuts and
    // outages, advancing the line's clock to each of them. Never goes back.
    void RunLineTo(int line, double ms);
    // Whether the line (or the device server before it) is down at its now.
    bool LineSilent(int line);
    bool ServerDown(int line);

    // A port for a collector on `line`: the line itself, silent during a line
    // outage and refusing to open while the device server is down.
    std::unique_ptr<SerialPort> OpenPort(int line);

    double EndMs() const;
    int64_t CivilAt(double ms) const;
    SiteCounts Counts() const;

  private:
    void Drift(SiteTerminal& t, double ms);
    int64_t ClockOffset(SiteTerminal& t, double ms) const;
    void Clock(SiteLine& line, SiteTerminal& t, int card, int key, int64_t trueCivil);
    void PlanDay(SiteTerminal& t, int64_t day);
    void PowerCut(SiteTerminal& t, double ms);
    void PowerBack(SiteTerminal& t, double ms);
    void ScheduleOutage(SiteLine& line, double fromMs);

    SiteConfig config_;
    std::vector<std::unique_ptr<SiteLine>> lines_;
    std::map<std::string, int64_t> faults_;
    int64_t made_ = 0;
    int64_t dark_ = 0;
    int64_t full_ = 0;
};

}  // namespace kelo::sim
