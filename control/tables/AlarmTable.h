#pragma once
// The terminal's alarm table: up to 28 times of day at which it gives an
// alarm, each with a delay of 1 second to 59 minutes 59 seconds.

#include <cstdint>
#include <memory>
#include <string>

#include "KeloCtrlExport.h"
#include "tables/KeyedTable.h"

namespace kelo {

class AlarmTable;

// One alarm. Its time is fixed when the table makes the item.
class KELO_API AlarmItem {
  public:
    std::string Key() const { return key_; }             // 0x40030000
    void SetKey(const std::string& key) { key_ = key; }  // 0x40030000
    // Seconds, 1 to 3599; any other value stores 10.
    void SetDelay(int16_t delay);                         // 0x68030000
    int16_t Delay() const { return delay_; }              // 0x68030000
    std::string AlarmTime() const { return alarmTime_; }  // 0 (default member)

  private:
    friend class AlarmTable;
    AlarmItem() = default;

    // Takes the time as given after a loose check of its form (see the .cpp);
    // raises 1003 when the check fails.
    void SetTime(const std::string& time);

    std::string key_;
    int16_t delay_ = 0;
    std::string alarmTime_;
};

class KELO_API AlarmTable : public KeyedTable<AlarmItem> {
  public:
    static constexpr int32_t kCapacity = 28;

    using KeyedTable::Clear;  // 0x60030002
    // Writes the whole local copy to the terminal ("U", "|"..., "<"). An
    // empty table sends nothing and gives false with ErrorCode untouched.
    bool Commit();  // 0x60030003
    // Replaces the local copy with the terminal's table ("B").
    bool Refresh();  // 0x60030004
    // Appends an alarm under the key AlarmTime. A time already in the table
    // gives nullptr; a full table raises 1002 (even for a repeat), a
    // malformed time 1003.
    std::shared_ptr<AlarmItem> Add(const std::string& AlarmTime, int16_t Delay = 30);  // 0x60030005
    // The item at a position (1 to Count) or under a key.
    using KeyedTable::Item;  // 0 (default member)
    // The number of items.
    using KeyedTable::Count;  // 0x68030000
    // Removes an item by position or key.
    using KeyedTable::Remove;  // 0x60030006
    // The items in position order.
    using KeyedTable::NewEnum;  // -4 (hidden)
};

}  // namespace kelo
