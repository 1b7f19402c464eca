/*
 * Carries out each line command on a real line. The constructor opens a LineControl, which gives
 * the control object and a port that counts what it sends. Each command checks its options before
 * anything is sent, then passes a body to ForEach. ForEach runs the body once per terminal id,
 * turns exceptions into exit statuses and returns the largest status. Bodies read the control's
 * ErrorCode after each call and report failures with Failed, and print through Line. Stop signals
 * are checked between terminals and at points where no file has been committed yet and no records
 * erased.
 */
#include "line/Session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/Conversions.h"
#include "common/Dispatch.h"
#include "common/KeloError.h"
#include "config/clsConfig.h"
#include "line/Call.h"
#include "line/ConfigValues.h"
#include "line/Progress.h"
#include "line/TableFiles.h"
#include "link/KeloControl.h"
#include "link/LineSettings.h"
#include "records/ColRecord.h"
#include "records/UfmtData.h"
#include "shared/CountingSerialPort.h"
#include "shared/LineControl.h"
#include "shared/OutputFile.h"
#include "shared/Signals.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"
#include "tables/ShiftTable.h"

namespace kelo::cli {

using namespace kelo::dispatch;

namespace {

// Folds ASCII case byte by byte; the unsigned char cast keeps std::tolower defined for bytes above
// 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The read-write properties of the configuration, in interface order: what
// `kelo config` shows and `kelo config set` changes.
std::vector<const Slot*> ConfigProperties() {
    // A property is listed only when the class has both a get and a let under the same dispid, so
    // read-only properties are left out. The order is the order of Slots().
    const ClassInfo& cls = DispatchClass<clsConfig>();
    std::vector<const Slot*> gets;
    for (const Slot& slot : cls.Slots())
        if (slot.kind == Kind::PropertyGet && cls.Find(slot.dispid, Kind::PropertyLet))
            gets.push_back(&slot);
    return gets;
}

// This computer's local date: the download's day, which short dates are
// read against.
CalendarDay Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0, hence the adjustments.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string NowClockText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    // Produces "yyyy/mm/dd hh:mm:ss", the form SetClock accepts; the 19 characters and the
    // terminating zero fit in the buffer.
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return buf;
}

}  // namespace

// What the control tells its host: scan progress goes to the error stream,
// as a line for each setting in a log, redrawn in place for a person
// watching, not at all with --quiet.
class Session::Host : public ControlHost {
  public:
    Host(std::ostream& err, bool quiet) : err_(err), quiet_(quiet) {}
    // Called by the control for each setting it tries. The count shown is tried of settings, with
    // both values set by Session::Scan before the scan starts.
    void ScaningDevice(int16_t baudRate, ParityType parity) override {
        ++tried;
        const std::string text = "kelo: terminal " + std::to_string(terminal) + ": trying " +
                                 TerminalSettingsText(baudRate, parity);
        // With a progress line, the text is redrawn in place. Without one, each setting is logged
        // on its own line, unless --quiet is given.
        if (line) {
            line->Show(text + " (" + std::to_string(tried) + " of " + std::to_string(settings) +
                       ")");
        } else if (!quiet_) {
            err_ << text << '\n' << std::flush;
        }
    }
    // ForEach sets this to the current terminal's id before each body runs, so the messages name
    // the right terminal.
    int terminal = 0;
    int tried = 0, settings = 0;
    // Points at a Progress on Scan's stack; Scan's Detach guard sets it back to null before that
    // Progress is destroyed.
    Progress* line = nullptr;  // while a scan runs with a progress line

  private:
    std::ostream& err_;
    bool quiet_;
};

struct Session::Terminal {
    int id;
    // True when more than one id is given; Line then prefixes each output line with the two-digit
    // id.
    bool several;
};

std::string ReadInput(const std::string& file) {
    // "-" reads all of standard input. Reaching the end sets no bad bit; only a real read error
    // does, and that becomes a FileError.
    if (file != "-") return ReadWholeFile(file);
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw FileError("standard input: read failed");
    return text;
}

