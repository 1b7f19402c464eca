// The terminal's clock as the control's DevDate, DevTime and DevDateTime.
// The terminal keeps a two-digit year and a separate century.

#include <chrono>

#include "common/Conversions.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"

namespace kelo {

namespace {
std::string ComputerCentury() {
    auto today = std::chrono::year_month_day(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    return Left(std::to_string(static_cast<int>(today.year())), 2);
}
}  // namespace

bool KeloControl::ReadClock() {
    CommandResult h = SendCommand("H", "");
    std::string century = h.Success ? Right(h.Answer, 2) : ComputerCentury();
    CommandResult t = SendCommand("T", "");
    if (!t.Success) {
        SetErrorCode(t.Code);
        return false;
    }
    SendCommand("~", "");  // the terminal expects a second acknowledge after "T"
    std::string time = Right(t.Answer, 6);
    devTime_ = Mid(time, 1, 2) + ":" + Mid(time, 3, 2) + ":" + Mid(time, 5, 2);
    std::string date = Left(t.Answer, 6);
    devDate_ = century + Mid(date, 1, 2) + "/" + Mid(date, 3, 2) + "/" + Mid(date, 5, 2);
    return true;
}

bool KeloControl::WriteClock(const std::string& date, const std::string& time) {
    if (time.size() != 8 || date.size() != 10) Raise(err::DataFormat);
    // A date that is no calendar date would set the terminal to nonsense
    // before its weekday could be worked out: refuse it before anything is sent.
    int year = 0, month = 0, day = 0;
    if (!ParseCalendarDate(date, year, month, day)) Raise(err::TypeMismatch);

    std::string stamp = Mid(date, 3, 2) + Mid(date, 6, 2) + Mid(date, 9, 2) + Mid(time, 1, 2) +
                        Mid(time, 4, 2) + Mid(time, 7, 2);
    CommandResult s = SendCommand("S", stamp);
    if (!s.Success) {
        SetErrorCode(s.Code);
        return false;
    }
    std::string weekday = "0" + std::to_string(Weekday(year, month, day)) + Left(date, 2);
    SendCommand("G", weekday);  // a failed weekday write is not reported
    return true;
}

std::string KeloControl::DevTime() {
    RaiseIfDesignTime();
    if (!ReadClock()) return {};
    SetErrorCode(code::Ok);
    return devTime_;
}

std::string KeloControl::DevDate() {
    RaiseIfDesignTime();
    if (!ReadClock()) return {};
    SetErrorCode(code::Ok);
    return devDate_;
}

std::string KeloControl::DevDateTime() {
    RaiseIfDesignTime();
    if (!ReadClock()) return {};
    SetErrorCode(code::Ok);
    return devDate_ + " " + devTime_;
}

void KeloControl::SetDevTime(const std::string& time) {
    RaiseIfDesignTime();
    if (!ReadClock()) return;
    if (!WriteClock(devDate_, time)) return;
    SetErrorCode(code::Ok);
    devTime_ = time;
    MarkChanged("DevTime");
}

void KeloControl::SetDevDate(const std::string& date) {
    RaiseIfDesignTime();
    if (!ReadClock()) return;
    if (!WriteClock(date, devTime_)) return;
    SetErrorCode(code::Ok);
    devDate_ = date;
    MarkChanged("DevDate");
}

void KeloControl::SetDevDateTime(const std::string& dateTime) {
    RaiseIfDesignTime();
    if (dateTime.size() != 19) {
        SetErrorCode(code::BadFrame);
        return;
    }
    if (WriteClock(Left(dateTime, 10), Right(dateTime, 8))) SetErrorCode(code::Ok);
}

}  // namespace kelo
