#include "simulator/Site.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <stdexcept>
#include <tuple>

#include "common/KeloError.h"
#include "simulator/SeededRandom.h"

namespace kelo::sim {

namespace {

constexpr double kDayMs = 86400e3;
constexpr double kNever = std::numeric_limits<double>::infinity();

// Shifts by their start (seconds after midnight) and length.
struct ShiftPattern {
    int start;
    int length;
};
constexpr ShiftPattern kShifts[] = {
    {6 * 3600, 8 * 3600},         // early
    {8 * 3600, 8 * 3600 + 1800},  // day
    {14 * 3600, 8 * 3600},        // late
    {22 * 3600, 8 * 3600},        // night, ends the next morning
};

int64_t DayOf(int64_t civil) {
    return civil >= 0 ? civil / 86400 : -((-civil + 86399) / 86400);
}

}  // namespace

struct Site::SiteTerminal {
    struct Card {
        int number;
        int shift;
        bool saturdays;
    };
    struct Planned {
        int64_t civil;
        int card;
        int key;
        bool operator>(const Planned& o) const {
            return std::tie(civil, card, key) > std::tie(o.civil, o.card, o.key);
        }
    };

    explicit SiteTerminal(uint64_t seed) : rng(seed) {}

    std::string name;
    int number = 0;
    std::shared_ptr<Terminal> terminal;
    SeededRandom rng;
    double driftPerSecond = 0;  // seconds gained per second
    double driftCarry = 0;
    double driftAtMs = 0;
    size_t capacity = kMaxRecords;
    std::vector<Card> cards;
    std::priority_queue<Planned, std::vector<Planned>, std::greater<>> planned;
    int64_t plannedDay = 0;     // every day before it is planned
    double nextCutMs = kNever;  // while it has power
    double backAtMs = kNever;   // while it is dark
    // The clock came back wrong from a power cut and nobody has set it since.
    bool jumped = false;
    // The clock's offset from the true time when the model last moved it;
    // any other change is the collector setting the clock.
    int64_t offsetSeen = 0;
    std::vector<TrueClocking> truth;
};

struct Site::SiteLine {
    explicit SiteLine(uint64_t seed) : rng(seed) {}
    SimulatedLine line;
    std::vector<std::unique_ptr<SiteTerminal>> terminals;
    SeededRandom rng;
    double outageStartMs = kNever;
    double outageEndMs = kNever;
    bool serverOutage = false;
};

namespace {

// The site's line as a collector's port: silent while the line is out,
// refusing to open while its device server is down.
class SitePort : public SerialPort {
  public:
    SitePort(Site& site, int line) : site_(site), index_(line), line_(site.Line(line)) {
        line_.SetOnComm([this] { NotifyComm(); });
    }
    ~SitePort() override {
        line_.SetOnComm(nullptr);
        if (line_.PortOpen()) line_.SetPortOpen(false);
    }

    int16_t CommPort() const override { return line_.CommPort(); }
    void SetCommPort(int16_t port) override { line_.SetCommPort(port); }
    std::string Settings() const override { return line_.Settings(); }
    void SetSettings(const std::string& settings) override { line_.SetSettings(settings); }
    bool PortOpen() const override { return line_.PortOpen(); }
    void SetPortOpen(bool open) override {
        if (open && site_.ServerDown(index_))
            Raise(err::PortIo, "the device server does not answer");
        line_.SetPortOpen(open);
    }
    void Output(const std::string& bytes) override {
        if (!site_.LineSilent(index_)) line_.Output(bytes);
    }
    int32_t OutBufferCount() override { return line_.OutBufferCount(); }
    int32_t InBufferCount() override {
        if (site_.LineSilent(index_)) line_.Input();  // lost on the way
        return line_.InBufferCount();
    }
    std::string Input() override {
        std::string in = line_.Input();
        return site_.LineSilent(index_) ? std::string() : in;
    }
    int32_t CommEvent() const override { return line_.CommEvent(); }
    double NowMs() override { return line_.NowMs(); }
    void WaitForInput(double timeoutMs) override {
        if (site_.LineSilent(index_)) {
            line_.Advance(timeoutMs);
            return;
        }
        line_.WaitForInput(timeoutMs);
    }
    void WaitForDrain() override { line_.WaitForDrain(); }