// Delegates with no port given, the form OpenSession uses; the other constructor accepts a ready
// port, which is handed on to OpenLineControl.
Session::Session(const LinkOptions& options, std::ostream& out, std::ostream& err)
    : Session(options, nullptr, out, err) {}

Session::Session(const LinkOptions& options, std::unique_ptr<SerialPort> comm, std::ostream& out,
                 std::ostream& err)
    : options_(options), out_(out), err_(err), host_(std::make_shared<Host>(err, options.quiet)) {
    LineControl line = OpenLineControl(options_, host_, std::move(comm), err_);
    control_ = line.control;
    line_ = line.counting;
}

Session::~Session() = default;

int Session::ForEach(const std::function<int(Terminal&)>& body) {
    int worst = kOk;
    for (int id : options_.ids) {
        Terminal t{id, options_.ids.size() > 1};
        // Checked before each terminal, so a stop between terminals skips the rest, while the
        // terminals already done keep their statuses.
        if (int signal = StopRequested()) {
            err_ << "kelo: stopped by signal " << signal << " before terminal " << id << '\n';
            worst = std::max(worst, StoppedBySignal(signal));
            break;
        }
        int status;
        try {
            // Clearing the error code before each body keeps a code left over from the previous
            // terminal from being read as this terminal's failure.
            host_->terminal = id;
            control_->SetID(static_cast<int16_t>(id));
            control_->SetErrorCode(0);
            status = body(t);
        } catch (const UsageError& e) {
            err_ << "kelo: " << e.what() << '\n';
            status = kUsage;
        } catch (const FileError& e) {
            err_ << "kelo: " << e.what() << '\n';
            status = kLocalFile;
        } catch (const KeloError& e) {
            if (err::IsLineError(e.Number())) {
                err_ << "kelo: " << e.Why() << '\n';
                status = kPortFailed;
            } else {
                err_ << "kelo: terminal " << id << ": error " << e.Number() << ": "
                     << e.Description() << '\n';
                status = kTerminalFailed;
            }
        }
        err_ << std::flush;
        // The result is the largest status of all terminals; one failing terminal decides it even
        // if the others succeed.
        worst = std::max(worst, status);
    }
    out_ << std::flush;
    return worst;
}

// Always returns kTerminalFailed, so bodies can write `return Failed(...)`. It reads the code the
// last control call left.
int Session::Failed(Terminal& t, const std::string& what) {
    int32_t code = control_->ErrorCode();
    err_ << "kelo: terminal " << t.id << ": " << what << " failed: result code " << code << " ("
         << ResultCodeName(code) << ")";
    // No answer at all: most often the wrong device, speed or parity.
    if (code == code::TimedOut) {
        const std::string device = line_->LineName();
        err_ << ": no answer on " << device << " at "
             << TerminalSettingsText(control_->BaudRate(), control_->ParityMode());
        // A starts-with test. A scan has already tried every setting, so it gets advice about the
        // cable instead of a suggestion to run a scan.
        if (what.rfind("scan", 0) == 0)
            err_ << "; check the cable, the device and the terminal number (--id)";
        else
            err_ << "; find the line's speed and parity with 'kelo --device " << device
                 << " scan', then give them with --baud and --parity";
    }
    err_ << '\n';
    return kTerminalFailed;
}

void Session::Line(Terminal& t, const std::string& text) {
    if (t.several) out_ << TwoDigitId(t.id) << ' ';
    out_ << text << '\n';
}

// --- Connection ----------------------------------------------------------------

int Session::Test() {
    return ForEach([&](Terminal& t) {
        auto config = control_->Config();
        // A false result with a zero error code means the terminal did answer, but with a
        // configuration that disagrees with the link's settings.
        if (config->Refresh()) {
            Line(t, "ok");
            return kOk;
        }
        if (control_->ErrorCode() != 0) return Failed(t, "connection test");
        err_ << "kelo: terminal " << t.id << ": the terminal answers, but its configuration says "
             << TerminalSettingsText(config->BaudRate(), config->Parity()) << " and the link uses "
             << TerminalSettingsText(control_->BaudRate(), control_->ParityMode()) << '\n';
        return kTerminalFailed;
    });
}

