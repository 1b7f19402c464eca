/*
 * Turns a Terminal's lasting state into JSON and back, and keeps it in a file. StateJson reads the
 * configuration, clock, tables, records and unformatted entries through the Terminal's getters.
 * LoadStateJson parses and checks every field first, then runs the tables through a scratch
 * Terminal whose setters raise std::invalid_argument on bad values, and only after that writes
 * into the given terminal. Both take the terminal's model time and the computer's civil clock at
 * that moment, so the clock is kept as an offset and runs on while no program serves it;
 * SaveStateFile and LoadStateFile wrap them with a write-then-rename and a regular-file check.
 */
#include "simulator/StateFile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "common/Conversions.h"

namespace kelo::sim {

using nlohmann::json;

namespace {

// Stored texts are Latin1ToUtf8 of the bytes, so any byte survives JSON's
// UTF-8; this gives the bytes back and refuses any other character.
std::string FromUtf8(const std::string& text) {
    // Two-byte sequences led by 0xC2 or 0xC3 carry the byte's top two bits in the lead's low bits
    // and the other six in the next byte: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9. Any other lead,
    // or a lead at the very end of the text, throws.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            out += static_cast<char>(((c & 0x03) << 6) |
                                     (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            throw std::runtime_error("a text holds a character above 255");
        }
    }
    return out;
}

// A parity with no table entry is written with the odd parity's name.
std::string ParityName(ParityType p) {
    const ParityEntry* entry = FindParity(p);
    return std::string(entry ? entry->name : FindParity(ParityType::Odd)->name);
}

ParityType ParityFromName(const std::string& name) {
    // Names are looked up with FindParity; an unknown one fails the whole load.
    const ParityEntry* entry = FindParity(name);
    if (!entry) throw std::runtime_error("unknown parity \"" + name + "\"");
    return entry->type;
}

// The terminal's clock may stand this far from the computer's at the most:
// any date the terminal can show is well within it, and the sum with the
// computer's clock cannot overflow.
constexpr int64_t kMaxClockOffsetSeconds = int64_t{400} * 366 * 24 * 3600;

// A whole number that fits an int, named `what` in the error.
int Whole(const json& value, const std::string& what) {
    // The range is checked on the 64-bit value before get<int>, unsigned and signed values each in
    // their own type, so 3000000000 is reported as out of range.
    if (!value.is_number_integer()) throw std::runtime_error(what + " is not a whole number");
    const bool fits = value.is_number_unsigned()
                          ? value.get<uint64_t>() <= static_cast<uint64_t>(INT_MAX)
                          : value.get<int64_t>() >= INT_MIN && value.get<int64_t>() <= INT_MAX;
    if (!fits) throw std::runtime_error(what + " " + value.dump() + " is out of range");
    return value.get<int>();
}

// Two digits with a leading zero, as in "05"; unlike Terminal.cpp's Two it does not wrap, so 123
// stays "123".
std::string Two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

int64_t LocalCivilNow() {
    // Local time, so the stored clock offset is measured against the computer's time zone; the
    // fields go through the same CivilSeconds as the terminal's clock.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TerminalClock::CivilSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                       local.tm_hour, local.tm_min, local.tm_sec);
}

std::string StateJson(const Terminal& t, double nowMs, int64_t wallCivil) {
    const TerminalConfig& c = t.Config();
    json j;
    j["config"] = {{"ID", c.ID},
                   {"BaudRate", c.BaudRate},
                   {"Parity", ParityName(c.Parity)},
                   {"Yearkeep", c.Yearkeep},
                   {"MagneticInput", c.MagneticInput},
                   {"MagneticCardType", c.MagneticCardType},
                   {"IDAddress", c.IDAddress},
                   {"IDLength", c.IDLength},
                   {"DoorOpen", c.DoorOpen},
                   {"DisplayID", c.DisplayID},
                   {"StoreIDinASCII", c.StoreIDinASCII},
                   {"PWDCheck", c.PWDCheck}};
    // An offset rather than an absolute time: a terminal 30 seconds ahead of the computer stores
    // 30, and a load a day later sets it to that day's computer time plus 30.
    j["clockOffsetSeconds"] = t.Clock().Seconds(nowMs) - wallCivil;
    j["weekdayOffset"] = t.Clock().WeekdayOffset();
    // Byte texts (version, cards, raw entries) are widened one character per byte so JSON's UTF-8
    // can carry any byte; FromUtf8 reverses this on load.
    j["version"] = Latin1ToUtf8(t.Version());
    j["alarms"] = json::array();
    for (const Alarm& a : t.Alarms()) j["alarms"].push_back(a.Encode());
    j["company"] = t.Company();
    j["departments"] = t.Departments();
    j["shifts"] = json::array();
    for (const Shift& s : t.Shifts()) j["shifts"].push_back(s.Encode());
    j["records"] = json::array();
    for (const Clocking& r : t.Records())
        j["records"].push_back(
            {{"card", Latin1ToUtf8(r.Card)},
             {"key", r.Key},
             {"date", std::to_string(r.Year) + "-" + Two(r.Month) + "-" + Two(r.Day)},
             {"time", Two(r.Hour) + ":" + Two(r.Minute)}});
    j["raw"] = json::array();
    for (const std::string& e : t.RawData()) j["raw"].push_back(Latin1ToUtf8(e));
    // Indented one space per level.
    return j.dump(1);
}

void LoadStateJson(Terminal& terminal, const std::string& text, double nowMs, int64_t wallCivil) {
    try {
        // json::parse, at() and get<> throw json::exception on malformed text, missing keys or
        // wrong types; the catch below rewraps them with a "state: " prefix.
        json j = json::parse(text);
        const json& jc = j.at("config");
        TerminalConfig c;
        c.ID = Whole(jc.at("ID"), "ID");
        c.BaudRate = Whole(jc.at("BaudRate"), "BaudRate");
        c.Parity = ParityFromName(jc.at("Parity").get<std::string>());
        c.Yearkeep = jc.at("Yearkeep").get<bool>();
        c.MagneticInput = jc.at("MagneticInput").get<bool>();
        c.MagneticCardType = Whole(jc.at("MagneticCardType"), "MagneticCardType");
        c.IDAddress = Whole(jc.at("IDAddress"), "IDAddress");
        c.IDLength = Whole(jc.at("IDLength"), "IDLength");
        c.DoorOpen = Whole(jc.at("DoorOpen"), "DoorOpen");
        c.DisplayID = jc.at("DisplayID").get<bool>();
        c.StoreIDinASCII = jc.at("StoreIDinASCII").get<bool>();
        c.PWDCheck = Whole(jc.at("PWDCheck"), "PWDCheck");
        // Checked here so a bad configuration is reported as a runtime_error before anything else
        // is read.
        if (std::string problem = c.Problem(); !problem.empty())
            throw std::runtime_error("configuration: " + problem);

        std::vector<Alarm> alarms;
        // Only "config" is required: an absent list reads as empty and an absent number as 0.
        for (const auto& e : j.value("alarms", json::array())) {
            auto a = Alarm::Decode(e.get<std::string>());
            if (!a) throw std::runtime_error("alarm \"" + e.get<std::string>() + "\"");
            alarms.push_back(*a);
        }
        std::vector<Shift> shifts;
        for (const auto& e : j.value("shifts", json::array())) {
            auto s = Shift::Decode(e.get<std::string>());
            if (!s) throw std::runtime_error("shift \"" + e.get<std::string>() + "\"");
            shifts.push_back(*s);
        }
        std::vector<Clocking> records;
        for (const auto& e : j.value("records", json::array())) {
            Clocking r;
            r.Card = FromUtf8(e.at("card").get<std::string>());
            // The key range 0-9 is checked below together with the date and time, so the error
            // names the whole record.
            r.Key = Whole(e.at("key"), "record key");
            std::string date = e.at("date").get<std::string>(),
                        time = e.at("time").get<std::string>();
            // A date of the calendar (no 31st of February), yyyy-mm-dd.
            if (date.size() != 10 || !ParseCalendarDate(date, r.Year, r.Month, r.Day) ||
                std::sscanf(time.c_str(), "%d:%d", &r.Hour, &r.Minute) != 2 || r.Key < 0 ||
                r.Key > 9 || r.Hour < 0 || r.Hour > 23 || r.Minute < 0 || r.Minute > 59)
                throw std::runtime_error("record " + e.dump());
            records.push_back(r);
        }
        // Checked after parsing because Terminal::AddRecords drops any excess without an error.
        if (records.size() > kMaxRecords)
            throw std::runtime_error("more records than the memory holds");
        std::vector<std::string> raw;
        for (const auto& e : j.value("raw", json::array()))
            raw.push_back(FromUtf8(e.get<std::string>()));

        const int company = Whole(j.value("company", json(0)), "company");
        std::vector<int> departments;
        for (const auto& e : j.value("departments", json::array()))
            departments.push_back(Whole(e, "department"));
        // Kept as JSON so its signedness decides the comparison, as in Whole but with
        // kMaxClockOffsetSeconds (12,648,960,000 s) as the bound.
        const json offset = j.value("clockOffsetSeconds", json(0));
        if (!offset.is_number_integer() ||
            (offset.is_number_unsigned()
                 ? offset.get<uint64_t>() > static_cast<uint64_t>(kMaxClockOffsetSeconds)
                 : offset.get<int64_t>() < -kMaxClockOffsetSeconds ||
                       offset.get<int64_t>() > kMaxClockOffsetSeconds))
            throw std::runtime_error("clockOffsetSeconds " + offset.dump() + " is out of range");
        // Any int is taken; SetWeekdayOffset folds it into 0-6, so 9 becomes 2.
        const int weekdayOffset = Whole(j.value("weekdayOffset", json(0)), "weekdayOffset");

        // Everything read: only now does the terminal change.
        Terminal fresh(c);
        // The scratch terminal runs the setters' checks (alarm delays, codes 0-9999, shift keys,
        // list sizes), whose std::invalid_argument is caught below; the live terminal then
        // receives lists that already passed them.
        fresh.SetAlarms(alarms);
        fresh.SetDepartments(company, departments);
        fresh.SetShifts(shifts);
        terminal.SetConfig(c);
        terminal.SetAlarms(fresh.Alarms());
        terminal.SetDepartments(fresh.Company(), fresh.Departments());
        terminal.SetShifts(fresh.Shifts());
        // Records are replaced, not appended: erase first, then add up to kMaxRecords.
        terminal.EraseRecords();
        terminal.AddRecords(records);
        terminal.SetRawData(std::move(raw));
        // Without a version key the terminal keeps its current version text.
        if (j.contains("version")) terminal.SetVersion(FromUtf8(j["version"].get<std::string>()));
        terminal.Clock().Set(wallCivil + offset.get<int64_t>(), nowMs);
        terminal.Clock().SetWeekdayOffset(weekdayOffset);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("state: ") + e.what());
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("state: ") + e.what());
    }
}

void SaveStateFile(const Terminal& terminal, const std::string& path, double nowMs,
                   int64_t wallCivil) {
    // Writing beside the file and renaming over it means a failed write leaves the old file as it
    // was.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << StateJson(terminal, nowMs, wallCivil) << '\n';
        // A failed open also leaves the stream failed, so flush reports it here.
        if (!out.flush()) throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path);
}

bool LoadStateFile(Terminal& terminal, const std::string& path, double nowMs, int64_t wallCivil) {
    // A folder would read as an empty text, and a FIFO would block the open.
    struct stat st {};
    // A failing stat, as for an absent file, is not an error here; the open below decides.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw std::runtime_error("state file " + path + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    // Any failure to open, not only absence, returns false.
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    LoadStateJson(terminal, text.str(), nowMs, wallCivil);
    return true;
}

}  // namespace kelo::sim