  private:
    Site& site_;
    int index_;
    SimulatedLine& line_;
};

std::vector<std::string> ReplyFaults(SeededRandom& rng) {
    // Rare enough that most downloads succeed, frequent enough that every
    // kind strikes many times a year; the erase's answer is lost now and
    // then so that its outcome stays unknown.
    const double scale = 0.5 + rng.Unit();
    auto p = [&](double base) { return std::to_string(base * scale); };
    return {
        "bcc:p=" + p(0.002),
        "drop:p=" + p(0.001),
        "split:p=" + p(0.01) + ",ms=3",
        "delay:p=" + p(0.002) + ",ms=400",
        "stray:p=" + p(0.002),
        "parity:p=" + p(0.001),
        "refuse:p=" + p(0.02),
        "drop:letter=D,p=" + p(0.03),
    };
}

}  // namespace

Site::Site(const SiteConfig& config) : config_(config) {
    SeededRandom rng(config.seed * 0x2545F4914F6CDD1Dull + 17);
    const int64_t firstDay = DayOf(config.startCivil);
    for (int l = 0; l < config.lines; ++l) {
        auto line = std::make_unique<SiteLine>(rng.Next());
        for (int i = 0; i < config.terminalsPerLine; ++i) {
            auto t = std::make_unique<SiteTerminal>(rng.Next());
            t->number = i + 1;
            t->name = "line" + std::to_string(l + 1) + "-t" + std::to_string(i + 1);
            TerminalConfig tc;
            tc.ID = t->number;
            // Half the terminals keep no year in their records.
            tc.Yearkeep = i % 2 == 1;
            tc.IDLength = 6 + 2 * t->rng.Between(0, 2);
            tc.StoreIDinASCII = t->rng.Chance(0.5);
            t->terminal = std::make_shared<Terminal>(tc);
            t->terminal->Clock().Set(config.startCivil + t->rng.Between(-30, 30), 0);
            // Up to half a minute a day either way.
            t->driftPerSecond = (t->rng.Unit() * 2 - 1) * 30.0 / 86400.0;
            // The last terminal of a line has a small memory.
            if (i == config.terminalsPerLine - 1) t->capacity = 400;
            for (int c = 0; c < config.cardsPerTerminal; ++c)
                t->cards.push_back({100000 + c, t->rng.Between(0, 3), t->rng.Chance(0.2)});
            t->plannedDay = firstDay - 1;  // the night shift of the day before
            if (config.faults) {
                const auto rules = ReplyFaults(t->rng);
                t->terminal->Faults().Reseed(t->rng.Next());
                for (const auto& rule : rules) t->terminal->Faults().Add(rule);
                t->nextCutMs = t->rng.Waiting(25 * kDayMs);
            }
            line->line.Attach(t->terminal);
            line->terminals.push_back(std::move(t));
        }
        if (config.faults) ScheduleOutage(*line, 0);
        lines_.push_back(std::move(line));
    }
}

Site::~Site() = default;

SimulatedLine& Site::Line(int line) {
    return lines_.at(static_cast<size_t>(line))->line;
}
std::string Site::TerminalName(int line, int index) const {
    return lines_.at(static_cast<size_t>(line))->terminals.at(static_cast<size_t>(index))->name;
}
int Site::TerminalNumber(int line, int index) const {
    return lines_.at(static_cast<size_t>(line))->terminals.at(static_cast<size_t>(index))->number;
}
Terminal& Site::TerminalAt(int line, int index) {
    return *lines_.at(static_cast<size_t>(line))
                ->terminals.at(static_cast<size_t>(index))
                ->terminal;
}
const std::vector<TrueClocking>& Site::Truth(int line, int index) const {
    return lines_.at(static_cast<size_t>(line))->terminals.at(static_cast<size_t>(index))->truth;
}

double Site::EndMs() const {
    return config_.days * kDayMs;
}
int64_t Site::CivilAt(double ms) const {
    return config_.startCivil + static_cast<int64_t>(std::floor(ms / 1000.0));
}

bool Site::LineSilent(int line) {
    SiteLine& l = *lines_.at(static_cast<size_t>(line));
    const double now = l.line.NowMs();
    return !l.serverOutage && now >= l.outageStartMs && now < l.outageEndMs;
}

bool Site::ServerDown(int line) {
    SiteLine& l = *lines_.at(static_cast<size_t>(line));
    const double now = l.line.NowMs();
    return l.serverOutage && now >= l.outageStartMs && now < l.outageEndMs;
}

std::unique_ptr<SerialPort> Site::OpenPort(int line) {
    return std::make_unique<SitePort>(*this, line);
}

void Site::ScheduleOutage(SiteLine& line, double fromMs) {
    line.outageStartMs = fromMs + line.rng.Waiting(30 * kDayMs);
    line.outageEndMs = line.outageStartMs + (1 + 7 * line.rng.Unit()) * 3600e3;
    line.serverOutage = line.rng.Chance(0.5);
    if (line.outageStartMs < EndMs())
        ++faults_[line.serverOutage ? "server outage" : "line outage"];
}

void Site::PlanDay(SiteTerminal& t, int64_t day) {
    const int weekday = static_cast<int>(((day + 4) % 7 + 7) % 7);  // 0 Sunday
    const int64_t midnight = day * 86400;
    auto plan = [&](const SiteTerminal::Card& card, int key, int64_t at) {
        t.planned.push({at, card.number, key});
        // Now and then a card is shown twice in a row.
        if (t.rng.Chance(0.01)) t.planned.push({at + t.rng.Between(2, 20), card.number, key});
    };
    for (const auto& card : t.cards) {
        const bool works = (weekday >= 1 && weekday <= 5) || (weekday == 6 && card.saturdays);
        if (!works || t.rng.Chance(0.04)) continue;
        const ShiftPattern& s = kShifts[card.shift];
        const int64_t in = midnight + s.start + t.rng.Between(-15 * 60, 5 * 60);
        plan(card, 0, in);
        if (!t.rng.Chance(0.1)) {
            const int64_t out = in + 4 * 3600 + t.rng.Between(-20 * 60, 20 * 60);
            plan(card, 2, out);
            plan(card, 3, out + t.rng.Between(25 * 60, 35 * 60));
        }
        plan(card, 1, midnight + s.start + s.length + t.rng.Between(-5 * 60, 25 * 60));
    }
}

void Site::Drift(SiteTerminal& t, double ms) {
    // A clock set by the collector after a jump is right again. Its offset
    // moved by more than the second the two clocks' phases can differ by.
    // (Judged by the setting, not by how far off the clock is: a jump of a
    // few minutes is already close, yet wrong until the collector sets it.)
    if (t.jumped && std::llabs(ClockOffset(t, ms) - t.offsetSeen) > 2) t.jumped = false;
    if (ms <= t.driftAtMs) return;
    t.driftCarry += (ms - t.driftAtMs) / 1000.0 * t.driftPerSecond;
    t.driftAtMs = ms;
    const double whole = std::trunc(t.driftCarry);
    TerminalClock& clock = t.terminal->Clock();
    if (whole != 0) {
        clock.Set(clock.Seconds(ms) + static_cast<int64_t>(whole), ms);
        t.driftCarry -= whole;
    }
    t.offsetSeen = ClockOffset(t, ms);
}

int64_t Site::ClockOffset(SiteTerminal& t, double ms) const {
    return t.terminal->Clock().Seconds(ms) - CivilAt(ms);
}

void Site::Clock(SiteLine& line, SiteTerminal& t, int card, int key, int64_t trueCivil) {
    if (!t.terminal->Powered()) {
        ++dark_;
        return;
    }
    if (t.terminal->Records().size() >= t.capacity) {
        ++full_;
        return;
    }
    TerminalClock& clock = t.terminal->Clock();
    const double now = line.line.NowMs();
    const auto f = clock.Read(now);
    const int idLength = t.terminal->Config().IDLength;
    std::string text = std::to_string(card);
    text.insert(0, static_cast<size_t>(std::max(0, idLength - static_cast<int>(text.size()))), '0');
    t.terminal->AddRecords({{text, key, f.year, f.month, f.day, f.hour, f.minute}});
    t.truth.push_back({trueCivil, clock.Seconds(now), card, key, t.jumped});
    ++made_;
}

void Site::PowerCut(SiteTerminal& t, double ms) {
    ++faults_["power cut"];
    t.terminal->SetPowered(false);
    t.nextCutMs = kNever;
    t.backAtMs = ms + (2 + 178 * t.rng.Unit()) * 60e3;  // 2 minutes to 3 hours
}

void Site::PowerBack(SiteTerminal& t, double ms) {
    t.terminal->SetPowered(true);
    t.backAtMs = kNever;
    t.nextCutMs = ms + t.rng.Waiting(25 * kDayMs);
    // The clock comes back wrong: from a minute up to the configured jump
    // (a day and a half by default), either way.
    TerminalClock& clock = t.terminal->Clock();
    const int64_t jump =
        t.rng.Between(60, config_.maxClockJumpSeconds) * (t.rng.Chance(0.5) ? 1 : -1);
    clock.Set(clock.Seconds(ms) + jump, ms);
    t.jumped = true;
    t.offsetSeen = ClockOffset(t, ms);
}

void Site::RunLineTo(int index, double ms) {
    SiteLine& line = *lines_.at(static_cast<size_t>(index));
    // Time goes on after the end, so that a line that went out at the end
    // comes back for whatever collects it then; only the clockings stop.
    const int64_t endCivil = CivilAt(EndMs());
    const int64_t lastDay = DayOf(endCivil - 1);
    const int64_t planUpTo = std::min(DayOf(CivilAt(std::min(ms, EndMs()))) + 1, lastDay);
    for (auto& t : line.terminals)
        while (t->plannedDay < planUpTo) PlanDay(*t, ++t->plannedDay);

    for (;;) {
        // The earliest thing to happen on the line, up to `ms`.
        SiteTerminal* next = nullptr;
        double at = ms;
        for (auto& t : line.terminals) {
            double when = t->terminal->Powered() ? t->nextCutMs : t->backAtMs;
            if (!t->planned.empty())
                when = std::min(when, (t->planned.top().civil - config_.startCivil) * 1000.0);
            if (when <= at) {
                at = when;
                next = t.get();
            }
        }
        if (!next) break;
        if (at > line.line.NowMs()) line.line.Advance(at - line.line.NowMs());
        const double now = line.line.NowMs();
        Drift(*next, now);
        const double clockingMs = next->planned.empty()
                                      ? kNever
                                      : (next->planned.top().civil - config_.startCivil) * 1000.0;
        const bool powered = next->terminal->Powered();
        if (powered && next->nextCutMs <= now && next->nextCutMs <= clockingMs) {
            PowerCut(*next, now);
        } else if (!powered && next->backAtMs <= now && next->backAtMs <= clockingMs) {
            PowerBack(*next, now);
        } else {
            const auto p = next->planned.top();
            next->planned.pop();
            if (p.civil >= config_.startCivil && p.civil < endCivil)
                Clock(line, *next, p.card, p.key, p.civil);
        }
    }
    if (ms > line.line.NowMs()) line.line.Advance(ms - line.line.NowMs());
    for (auto& t : line.terminals) Drift(*t, line.line.NowMs());
    while (line.outageEndMs <= line.line.NowMs()) ScheduleOutage(line, line.outageEndMs);
}

SiteCounts Site::Counts() const {
    SiteCounts counts;
    counts.faults = faults_;
    counts.clockingsMade = made_;
    counts.darkTerminal = dark_;
    counts.memoryFull = full_;
    const std::pair<FaultKind, const char*> kinds[] = {
        {FaultKind::BadBlockCheck, "bad block check"},
        {FaultKind::Drop, "reply dropped"},
        {FaultKind::Split, "reply split"},
        {FaultKind::Delay, "reply late"},
        {FaultKind::Refuse, "frame refused"},
        {FaultKind::StrayBytes, "stray bytes"},
        {FaultKind::ParityError, "parity error"},
    };
    for (const auto& line : lines_)
        for (const auto& t : line->terminals)
            for (const auto& [kind, name] : kinds)
                counts.faults[name] += t->terminal->Faults().Hits(kind);
    return counts;
}

}  // namespace kelo::sim