int Session::Scan(int fixedBaud) {
    return ForEach([&](Terminal& t) {
        // The empty `who` and `unit` are never shown, because during a scan the line is drawn only
        // through Show.
        Progress progress(err_, options_.progress, "", "");
        host_->tried = 0;
        host_->settings = fixedBaud ? 4 : 24;  // four parities at each of six speeds
        host_->line = options_.progress ? &progress : nullptr;
        // Declared after progress, so it is destroyed first and clears host.line on every way out,
        // including exceptions. Without it, Host would keep a pointer to a destroyed Progress.
        struct Detach {
            Host& host;
            ~Detach() { host.line = nullptr; }
        } detach{*host_};
        // A fixedBaud of 0, meaning no --fixed-baud, is passed to the control as is.
        const bool found = control_->Scan(static_cast<int16_t>(fixedBaud));
        progress.Finish();
        // Found: the options that reach the terminal, ready to be given.
        const ParityEntry* parity = FindParity(control_->ParityMode());
        // A parity with no named entry counts as a failure even when the scan found the terminal,
        // because it could not be given back as a --parity option.
        if (found && parity) {
            Line(t, "--baud " + std::to_string(control_->BaudRate()) + " --parity " +
                        Lower(std::string(parity->name)));
            return kOk;
        }
        return Failed(t, "scan (no setting got an answer)");
    });
}

// --- Clock -----------------------------------------------------------------------

int Session::ReadClock() {
    return ForEach([&](Terminal& t) {
        std::string text = control_->DevDateTime();
        // An empty text is the only sign of failure checked here.
        if (text.empty()) return Failed(t, "clock read");
        Line(t, text);
        return kOk;
    });
}

int Session::SetClock(const std::string& text) {
    // Checked once, before the loop; the UsageError is thrown outside ForEach, so no terminal is
    // touched.
    if (!IsClockText(text))
        throw UsageError("\"" + text +
                         "\" is not a date and time \"yyyy/mm/dd hh:mm:ss\" or "
                         "yyyy-mm-ddThh:mm:ss (years 1900-2099)");
    return ForEach([&](Terminal& t) {
        std::string value = text;
        control_->SetDevDateTime(value);
        if (control_->ErrorCode() != 0) return Failed(t, "clock write");
        return kOk;
    });
}

int Session::SyncClock() {
    return ForEach([&](Terminal& t) {
        // Taken anew for each terminal, so a later terminal gets the time of its own turn rather
        // than the time the command started.
        std::string value = NowClockText();
        control_->SetDevDateTime(value);
        if (control_->ErrorCode() != 0) return Failed(t, "clock write");
        return kOk;
    });
}

// --- Configuration ---------------------------------------------------------------

namespace {
// What a configuration read that found the terminal on other line settings
// than the link's says.
std::string Disagreement(const clsConfig& config, KeloControl& control) {
    return "the configuration says " + TerminalSettingsText(config.BaudRate(), config.Parity()) +
           ", the link uses " + TerminalSettingsText(control.BaudRate(), control.ParityMode());
}
}  // namespace

