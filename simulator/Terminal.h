#pragma once
// The simulated attendance terminal: what it holds and how it answers on the
// line. A plain object with no transport: bytes go in with the time they
// arrived, reply pieces come out, so the in-process line, the pseudo-terminal
// program and any other transport share it.
//
// The terminal's own choices where the computer side does not care:
// - every write ("S", "G", "P", "F", "U", "V", "K") and "D" and "R" are
//   answered with ACK as go-ahead or acceptance, NAK refuses a data frame;
// - "H" answers "0", the weekday digit (1 Sunday to 7 Saturday) and the two
//   century digits: the same four characters that "G" sets;
// - a download with nothing to send answers its opening letter with an
//   empty frame and the first ACK with EOT; after the EOT every ACK or NAK
//   gets EOT again until a new command;
// - a NAK after a query answer gets the same answer again;
// - inside a data frame only ENQ (a new dialogue) and STX (the frame starts
//   again) are control characters; the byte after ETX is the block check. No
//   content the terminal accepts holds control characters.
// - a table transfer is all or nothing: it is applied at the EOT only when
//   every frame of it was accepted;
// - "D" erases the formatted records only, not the unformatted entries;
// - the version text is "KELO-SIM 1.00" until set otherwise;
// - without power it hears nothing, answers nothing and takes no clocking
//   (a reply it had not begun to send is dropped once the line speaks to
//   it); its memory and clock keep going. Power back is a restart: no
//   dialogue in progress, and the stored configuration's line settings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/LineSettings.h"
#include "simulator/Faults.h"
#include "simulator/TerminalData.h"

namespace kelo::sim {

// The terminal's clock: a civil date and time (no time zone) that runs on
// from the value last set, and a weekday that runs with it.
class TerminalClock {
  public:
    // Seconds since 1970-01-01 00:00:00 of the civil calendar.
    static int64_t CivilSeconds(int year, int month, int day, int hour, int minute, int second);
    struct Fields {
        int year, month, day, hour, minute, second, weekday;  // weekday 1 Sunday - 7 Saturday
    };

    // The clock reads `civil` at model time `atMs`; the weekday follows the date.
    void Set(int64_t civil, double atMs);
    int64_t Seconds(double nowMs) const;
    Fields Read(double nowMs) const;
    // Sets the weekday shown now without touching the date.
    void SetWeekday(int weekday, double nowMs);
    // The weekday minus the calendar's weekday, 0-6 (0 when they agree).
    int WeekdayOffset() const { return weekdayOffset_; }
    void SetWeekdayOffset(int offset) { weekdayOffset_ = ((offset % 7) + 7) % 7; }

  private:
    int64_t base_ = CivilSeconds(2000, 1, 1, 0, 0, 0);
    double baseAtMs_ = 0;
    int weekdayOffset_ = 0;
};

// Whether a byte sent with settings `a` reads right at a port set to `b`:
// speed, parity and data size must agree; the stop size does not matter to
// a receiver.
bool SameLine(const LineSettings& a, const LineSettings& b);

// A response to one received byte.
struct Response {
    // The terminal stops sending what it has not yet sent (a new ENQ).
    bool stopTalking = false;
    // The settings the reply goes out with (a reset changes them only after
    // its own reply).
    LineSettings line;
    std::vector<ReplyPiece> pieces;
};

class Terminal {
  public:
    explicit Terminal(TerminalConfig config = {});

    // --- The line --------------------------------------------------------------
    // One byte arrived at model time `nowMs` (milliseconds, never decreasing).
    Response Receive(char byte, double nowMs);
    // Feeds every byte at `nowMs` and returns all reply bytes, faults applied
    // but timing ignored. For model-only use and tests.
    std::string Talk(std::string_view bytes, double nowMs = 0);
    // The settings the terminal listens and talks with. A new configuration
    // changes them only at the next reset.
    LineSettings Line() const { return line_; }
    char Address() const { return static_cast<char>(config_.ID + 48); }

    // --- Power (what a dark terminal does is listed above) ----------------------
    bool Powered() const { return powered_; }
    void SetPowered(bool powered);

    // --- What the terminal holds ------------------------------------------------
    const TerminalConfig& Config() const { return config_; }
    // Sets the configuration as if it had been stored and the terminal
    // restarted (line settings included). Raises std::invalid_argument for
    // fields the terminal cannot hold.
    void SetConfig(const TerminalConfig& config);

    TerminalClock& Clock() { return clock_; }
    const TerminalClock& Clock() const { return clock_; }

    const std::string& Version() const { return version_; }
    void SetVersion(std::string version) { version_ = std::move(version); }

