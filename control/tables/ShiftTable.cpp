#include "tables/ShiftTable.h"

#include <optional>
#include <vector>

#include "common/Conversions.h"
#include "common/KeloError.h"
#include "tables/internal/Digits.h"

namespace kelo {

namespace {

constexpr size_t kSlotLength = 9;  // an entry and one character nobody reads

// One shift on the wire: hour, minute, the automatic-lock flag, the lock key
// and the delay in two digits. The terminal has room for one lock key digit
// and two delay digits; values that need more are sent as they are and make
// the entry longer.
std::string Entry(const ShiftItem& item) {
    const std::string time = item.ShiftTime();
    return Left(time, 2) + Right(time, 2) + (item.AutoLock() ? "1" : "0") +
           PlainDecimal(item.LockKey()) + detail::ZeroPadded(item.Delay(), 2);
}

}  // namespace

std::shared_ptr<ShiftItem> ShiftTable::Add(const std::string& ShiftTime, int16_t LockKey,
                                           bool AutoLock, int16_t Delay) {
    if (Count() >= kCapacity) Raise(err::TooManyItems);
    std::shared_ptr<ShiftItem> item(new ShiftItem());
    item->SetTime(ShiftTime);
    item->SetAutoLock(AutoLock);
    item->SetLockKey(LockKey);
    item->SetDelay(Delay);
    Append(item, ShiftTime.empty() ? std::nullopt : std::optional<std::string>(ShiftTime));
    return item;
}

bool ShiftTable::Commit() {
    if (Count() == 0) return false;
    std::vector<std::string> entries;
    for (const auto& item : Snapshot()) entries.push_back(Entry(*item));
    return Transfer("K", entries);
}

bool ShiftTable::Refresh() {
    Clear();
    std::optional<std::string> answer = Fetch("J");
    if (!answer) return false;
    orgData_ = *answer;
    const size_t slots = answer->size() / kSlotLength;
    for (size_t i = 0; i < slots; ++i) {
        const std::string entry = answer->substr(i * kSlotLength, 8);
        Add(entry.substr(0, 2) + ":" + entry.substr(2, 2), ToInt16(Val(entry.substr(5, 1))),
            entry[4] == '1', ToInt16(Val(entry.substr(6, 2))));
    }
    Acknowledge();
    return true;
}

}  // namespace kelo