int Session::ReadConfig(bool json) {
    return ForEach([&](Terminal& t) {
        auto config = control_->Config();
        // Unlike Records, a disagreement is only a warning here: the values read are still shown.
        if (!config->Refresh()) {
            if (control_->ErrorCode() != 0) return Failed(t, "configuration read");
            err_ << "kelo: terminal " << t.id << ": warning: " << Disagreement(*config, *control_)
                 << '\n';
        }
        Object object = std::get<Object>(FromObject(config));
        nlohmann::ordered_json j;
        if (t.several) j["terminal"] = t.id;
        // Each property is read by dispid through the dispatch interface, so the output follows
        // the order of ConfigProperties.
        for (const Slot* slot : ConfigProperties()) {
            Args none;
            Value value = Invoke(object, slot->dispid, Kind::PropertyGet, none);
            if (!json) {
                Line(t, std::string(slot->name) + "=" + DisplayText(value));
            } else if (slot->type == "Boolean") {
                j[std::string(slot->name)] = AsBool(value);
            } else if (slot->type == "String") {
                // The terminal's strings are Latin-1, while JSON text must be UTF-8.
                j[std::string(slot->name)] = Latin1ToUtf8(AsText(value));
            } else {
                j[std::string(slot->name)] = AsInt32(value);
            }
        }
        // With several terminals, each object is printed compact on one line (JSON Lines); a
        // single terminal gets indented output.
        if (json) out_ << (t.several ? j.dump() : j.dump(2)) << '\n';
        return kOk;
    });
}

int Session::SetConfig(const std::vector<std::string>& assignments) {
    // Every value is checked before the terminal hears anything.
    std::map<const Slot*, std::string> given;
    std::vector<const Slot*> properties = ConfigProperties();
    for (const std::string& a : assignments) {
        // Only the first '=' splits, so the value itself may contain '='.
        size_t eq = a.find('=');
        if (eq == std::string::npos) throw UsageError("\"" + a + "\" is not Name=Value");
        std::string name = a.substr(0, eq);
        // Names match in any case, so "baudrate=9600" finds BaudRate.
        auto it = std::find_if(properties.begin(), properties.end(), [&](const Slot* s) {
            return Lower(std::string(s->name)) == Lower(name);
        });
        if (it == properties.end()) {
            std::string known;
            for (const Slot* s : properties) known += " " + std::string(s->name);
            throw UsageError("\"" + name + "\" is not a configuration property; they are:" + known);
        }
        // The same property given twice, even in different case, is refused rather than letting
        // the last one win.
        if (given.count(*it)) throw UsageError(std::string((*it)->name) + " is given twice");
        given[*it] = a.substr(eq + 1);
    }
    if (given.empty()) throw UsageError("nothing to change: give Name=Value");
    std::optional<int> cardType;
    // The card type is checked first so that IDLength in the same command is checked against it.
    // For example, MagneticCardType=2 IDLength=80 fails, since 80 is above 76.
    for (const auto& [slot, text] : given)
        if (std::string_view(slot->name) == "MagneticCardType")
            cardType = CheckedConfigValue(slot->name, text);
    std::map<const Slot*, std::string> changes;
    for (const auto& [slot, text] : given)
        changes[slot] = std::to_string(CheckedConfigValue(slot->name, text, cardType));
    return ForEach([&](Terminal& t) {
        auto config = control_->Config();
        // A disagreement with no error code does not stop the change from being made.
        if (!config->Refresh() && control_->ErrorCode() != 0)
            return Failed(t, "configuration read");
        Object object = std::get<Object>(FromObject(config));
        // In interface order, which puts the card type before the ID length
        // it limits.
        for (const Slot* get : properties) {
            auto change = changes.find(get);
            if (change == changes.end()) continue;
            const std::string shown = std::string(get->name) + "=" + change->second;
            Value given = change->second;
            try {
                Args args{given};
                Invoke(object, get->dispid, Kind::PropertyLet, args);
                Args none;
                Value now = Invoke(object, get->dispid, Kind::PropertyGet, none);
                // Reading the property back catches a value the configuration object did not take,
                // which the let itself does not report.
                bool taken = get->type == "String"    ? AsText(now) == AsText(given)
                             : get->type == "Boolean" ? AsBool(now) == AsBool(given)
                                                      : AsInt32(now) == AsInt32(given);
                if (!taken)
                    throw UsageError(shown +
                                     ": not taken (the ID length a card type allows "
                                     "depends on MagneticCardType)");
            } catch (const KeloError& e) {
                // Line errors are rethrown so that ForEach reports a port failure; any other
                // KeloError names the assignment that caused it.
                if (err::IsLineError(e.Number())) throw;
                throw UsageError(shown + ": " + e.Why());
            }
        }
        // Reached only when every let was taken; an exception before this point skips Commit, so
        // nothing is written to this terminal.
        if (!config->Commit()) return Failed(t, "configuration write");
        Line(t, TerminalSettingsText(config->BaudRate(), config->Parity()));
        // Setting ID moves the terminal to another number, which later commands must then use.
        if (config->ID() != t.id)
            err_ << "kelo: terminal " << t.id << " now answers as terminal " << config->ID()
                 << '\n';
        return kOk;
    });
}