    const std::vector<Alarm>& Alarms() const { return alarms_; }
    void SetAlarms(std::vector<Alarm> alarms);
    int Company() const { return company_; }
    const std::vector<int>& Departments() const { return departments_; }
    void SetDepartments(int company, std::vector<int> departments);
    const std::vector<Shift>& Shifts() const { return shifts_; }
    void SetShifts(std::vector<Shift> shifts);

    const std::vector<Clocking>& Records() const { return records_; }
    // Stores clockings after those held (as many as the memory takes; none
    // while the terminal has no power).
    void AddRecords(const std::vector<Clocking>& records);
    void EraseRecords();
    const std::vector<std::string>& RawData() const { return raw_; }
    void SetRawData(std::vector<std::string> entries) { raw_ = std::move(entries); }

    // Records (and unformatted entries) per download block; at least 1.
    int BlockSize() const { return blockSize_; }
    void SetBlockSize(int records);
    // Time from a command's last byte to the reply's first.
    double TurnaroundMs() const { return turnaroundMs_; }
    void SetTurnaroundMs(double ms) { turnaroundMs_ = ms; }

    int LastKey() const { return lastKey_; }  // -1 until a key is set
    int ResetCount() const { return resets_; }

    FaultPlan& Faults() { return faults_; }

    // Counts every change the terminal keeps in its memory (configuration,
    // clock, tables, records): a holder saves its state when this moved.
    uint64_t Revision() const { return revision_; }

    // --- Answers as the terminal gives them (data of the frames) ------------------
    std::string ClockAnswer(double nowMs) const;    // "T": yymmddhhmmss
    std::string CenturyAnswer(double nowMs) const;  // "H": "0", weekday, century
    std::string AlarmAnswer() const;                // "B"
    std::string DepartmentAnswer() const;           // "C"
    std::string ShiftAnswer() const;                // "J"
    std::string CountAnswer() const;                // "A"
    // The download blocks of "I" (records laid out by the configuration) and
    // of "L" (unformatted entries). At least one block, maybe empty.
    std::vector<std::string> RecordBlocks() const;
    std::vector<std::string> RawBlocks() const;

  private:
    enum class Phase {
        Idle,        // waits for ENQ
        Enq,         // ENQ came: the next byte is an address
        Addressed,   // ENQ and this terminal's address: the next byte is a letter
        Deselected,  // another terminal is addressed
        Answered,    // a query answer went out
        Download,    // "I" or "L": ACK for the next block, NAK for the same
        AwaitFrame,  // a write got its go-ahead: the data frame comes
        AwaitEnd,    // a write is done: EOT ends the dialogue
        Table,       // a table transfer: frames until EOT
    };

    void Letter(char letter, double nowMs, Response& out);
    // A byte in a download: ACK for the next block, NAK for the same, EOT ends.
    void DownloadByte(char byte, Response& out);
    // A byte of a write or table transfer: its data frames and the EOT.
    void WriteByte(char byte);
    void Frame(const std::string& data, bool soundCheck, double nowMs, Response& out);
    bool ApplyWrite(const std::string& data, double nowMs);
    bool AddTableEntry(const std::string& data);
    void ApplyTable();
    void Reply(const std::string& bytes, Response& out);
    void SendBlock(Response& out);
    void Changed() { ++revision_; }

    TerminalConfig config_;
    LineSettings line_;
    TerminalClock clock_;
    std::string version_ = "KELO-SIM 1.00";
    std::vector<Alarm> alarms_;
    int company_ = 0;
    std::vector<int> departments_;
    std::vector<Shift> shifts_;
    std::vector<Clocking> records_;
    std::vector<std::string> raw_;
    int lastKey_ = -1;
    int resets_ = 0;
    int blockSize_ = 16;
    double turnaroundMs_ = 2;
    FaultPlan faults_;
    uint64_t revision_ = 0;
    bool powered_ = true;

    // The dialogue in progress.
    Phase phase_ = Phase::Idle;
    char letter_ = 0;
    std::string lastAnswer_;
    std::vector<std::string> blocks_;
    size_t block_ = 0;
    bool downloadDone_ = false;
    // A data frame being received.
    bool inFrame_ = false;
    bool afterEtx_ = false;
    std::string frame_;
    // A table transfer being received.
    int tableFrames_ = 0;
    bool tableFailed_ = false;
    std::vector<Alarm> newAlarms_;
    int newCompany_ = 0;
    std::vector<int> newDepartments_;
    std::vector<Shift> newShifts_;
};

}  // namespace kelo::sim
