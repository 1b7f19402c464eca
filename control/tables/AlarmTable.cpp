#include "tables/AlarmTable.h"

#include <vector>

#include "common/Conversions.h"
#include "common/KeloError.h"
#include "link/CommandResult.h"
#include "tables/internal/Digits.h"

namespace kelo {

namespace {

constexpr int16_t kDefaultDelay = 10;  // what an out-of-range delay becomes
constexpr size_t kSlotLength = 9;      // an entry and one character nobody reads

// The 8 characters of one alarm on the wire: hour, minute, delay minutes,
// delay seconds, two characters each.
std::string Entry(const AlarmItem& item) {
    const std::string time = item.AlarmTime();
    return Left(time, 2) + Right(time, 2) + detail::ZeroPadded(item.Delay() / 60, 2) +
           detail::ZeroPadded(item.Delay() % 60, 2);
}

}  // namespace

void AlarmItem::SetDelay(int16_t delay) {
    delay_ = (delay >= 1 && delay <= 3599) ? delay : kDefaultDelay;
}

void AlarmItem::SetTime(const std::string& time) {
    // Only the two leading and two trailing characters and the place of the
    // first colon are looked at: "08:30x" passes (its tail "0x" counts as 0)
    // and "7:30" fails. Both pieces are taken by their numeric value, so
    // "ab:cd" passes as 00:00 would.
    const double hour = Val(Left(time, 2));
    const double minute = Val(Right(time, 2));
    const bool valid =
        hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && time.find(':') == 2;
    if (!valid) Raise(err::DataFormat);
    key_ = time;
    alarmTime_ = time;
}

std::shared_ptr<AlarmItem> AlarmTable::Add(const std::string& AlarmTime, int16_t Delay) {
    if (Count() >= kCapacity) Raise(err::TooManyItems);
    for (const auto& item : Snapshot())
        if (item->AlarmTime() == AlarmTime) return nullptr;
    std::shared_ptr<AlarmItem> item(new AlarmItem());
    item->SetTime(AlarmTime);
    item->SetDelay(Delay);
    Append(item, AlarmTime);
    return item;
}

bool AlarmTable::Commit() {
    if (Count() == 0) return false;
    std::vector<std::string> entries;
    for (const auto& item : Snapshot()) entries.push_back(Entry(*item));
    return Transfer("U", entries);
}

bool AlarmTable::Refresh() {
    Clear();
    std::optional<std::string> answer = Fetch("B");
    if (!answer) return false;
    const size_t slots = answer->size() / kSlotLength;
    for (size_t i = 0; i < slots; ++i) {
        const std::string entry = answer->substr(i * kSlotLength, 8);
        const std::string time = entry.substr(0, 2) + ":" + entry.substr(2, 2);
        const int16_t delay = ToInt16(60 * Val(entry.substr(4, 2)) + Val(entry.substr(6, 2)));
        // Errors raised here leave the alarms read so far in the table and
        // the acknowledgement unsent.
        Add(time, delay);
    }
    Acknowledge();
    SetErrorCode(code::Ok);
    return true;
}

}  // namespace kelo