int Session::Version() {
    return ForEach([&](Terminal& t) {
        auto config = control_->Config();
        if (!config->GetDevVersion()) return Failed(t, "version read");
        Line(t, config->DeviceVersion());
        return kOk;
    });
}

// --- Records ---------------------------------------------------------------------

int Session::Count() {
    return ForEach([&](Terminal& t) {
        auto records = control_->Record();
        if (!records->GetDevRecordesNumber()) return Failed(t, "record count");
        Line(t, std::to_string(records->RecordsNum()));
        return kOk;
    });
}

namespace {

// "-" names standard output, as it does for table files.
std::string OutPath(const std::string& out) {
    // An empty result makes Save write to out_ instead of a file.
    return out == "-" ? std::string() : out;
}

}  // namespace

// At each place this is called, no file has been committed yet, so the file, if any, is reported
// as unchanged.
int Session::Stopped(Terminal& t, const OutputFile* file) {
    const int signal = StopRequested();
    err_ << "kelo: terminal " << t.id << ": stopped by signal " << signal << "; "
         << (file ? file->Path() + " and " : std::string())
         << "the terminal's records left as they were\n";
    return StoppedBySignal(signal);
}

// Shows each block on the progress line, and stops the download at the
// block after a stop signal.
BlockCallback Session::Watching(Progress& progress) {
    // Captures progress by reference, so the callback must not outlive it; Records and Raw use it
    // only within the Progress's scope. Returning false stops the download after the current
    // block.
    return [&progress](const DownloadProgress& p) {
        progress.Update(p.items);
        return StopRequested() == 0;
    };
}

int Session::Unfinished(Terminal& t, const DownloadOutcome& end, const OutputFile* file) {
    if (end.end == DownloadEnd::Stopped) return Stopped(t, file);
    // Puts the failed block's code back on the control, so that Failed reports that code and not a
    // later one.
    control_->SetErrorCode(end.errorCode);
    Failed(t, "download of block " + std::to_string(end.failedBlock) + " (after " +
                  std::to_string(options_.retries) + " retries)");
    if (file) err_ << "kelo: " << file->Path() << " left as it was\n";
    return kTerminalFailed;
}

