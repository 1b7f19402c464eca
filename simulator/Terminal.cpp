/*
 * Models the terminal as a byte-driven state machine over its stored data. Receive takes one byte
 * at a time and moves phase_ through addressing and a command letter, then into a query answer, a
 * block download, a single write or a table transfer; data frames are gathered byte by byte and
 * handed to Frame once the block check arrives. Every reply goes through Reply, which lets the
 * fault plan shape it into pieces. Setters and write commands check ranges before storing and bump
 * revision_ through Changed, while TerminalClock keeps time as a base value plus elapsed model
 * time, with a weekday offset of its own.
 */
#include "simulator/Terminal.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "link/Frame.h"

namespace kelo::sim {

namespace {

using namespace std::chrono;

std::string Two(int value) {
    char buf[8];
    // Wraps to the last two digits, negatives included: 2024 gives "24", -1 gives "99".
    std::snprintf(buf, sizeof buf, "%02d", ((value % 100) + 100) % 100);
    return buf;
}

// A frame as the terminal sends it; unlike a parameter, an empty answer is
// still a frame.
std::string Framed(const std::string& data) {
    // An empty answer is built by hand as STX, ETX and their XOR as the block check.
    if (data.empty()) return {ctl::STX, ctl::ETX, static_cast<char>(ctl::STX ^ ctl::ETX)};
    return EncodeFrame(data);
}

int DigitsAt(const std::string& s, size_t at) {
    // Needs two digit characters at `at`; ApplyWrite checks length and digits before calling.
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool AllDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int DaysIn(int month) {
    // February always has 29 days, so the "S" check accepts 29 February in any year and
    // CivilSeconds then turns it into 1 March of a common year. The month must be 1-12.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1];
}

}  // namespace

bool SameLine(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits;
}

// --- Clock -------------------------------------------------------------------------

int64_t TerminalClock::CivilSeconds(int year, int month, int day, int hour, int minute,
                                    int second) {
    // Days past the month's end run on into the next month (29 February of a
    // common year is 1 March).
    sys_days first =
        year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{1}};
    // 2000-01-01 is day 10957 of the epoch, giving 946684800; day 31 of a 30-day month adds 30
    // days to the first and lands on the 1st of the next month.
    int64_t days = first.time_since_epoch().count() + day - 1;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void TerminalClock::Set(int64_t civil, double atMs) {
    base_ = civil;
    baseAtMs_ = atMs;
}

int64_t TerminalClock::Seconds(double nowMs) const {
    // Whole seconds since the last Set, floored: a clock set at 1500 ms moves on at 2500 ms, not
    // at 2000.
    return base_ + static_cast<int64_t>(std::floor((nowMs - baseAtMs_) / 1000.0));
}

TerminalClock::Fields TerminalClock::Read(double nowMs) const {
    int64_t s = Seconds(nowMs);
    // Floor division, so times before 1970 still split into a day and a second 0-86399 within it:
    // s = -1 gives day -1 and 86399, that is 1969-12-31 23:59:59.
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t rest = s - days * 86400;
    sys_days d{std::chrono::days{days}};
    year_month_day ymd{d};
    Fields f{};
    f.year = static_cast<int>(ymd.year());
    f.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    f.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    // c_encoding counts Sunday as 0; the offset shifts it and +1 maps it to 1 Sunday - 7 Saturday.
    // 1970-01-01 is a Thursday, 4, and reads as 5 with offset 0.
    f.weekday =
        static_cast<int>((weekday{d}.c_encoding() + static_cast<unsigned>(weekdayOffset_)) % 7) + 1;
    return f;
}

void TerminalClock::SetWeekday(int wd, double nowMs) {
    int64_t s = Seconds(nowMs);
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int calendar = static_cast<int>(weekday{sys_days{std::chrono::days{days}}}.c_encoding());
    // Stores how far the wanted weekday is from the calendar's: wanting 2 (Monday) on a Thursday
    // gives 2 - 1 - 4 = -3, folded to 4, and this offset then rides along as days pass.
    SetWeekdayOffset(wd - 1 - calendar);
}

// --- Terminal ------------------------------------------------------------------------

Terminal::Terminal(TerminalConfig config) {
    SetConfig(config);
}

void Terminal::SetConfig(const TerminalConfig& config) {
    // A rejected config throws before anything changes; an accepted one takes its line settings at
    // once, unlike a "P" write.
    std::string problem = config.Problem();
    if (!problem.empty()) throw std::invalid_argument("configuration: " + problem);
    config_ = config;
    line_ = config.Line();
    Changed();
}

void Terminal::SetAlarms(std::vector<Alarm> alarms) {
    if (alarms.size() > kMaxAlarms) throw std::invalid_argument("more than 28 alarms");
    // The encode-decode round trip refuses alarms whose fields do not survive the wire form; on
    // any failure the old list stays.
    for (const Alarm& a : alarms)
        if (!Alarm::Decode(a.Encode()) || a.Delay < 0 || a.Delay > 3599)
            throw std::invalid_argument("alarm out of range");
    alarms_ = std::move(alarms);
    Changed();
}

void Terminal::SetDepartments(int company, std::vector<int> departments) {
    if (departments.size() > kMaxDepartments)
        throw std::invalid_argument("more than 16 departments");
    // Every code is checked before anything is stored, so a failure leaves company and departments
    // as they were.
    auto bad = [](int code) { return code < 0 || code > 9999; };
    if (bad(company)) throw std::invalid_argument("company code outside 0-9999");
    for (int d : departments)
        if (bad(d)) throw std::invalid_argument("department code outside 0-9999");
    company_ = company;
    departments_ = std::move(departments);
    Changed();
}

void Terminal::SetShifts(std::vector<Shift> shifts) {
    if (shifts.size() > kMaxShifts) throw std::invalid_argument("more than 20 shifts");
    for (const Shift& s : shifts)
        if (s.LockKey < 0 || s.LockKey > 9 || s.Delay < 0 || s.Delay > 99 ||
            !Shift::Decode(s.Encode()))
            throw std::invalid_argument("shift out of range");
    shifts_ = std::move(shifts);
    Changed();
}

void Terminal::SetPowered(bool powered) {
    // Only the off-to-on step restarts the dialogue and takes the stored line settings; switching
    // off keeps the state, which Receive then ignores.
    if (powered && !powered_) {
        phase_ = Phase::Idle;
        inFrame_ = false;
        letter_ = 0;
        line_ = config_.Line();
    }
    powered_ = powered;
}

void Terminal::AddRecords(const std::vector<Clocking>& records) {
    // While dark nothing is stored and the revision does not move.
    if (!powered_) return;
    for (const Clocking& r : records) {
        // Clockings past kMaxRecords are dropped without error; the revision moves even when none
        // fit.
        if (records_.size() >= kMaxRecords) break;
        records_.push_back(r);
    }
    Changed();
}

void Terminal::EraseRecords() {
    records_.clear();
    Changed();
}

void Terminal::SetBlockSize(int records) {
    if (records < 1) throw std::invalid_argument("a block holds at least one record");
    blockSize_ = records;
}

std::string Terminal::ClockAnswer(double nowMs) const {
    auto f = clock_.Read(nowMs);
    return Two(f.year) + Two(f.month) + Two(f.day) + Two(f.hour) + Two(f.minute) + Two(f.second);
}

std::string Terminal::CenturyAnswer(double nowMs) const {
    auto f = clock_.Read(nowMs);
    // One weekday digit and two century digits: "0520" for a Thursday in 20xx.
    return "0" + std::to_string(f.weekday) + Two(f.year / 100);
}

std::string Terminal::AlarmAnswer() const {
    std::string s;
    // Each alarm is followed by kSlotEnd, the last one too; no alarms give an empty answer.
    for (const Alarm& a : alarms_) s += a.Encode() + kSlotEnd;
    return s;
}

std::string Terminal::DepartmentAnswer() const {
    // The company always comes first, so an empty department list still answers one slot.
    std::string s = EncodeCode(company_) + kSlotEnd;
    for (int d : departments_) s += EncodeCode(d) + kSlotEnd;
    return s;
}

std::string Terminal::ShiftAnswer() const {
    std::string s;
    for (const Shift& sh : shifts_) s += sh.Encode() + kSlotEnd;
    return s;
}

std::string Terminal::CountAnswer() const {
    return EncodeCount(records_.size());
}

namespace {
template <class T, class F>
std::vector<std::string> Blocks(const std::vector<T>& items, size_t per, F format) {
    std::vector<std::string> blocks;
    // Fixed chunks of `per` items: 33 records at 16 a block give blocks of 16, 16 and 1; no
    // records give one empty block, which Framed still sends as a frame.
    for (size_t i = 0; i < items.size(); i += per) {
        std::string block;
        for (size_t j = i; j < items.size() && j < i + per; ++j) block += format(items[j]);
        blocks.push_back(std::move(block));
    }
    if (blocks.empty()) blocks.emplace_back();
    return blocks;
}
}  // namespace

std::vector<std::string> Terminal::RecordBlocks() const {
    // Each record is laid out by FormatRecord with the configuration current when "I" arrives.
    return Blocks(records_, static_cast<size_t>(blockSize_),
                  [&](const Clocking& c) { return FormatRecord(c, config_); });
}

std::vector<std::string> Terminal::RawBlocks() const {
    return Blocks(raw_, static_cast<size_t>(blockSize_), [](const std::string& s) { return s; });
}

// --- The dialogue ----------------------------------------------------------------------

std::string Terminal::Talk(std::string_view bytes, double nowMs) {
    std::string out;
    // Only the bytes are joined; each piece's timing and stopTalking are dropped.
    for (char b : bytes)
        for (const ReplyPiece& p : Receive(b, nowMs).pieces) out += p.bytes;
    return out;
}

void Terminal::Reply(const std::string& bytes, Response& out) {
    // The fault plan, given the current letter and turnaround, turns the bytes into pieces, which
    // are appended after any already in `out`.
    auto pieces = faults_.Shape(bytes, letter_, turnaroundMs_);
    out.pieces.insert(out.pieces.end(), pieces.begin(), pieces.end());
}

Response Terminal::Receive(char byte, double nowMs) {
    Response out;
    // Captured before anything below runs, so an "R" reset changes line_ only for later bytes.
    out.line = line_;
    if (!powered_) {
        // Nothing is heard, and what was still waiting to go out is dropped.
        out.stopTalking = true;
        return out;
    }
    // This comes before the ENQ test, so a block check with ENQ's value closes the frame instead
    // of starting a dialogue.
    if (inFrame_ && afterEtx_) {
        // The block check character, whatever its value (ENQ included).
        frame_ += byte;
        inFrame_ = false;
        // The data is the frame without its leading STX and its trailing ETX and check: STX A B
        // ETX check gives "AB".
        Frame(frame_.substr(1, frame_.size() - 3), CheckFrame(frame_), nowMs, out);
        return out;
    }
    if (byte == ctl::ENQ) {
        // Whatever was going on is over: a new dialogue starts.
        out.stopTalking = true;
        phase_ = Phase::Enq;
        inFrame_ = false;
        letter_ = 0;
        return out;
    }
    switch (phase_) {
        case Phase::Idle:
        case Phase::Deselected:
            break;
        case Phase::Enq:
            // Any other address deselects this terminal, and its bytes are ignored until the next
            // ENQ.
            phase_ = byte == Address() ? Phase::Addressed : Phase::Deselected;
            break;
        case Phase::Addressed:
            // Set before Letter, so a letter that sets no phase of its own, such as an unknown
            // one, leaves the terminal idle.
            phase_ = Phase::Idle;
            letter_ = byte;
            Letter(byte, nowMs, out);
            break;
        case Phase::Answered:
            // Any other byte leaves the phase as it is, so a later NAK still repeats the answer.
            if (byte == ctl::NAK)
                Reply(lastAnswer_, out);
            else if (byte == ctl::ACK || byte == ctl::EOT)
                phase_ = Phase::Idle;
            break;
        case Phase::Download:
            DownloadByte(byte, out);
            break;
        case Phase::AwaitFrame:
        case Phase::AwaitEnd:
        case Phase::Table:
            WriteByte(byte);
            break;
    }
    return out;
}

void Terminal::DownloadByte(char byte, Response& out) {
    if (byte == ctl::ACK) {
        // With two blocks: the letter sent block 0, the first ACK sends block 1, the second sends
        // EOT, and from then on every ACK or NAK gets EOT.
        if (!downloadDone_ && block_ + 1 < blocks_.size()) {
            ++block_;
            SendBlock(out);
        } else {
            downloadDone_ = true;
            Reply(std::string(1, ctl::EOT), out);
        }
    } else if (byte == ctl::NAK) {
        if (downloadDone_)
            Reply(std::string(1, ctl::EOT), out);
        else
            SendBlock(out);
    } else if (byte == ctl::EOT) {
        phase_ = Phase::Idle;
    }
}

void Terminal::WriteByte(char byte) {
    if (inFrame_) {
        // A second STX inside a frame starts it over; an ETX marks the next byte as the check,
        // which Receive takes.
        if (byte == ctl::STX) {
            frame_.assign(1, ctl::STX);
        } else {
            frame_ += byte;
            afterEtx_ = byte == ctl::ETX;
        }
    } else if (byte == ctl::STX) {
        inFrame_ = true;
        afterEtx_ = false;
        frame_.assign(1, ctl::STX);
    } else if (byte == ctl::EOT) {
        // Only a transfer with at least one frame and no refused frame is applied; otherwise the
        // EOT just ends it and the tables stay. Outside a frame, bytes other than STX and EOT are
        // ignored.
        if (phase_ == Phase::Table && tableFrames_ > 0 && !tableFailed_) ApplyTable();
        phase_ = Phase::Idle;
    }
}

void Terminal::SendBlock(Response& out) {
    Reply(Framed(blocks_[block_]), out);
}

void Terminal::Letter(char letter, double nowMs, Response& out) {
    std::string answer;
    switch (letter) {
        case 'A':
            answer = CountAnswer();
            break;
        case 'B':
            answer = AlarmAnswer();
            break;
        case 'C':
            answer = DepartmentAnswer();
            break;
        case 'H':
            answer = CenturyAnswer(nowMs);
            break;
        case 'J':
            answer = ShiftAnswer();
            break;
        case 'M':
            answer = config_.Encode();
            break;
        case 'T':
            answer = ClockAnswer(nowMs);
            break;
        case 'Z':
            answer = version_;
            break;
        case 'I':
        case 'L':
            // The blocks are taken now, so records added during the download are not part of it.
            blocks_ = letter == 'I' ? RecordBlocks() : RawBlocks();
            block_ = 0;
            downloadDone_ = false;
            phase_ = Phase::Download;
            SendBlock(out);
            return;
        case 'S':
        case 'G':
        case 'P':
        case 'F':
            phase_ = Phase::AwaitFrame;
            inFrame_ = false;
            Reply(std::string(1, ctl::ACK), out);
            return;
        case 'U':
        case 'V':
        case 'K':
            phase_ = Phase::Table;
            inFrame_ = false;
            // Staging is cleared so a table never mixes with a previous transfer's entries.
            tableFrames_ = 0;
            tableFailed_ = false;
            newAlarms_.clear();
            newDepartments_.clear();
            newShifts_.clear();
            newCompany_ = 0;
            Reply(std::string(1, ctl::ACK), out);
            return;
        case 'D':
            if (faults_.RefuseErase()) {
                // Refused: the records stay, and no EOT is awaited.
                Reply(std::string(1, ctl::NAK), out);
                return;
            }
            EraseRecords();
            phase_ = Phase::AwaitEnd;
            inFrame_ = false;
            Reply(std::string(1, ctl::ACK), out);
            return;
        case 'R':
            // Restarts: a new configuration's line settings take effect now,
            // after the reply has gone out with the old ones.
            Reply(std::string(1, ctl::ACK), out);
            // Only the line settings change; the stored data and clock are kept.
            ++resets_;
            line_ = config_.Line();
            return;
        default:
            return;  // not a command of this terminal: no answer
    }
    // Kept framed so a NAK in the Answered phase resends exactly the same bytes.
    lastAnswer_ = Framed(answer);
    phase_ = Phase::Answered;
    Reply(lastAnswer_, out);
}

void Terminal::Frame(const std::string& data, bool sound, double nowMs, Response& out) {
    // A frame after an accepted write gets no reply at all.
    if (phase_ == Phase::AwaitEnd) return;  // the write is done; nothing more is taken
    bool ok = sound && !faults_.RefuseFrame(letter_);
    if (phase_ == Phase::Table) {
        ok = ok && AddTableEntry(data);
        // Counted whether accepted or not; one refusal spoils the whole transfer, though later
        // frames are still answered.
        ++tableFrames_;
        if (!ok) tableFailed_ = true;
    } else {
        ok = ok && ApplyWrite(data, nowMs);
        // A refused write stays in AwaitFrame, so the computer can send the frame again.
        if (ok) phase_ = Phase::AwaitEnd;
    }
    Reply(std::string(1, ok ? ctl::ACK : ctl::NAK), out);
}

bool Terminal::ApplyWrite(const std::string& data, double nowMs) {
    switch (letter_) {
        case 'S': {
            if (data.size() != 12 || !AllDigits(data)) return false;
            int yy = DigitsAt(data, 0), mo = DigitsAt(data, 2), dd = DigitsAt(data, 4);
            int hh = DigitsAt(data, 6), mi = DigitsAt(data, 8), ss = DigitsAt(data, 10);
            if (mo < 1 || mo > 12 || dd < 1 || dd > DaysIn(mo) || hh > 23 || mi > 59 || ss > 59)
                return false;
            // The weekday keeps its own count, as the clock chip's does.
            auto now = clock_.Read(nowMs);
            // The century comes from the current reading: in 2024, yy 05 sets 2005.
            int year = now.year / 100 * 100 + yy;
            clock_.Set(TerminalClock::CivilSeconds(year, mo, dd, hh, mi, ss), nowMs);
            // The weekday is read before Set and put back after it, since it is the calendar's
            // weekday plus the offset and would otherwise follow the new date.
            clock_.SetWeekday(now.weekday, nowMs);
            break;
        }
        case 'G': {
            if (data.size() != 4 || !AllDigits(data) || data[0] != '0' || data[1] < '1' ||
                data[1] > '7')
                return false;
            auto now = clock_.Read(nowMs);
            // Only the century changes: "0419" read in 2024 gives 1924, and the clock moves by the
            // days between the same month and day of the two years, keeping the time of day.
            int year = DigitsAt(data, 2) * 100 + now.year % 100;
            int64_t from = TerminalClock::CivilSeconds(now.year, now.month, now.day, 0, 0, 0);
            int64_t to = TerminalClock::CivilSeconds(year, now.month, now.day, 0, 0, 0);
            clock_.Set(clock_.Seconds(nowMs) + (to - from), nowMs);
            clock_.SetWeekday(data[1] - '0', nowMs);
            break;
        }
        case 'P': {
            auto config = TerminalConfig::Decode(data);
            if (!config) return false;
            // The new number answers at once; the line settings wait for the reset.
            config_ = *config;
            break;
        }
        case 'F':
            if (data.size() != 1 || data[0] < '0' || data[0] > '7') return false;
            lastKey_ = data[0] - '0';
            return true;  // a key test is not kept
        default:
            return false;
    }
    Changed();
    return true;
}

bool Terminal::AddTableEntry(const std::string& data) {
    switch (letter_) {
        case 'U': {
            auto a = Alarm::Decode(data);
            // A decode failure, or one alarm beyond kMaxAlarms, refuses the frame.
            if (!a || newAlarms_.size() >= kMaxAlarms) return false;
            newAlarms_.push_back(*a);
            return true;
        }
        case 'V': {
            auto code = DecodeCode(data);
            if (!code) return false;
            // The first frame of a "V" transfer is the company; the rest are departments, up to
            // kMaxDepartments.
            if (tableFrames_ == 0) {
                newCompany_ = *code;
                return true;
            }
            if (newDepartments_.size() >= kMaxDepartments) return false;
            newDepartments_.push_back(*code);
            return true;
        }
        case 'K': {
            auto s = Shift::Decode(data);
            if (!s || newShifts_.size() >= kMaxShifts) return false;
            newShifts_.push_back(*s);
            return true;
        }
        default:
            return false;
    }
}

void Terminal::ApplyTable() {
    switch (letter_) {
        case 'U':
            // The staged lists replace the live ones whole; an unknown letter changes nothing and
            // leaves the revision as it is.
            alarms_ = newAlarms_;
            break;
        case 'V':
            company_ = newCompany_;
            departments_ = newDepartments_;
            break;
        case 'K':
            shifts_ = newShifts_;
            break;
        default:
            return;
    }
    Changed();
}

}  // namespace kelo::sim
