#pragma once
// KeloControl: one time recorder (the terminal) on one serial line. It holds
// the link settings, owns the serial component and the six child objects
// through which a host reaches the terminal's data, and carries the command
// exchange that every other class uses.
//
// Threads: one control is used by one thread at a time (with its children).
// Different controls on different lines may run in parallel, each on its own
// thread; the exchange flags are kept per thread, so one line's parity errors
// and time-outs never reach another's.

#include <cstdint>
#include <memory>
#include <string>

#include "KeloCtrlExport.h"
#include "link/CommandResult.h"
#include "link/ControlHost.h"
#include "link/PropertyBag.h"
#include "link/SerialPort.h"

namespace kelo {

class AlarmTable;
class ShiftTable;
class DepartTable;
class ColRecord;
class UfmtData;
class clsConfig;
class LineLock;

class KELO_API KeloControl : public std::enable_shared_from_this<KeloControl> {
  public:
    // A control always lives in a shared_ptr: its children point back to it.
    // Without a host it behaves as at run time with no event loop; without a
    // serial component it uses the one its device name chooses (NamedSerialPort:
    // a serial device or a network serial server). The children are linked
    // to the new control, so it is ready to use without ReadProperties.
    static std::shared_ptr<KeloControl> Create(std::shared_ptr<ControlHost> host = nullptr,
                                               std::unique_ptr<SerialPort> comm = nullptr);
    ~KeloControl();
    KeloControl(const KeloControl&) = delete;
    KeloControl& operator=(const KeloControl&) = delete;

    // --- Public interface, in interface order ---------------------------------
    std::shared_ptr<AlarmTable> Alarm();
    void SetAlarm(std::shared_ptr<AlarmTable> table);
    std::shared_ptr<ShiftTable> Shift();
    void SetShift(std::shared_ptr<ShiftTable> table);
    std::shared_ptr<DepartTable> Depart();
    void SetDepart(std::shared_ptr<DepartTable> table);
    std::shared_ptr<ColRecord> Record();
    void SetRecord(std::shared_ptr<ColRecord> records);
    std::shared_ptr<kelo::UfmtData> UfmtData();
    void SetUfmtData(std::shared_ptr<kelo::UfmtData> data);
    std::shared_ptr<clsConfig> Config();
    void SetConfig(std::shared_ptr<clsConfig> config);

    int16_t ID() const { return id_; }
    void SetID(int16_t id);  // 0-31, else error 1001
    int16_t BaudRate() const { return baudRate_; }
    void SetBaudRate(int16_t baud);  // stored without a check
    ParityType ParityMode() const { return parityMode_; }
    void SetParityMode(ParityType parity);  // stored without a check
    int16_t CommPort() const;
    void SetCommPort(int16_t port);  // checked by the serial component
    // The device the port opens, named directly: "/dev/ttyUSB0",
    // "rfc2217://host:port", "tcp://host:port"; "" goes back to the port
    // number's device. Raises 380 when the serial component takes no names.
    std::string Device() const;
    void SetDevice(const std::string& path);

    void Break();
    bool Scan(int16_t FixedBaud = 0);

    // Clock properties: each get reads the terminal's clock, each let writes it.
    std::string DevTime();
    void SetDevTime(const std::string& time);
    std::string DevDateTime();
    void SetDevDateTime(const std::string& dateTime);
    std::string DevDate();
    void SetDevDate(const std::string& date);

    int16_t ErrorCode() const;  // error 382 at design time

    bool Reset();
    bool SetKey(int16_t Key);