int Session::Records(const RecordOptions& o) {
    const std::string out = OutPath(o.out);
    // All of these checks run before ForEach, so a bad combination touches no terminal.
    if (o.clear && out.empty())
        throw UsageError("--clear needs --out: the records are erased only once they are saved");
    if (o.newOnly && !o.append) throw UsageError("--new-only needs --append");
    // Leaving a line out because the file holds the same text, then erasing
    // the terminal, loses a clocking that only looks like an old one (short
    // dates carry no year).
    if (o.newOnly && o.clear)
        throw UsageError(
            "--new-only with --clear could erase a clocking that was left out of the file "
            "because an old line reads the same; use --append --clear (an erased terminal "
            "sends nothing twice)");
    // With --append, several terminals may write to one file, one after another.
    if (options_.ids.size() > 1 && !out.empty() && !o.append &&
        out.find("{id}") == std::string::npos)
        throw UsageError(
            "several terminals would replace one file: put {id} in the --out "
            "path or use --append");
    return ForEach([&](Terminal& t) {
        // The target must be writable before anything is downloaded.
        std::unique_ptr<OutputFile> file;
        // Opening the target first means a path that cannot be written fails with a FileError
        // (kLocalFile) before any block is fetched.
        if (!out.empty()) file = std::make_unique<OutputFile>(ExpandIdPattern(out, t.id), o.append);
        // Yesterday's records were erased from the terminal once saved: the
        // file may be their only copy.
        if (file && o.clear && file->ReplacesContent() && !o.force)
            throw UsageError(file->Path() +
                             " holds records and --clear would replace it; use --append, "
                             "or --force to replace it");
        auto config = control_->Config();
        // Unlike ReadConfig, a disagreement is a failure here, and nothing is downloaded.
        if (!config->Refresh()) {
            if (control_->ErrorCode() != 0) return Failed(t, "configuration read");
            err_ << "kelo: terminal " << t.id << ": " << Disagreement(*config, *control_) << '\n';
            return kTerminalFailed;
        }
        auto records = control_->Record();
        size_t total = 0;
        // The count is fetched only for the progress line. A negative count is clamped to 0, which
        // shows no total.
        if (options_.progress && records->GetDevRecordesNumber())
            total = static_cast<size_t>(std::max<int16_t>(records->RecordsNum(), 0));
        if (StopRequested()) return Stopped(t, file.get());
        Progress progress(err_, options_.progress, "terminal " + std::to_string(t.id), "records",
                          total);
        RecordDownload download = records->ReadAll(options_.retries, Watching(progress));
        progress.Finish();
        if (!download.outcome.Complete()) return Unfinished(t, download.outcome, file.get());
        // The day is taken after the download, so short dates are read against the day the
        // download finished.
        const CalendarDay today = Today();
        std::vector<std::string> lines;
        for (const RecordFields& r : download.records)
            lines.push_back(FormatRecord(
                o.format, {t.id, r.ID, r.FunctionKey, r.RecordDate, r.RecordTime}, today));
        // Counted before --new-only filtering, so the erase check compares the terminal against
        // everything that was downloaded.
        const size_t downloaded = lines.size();
        if (o.newOnly) lines = NewLinesOnly(file->Existing(), lines);
        std::string content;
        // A file gets the header when it is replaced, or when it is appended to and empty.
        // Standard output gets it only once per session, however many terminals follow.
        bool header = file ? (!o.append || file->Existing().empty()) : !csvHeaderWritten_;
        if (header) content = FormatHeader(o.format);
        csvHeaderWritten_ = true;
        for (const std::string& line : lines) content += line;
        // The last safe point: from the save on, the erase decision follows.
        if (StopRequested()) return Stopped(t, file.get());
        Save(file.get(), content);
        if (!o.clear) return kOk;
        // A clocking made while the download ran is in no file yet: erase only
        // when the terminal holds exactly what was saved.
        if (!records->GetDevRecordesNumber()) return Failed(t, "record count before erasing");
        // For example, 120 records saved while the terminal now holds 121 means a clocking arrived
        // during the download, so nothing is erased.
        if (static_cast<size_t>(records->RecordsNum()) != downloaded) {
            err_ << "kelo: terminal " << t.id << ": holds " << records->RecordsNum()
                 << " records now, " << downloaded << " were saved; not erased\n";
            return kTerminalFailed;
        }
        if (!records->Clear()) return Failed(t, "erase");
        return kOk;
    });
}

void Session::Save(OutputFile* file, const std::string& content) {
    if (file) {
        file->Commit(content);
        return;
    }
    out_ << content << std::flush;
    // The stream's state after the flush shows whether standard output could be written.
    if (!out_) throw FileError("standard output: write failed");
}