    // --- Lifecycle, driven by the host ----------------------------------------
    // A new instance takes its defaults (raises InitProperties first).
    void InitProperties();
    // Loads the saved properties, then links the children to this control.
    void ReadProperties(PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    // The control's face has a fixed size (390 x 390 twips); any resize
    // request leaves it at that size.
    void Resize(int32_t width, int32_t height);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // --- Holding the line against other programs ------------------------------
    // How long an operation waits for another program to let go of the line
    // before it raises "busy" (err::PortAlreadyOpen); 0: it does not wait.
    static constexpr double kDefaultLineWaitMs = 30000.0;
    double LineWaitMs() const { return lineWaitMs_; }
    void SetLineWaitMs(double ms) { lineWaitMs_ = ms; }

    // --- Services to the library's own classes --------------------------------
    // Holds the line for the exchanges that follow, until as many LetGoLine
    // calls: no other program uses it meanwhile (HeldLine does both).
    void TakeLine();
    void LetGoLine() noexcept;
    // A dialogue that spans several calls of the host (a download): the line
    // stays held from its start to EndDialogue (its end or failure).
    void BeginDialogue();
    void EndDialogue() noexcept;

    CommandResult SendCommand(const std::string& letter, const std::string& parameter);
    // The answer just received, though a sound frame, is not one answer of
    // what was asked (a records block that is no whole number of records):
    // the block requests that follow first let the line fall quiet, and
    // refuse an answer that joins two frames, as after a time-out.
    void RefuseAnswer();
    void SetErrorCode(int32_t code) { errorCode_ = code; }
    int16_t IDLen() const { return idLen_; }
    void SetIDLen(int16_t length);
    bool BreakRequested() const { return breakRequested_; }

    SerialPort& Comm1() { return *comm_; }
    ControlHost& Host() { return *host_; }
    bool UserMode() const { return host_->UserMode(); }

    // Exchange flags shared by every control on the calling thread.
    static bool ParityErrorFlag();
    static bool TimedOutFlag();

    // Reply time-out for a speed: 12000 / baud + 2000 ms.
    static double ReplyTimeoutMs(int16_t baudRate);

    static constexpr int32_t kFaceSize = 390;

  private:
    KeloControl(std::shared_ptr<ControlHost> host, std::unique_ptr<SerialPort> comm);

    static void NoteParityError();
    void MarkChanged(const char* name) { host_->PropertyChanged(name); }
    std::string SettingsText() const;
    // The exchanges SendCommand chooses from by command letter; each leaves
    // its closing signal to SendCommand.
    CommandResult QueryExchange(char letter);
    CommandResult WriteExchange(char letter, const std::string& parameter);
    CommandResult DataFrameExchange(const std::string& parameter);
    CommandResult NextBlockExchange();
    CommandResult RepeatBlockExchange();
    CommandResult BlockExchange(char request, double timeoutMs);
    CommandResult ClearExchange(char letter);
    CommandResult SignalExchange(char signal);
    void RaiseIfDesignTime() const;
    bool ReadClock();
    bool WriteClock(const std::string& date, const std::string& time);
    void LinkChildren();

    std::shared_ptr<ControlHost> host_;
    std::unique_ptr<SerialPort> comm_;

    std::shared_ptr<AlarmTable> alarm_;
    std::shared_ptr<ShiftTable> shift_;
    std::shared_ptr<DepartTable> depart_;
    std::shared_ptr<ColRecord> record_;
    std::shared_ptr<kelo::UfmtData> ufmtData_;
    std::shared_ptr<clsConfig> config_;

    int16_t id_ = 0;
    int16_t baudRate_ = 9600;
    ParityType parityMode_ = ParityType::Odd;
    std::string devTime_ = "00:00:00";
    std::string devDate_ = "1997/01/01";
    int32_t errorCode_ = 0;
    int16_t idLen_ = 0;
    bool breakRequested_ = false;
    // Block requests still to be made on a quiet line. A framed wait that
    // timed out may see its answer come late; the request after it may be
    // answered by that late answer and then again: the next two block
    // requests first let the line fall quiet, and refuse an answer that
    // joins two frames (the late one came only after the quiet). A bad or
    // refused answer among them starts the count again. A frame that arrived
    // whole on a settled line, bad or not, is all there is.
    int blocksToSettle_ = 0;
    // Length of the last block frame received whole: the blocks of a
    // download are mostly alike, so the next is expected to be as long.
    size_t lastBlockLength_ = 0;
    double lineWaitMs_ = kDefaultLineWaitMs;
    std::unique_ptr<LineLock> lineLock_;
    int lineHolds_ = 0;
    bool inDialogue_ = false;
    int32_t width_ = kFaceSize;
    int32_t height_ = kFaceSize;
};

// Holds a control's line for the length of a scope.
class HeldLine {
  public:
    explicit HeldLine(KeloControl& control) : control_(control) { control_.TakeLine(); }
    ~HeldLine() { control_.LetGoLine(); }
    HeldLine(const HeldLine&) = delete;
    HeldLine& operator=(const HeldLine&) = delete;

  private:
    KeloControl& control_;
};

}  // namespace kelo