int Session::Raw(const std::string& rawOut) {
    const std::string out = OutPath(rawOut);
    // Raw output is always replaced, never appended, so several terminals need {id} in the path.
    if (options_.ids.size() > 1 && !out.empty() && out.find("{id}") == std::string::npos)
        throw UsageError("several terminals would replace one file: put {id} in the --out path");
    return ForEach([&](Terminal& t) {
        std::unique_ptr<OutputFile> file;
        if (!out.empty()) file = std::make_unique<OutputFile>(ExpandIdPattern(out, t.id), false);
        if (StopRequested()) return Stopped(t, file.get());
        Progress progress(err_, options_.progress, "terminal " + std::to_string(t.id),
                          "characters");
        // A download that fails or is stopped resets the terminal, as its end does.
        RawDownload download = control_->UfmtData()->ReadAll(options_.retries, Watching(progress));
        progress.Finish();
        if (!download.outcome.Complete()) return Unfinished(t, download.outcome, file.get());
        std::string content;
        // Every block ends in CRLF, the last one included.
        for (const std::string& block : download.blocks) content += block + "\r\n";
        if (StopRequested()) return Stopped(t, file.get());
        Save(file.get(), content);
        return kOk;
    });
}

// --- Tables ----------------------------------------------------------------------

namespace {
template <class Parse>
auto ParseTableFile(const std::string& file, Parse parse) {
    std::string text = ReadInput(file);
    try {
        // A TableFileError becomes a UsageError that names the file, or standard input for "-".
        return parse(text);
    } catch (const TableFileError& e) {
        throw UsageError((file == "-" ? std::string("standard input") : file) + ": " + e.what());
    }
}

// The items of `table` as read from the terminal, one line each; nothing
// when the terminal could not be read.
template <class Table, class Text>
std::optional<std::vector<std::string>> LinesOf(const std::shared_ptr<Table>& table, Text text) {
    if (!table->Refresh()) return std::nullopt;
    std::vector<std::string> lines;
    // Each item becomes one line through `text`, in the order NewEnum gives.
    for (const auto& item : table->NewEnum()) lines.push_back(text(*item));
    return lines;
}

// A table the terminal takes only whole: at least one item.
template <class Item>
void RequireItems(const std::vector<Item>& items, const std::string& what,
                  const std::string& table) {
    if (items.empty())
        throw UsageError("no " + what + " given: the terminal cannot be sent an empty " + table);
}

// Empties `table`, adds `items` with `add`, and commits it to the terminal.
template <class Table, class Item, class Add>
bool Refill(const std::shared_ptr<Table>& table, const std::vector<Item>& items, Add add) {
    table->Clear();
    for (const Item& item : items) add(*table, item);
    // The table's Commit result is the only success this reports.
    return table->Commit();
}
}  // namespace

int Session::ReadTable(const std::string& what, const std::function<TableLines()>& read) {
    return ForEach([&](Terminal& t) {
        // Called inside ForEach, so each terminal's table is read after ForEach has selected that
        // terminal.
        const TableLines lines = read();
        if (!lines) return Failed(t, what);
        for (const std::string& line : *lines) Line(t, line);
        return kOk;
    });
}

int Session::ReadAlarms() {
    return ReadTable("alarm table read", [&] {
        return LinesOf(control_->Alarm(),
                       [](const auto& a) { return AlarmText(a.AlarmTime(), a.Delay()); });
    });
}

int Session::ReplaceTable(const std::string& what, const std::function<bool()>& replace) {
    return ForEach([&](Terminal& t) { return replace() ? kOk : Failed(t, what); });
}

int Session::WriteAlarms(const std::string& file) {
    // The file is parsed and checked once, before any terminal is selected.
    auto alarms = ParseTableFile(file, ParseAlarms);
    RequireItems(alarms, "alarms", "alarm table");
    return ReplaceTable("alarm table write", [&] {
        return Refill(control_->Alarm(), alarms, [](AlarmTable& table, const AlarmLine& a) {
            table.Add(a.time, static_cast<int16_t>(a.delay));
        });
    });
}

int Session::ReadDeparts() {
    return ReadTable("code table read", [&] {
        return LinesOf(control_->Depart(),
                       [](const auto& d) { return DepartText(d.Code(), d.Company()); });
    });
}

int Session::WriteDeparts(const std::string& file, bool allowEmpty) {
    auto codes = ParseTableFile(file, ParseDeparts);
    // The table is written whole: what the file leaves out is gone from the
    // terminal, and a missing company code becomes 0000.
    const bool company =
        std::any_of(codes.begin(), codes.end(), [](const DepartLine& d) { return d.company; });
    if (!allowEmpty && codes.empty())
        throw UsageError(
            "no codes given: that would erase every department code and set the "
            "company code to 0000; --allow-empty does so");
    if (!allowEmpty && !company)
        throw UsageError(
            "no Company line: the company code would become 0000; add "
            "\"NNNN Company\", or --allow-empty");
    // The company code goes in first: a table already holding 16 department
    // codes takes no company code.
    std::stable_partition(codes.begin(), codes.end(),
                          [](const DepartLine& d) { return d.company; });
    return ReplaceTable("code table write", [&] {
        return Refill(control_->Depart(), codes, [](DepartTable& table, const DepartLine& d) {
            table.Add(static_cast<int16_t>(d.code), d.company);
        });
    });
}

int Session::ReadShifts() {
    return ReadTable("shift table read", [&] {
        return LinesOf(control_->Shift(), [](const auto& s) {
            return ShiftText(s.ShiftTime(), s.LockKey(), s.AutoLock(), s.Delay());
        });
    });
}

int Session::WriteShifts(const std::string& file) {
    auto shifts = ParseTableFile(file, ParseShifts);
    RequireItems(shifts, "shifts", "shift table");
    return ReplaceTable("shift table write", [&] {
        return Refill(control_->Shift(), shifts, [](ShiftTable& table, const ShiftLine& s) {
            table.Add(s.time, static_cast<int16_t>(s.lockKey), s.autoLock,
                      static_cast<int16_t>(s.delay));
        });
    });
}

// --- Other -----------------------------------------------------------------------

int Session::SetKey(int key) {
    return ForEach([&](Terminal& t) {
        // The key number is already limited to 0 to 7 by the key command's parser, so it fits in
        // int16_t.
        int16_t k = static_cast<int16_t>(key);
        if (!control_->SetKey(k)) return Failed(t, "key " + std::to_string(key));
        return kOk;
    });
}

int Session::Reset() {
    return ForEach([&](Terminal& t) {
        if (!control_->Reset()) return Failed(t, "reset");
        return kOk;
    });
}

int Session::Call(const std::vector<std::string>& tokens) {
    // Split once, before the loop, so a statement that cannot be split stops the command before
    // any terminal is selected.
    std::vector<CallStatement> statements = SplitStatements(tokens);
    return ForEach([&](Terminal& t) {
        Object root = std::get<Object>(FromObject(control_));
        for (const CallStatement& s : statements) {
            Value result;
            // The counting port's total before the statement runs; comparing it afterwards shows
            // whether anything was sent.
            const size_t sentBefore = line_->Sent();
            try {
                result = RunStatement(root, s);
            } catch (const KeloError& e) {
                int32_t n = e.Number();
                // Conversion errors (invalid argument, overflow) and a
                // duplicate key raised before anything was sent come from
                // the statement's arguments; after an exchange they come
                // from what the terminal answered.
                const bool beforeTheLine = line_->Sent() == sentBefore;
                // For example, an Overflow raised while nothing was sent points at the statement's
                // arguments and becomes a usage error. The same number raised after bytes went out
                // is rethrown for ForEach to report as the terminal's own error.
                bool ofTheCall =
                    n == kNoSuchMember || n == kArgumentNotOptional || n == kWrongArgumentCount ||
                    n == kObjectRequired || n == err::TypeMismatch || n == err::MistakeValue ||
                    n == err::TooManyItems || n == err::DataFormat ||
                    (beforeTheLine &&
                     (n == err::InvalidArgument || n == err::Overflow || n == err::DuplicateKey));
                if (!ofTheCall) throw;
                throw UsageError(s.path + ": error " + std::to_string(n) + ": " + e.Why());
            }
            // Results are printed statement by statement, with the terminal's id prefixed when
            // several terminals are named.
            for (const std::string& line : ResultLines(result)) Line(t, line);
        }
        return kOk;
    });
}

}  // namespace kelo::cli
