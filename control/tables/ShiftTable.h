#pragma once
// The terminal's shift table: up to 20 shift times of day, each with a lock
// key, an automatic-lock flag and a lock delay.

#include <cstdint>
#include <memory>
#include <string>

#include "KeloCtrlExport.h"
#include "tables/KeyedTable.h"

namespace kelo {

class ShiftTable;

// One shift. Nothing is checked: every put stores what it is given. The
// shift time is fixed when the table makes the item.
class KELO_API ShiftItem {
  public:
    std::string Key() const { return key_; }                   // 0x40030000
    void SetKey(const std::string& key) { key_ = key; }        // 0x40030000
    void SetDelay(int16_t delay) { delay_ = delay; }           // 0x68030002
    int16_t Delay() const { return delay_; }                   // 0x68030002
    void SetLockKey(int16_t lockKey) { lockKey_ = lockKey; }   // 0x68030001
    int16_t LockKey() const { return lockKey_; }               // 0x68030001
    void SetAutoLock(bool autoLock) { autoLock_ = autoLock; }  // 0x68030000
    bool AutoLock() const { return autoLock_; }                // 0x68030000
    std::string ShiftTime() const { return shiftTime_; }       // 0 (default member)

  private:
    friend class ShiftTable;
    ShiftItem() = default;

    void SetTime(const std::string& time) {
        key_ = time;
        shiftTime_ = time;
    }

    std::string key_;
    int16_t delay_ = 0;
    int16_t lockKey_ = 0;
    bool autoLock_ = false;
    std::string shiftTime_;
};

class KELO_API ShiftTable : public KeyedTable<ShiftItem> {
  public:
    static constexpr int32_t kCapacity = 20;

    // The answer of the last successful read, unchanged; empty until then.
    // Clear leaves it alone.
    std::string OrgData() const { return orgData_; }  // 0x68030001
    using KeyedTable::Clear;                          // 0x60030003
    // Writes the whole local copy to the terminal ("K", "|"..., "<"). An
    // empty table sends nothing and gives false with ErrorCode untouched.
    bool Commit();  // 0x60030004
    // Replaces the local copy with the terminal's table ("J"). A successful
    // read leaves ErrorCode as it was.
    bool Refresh();  // 0x60030005
    // Appends a shift under the key ShiftTime (without a key when ShiftTime
    // is empty). A full table raises 1002; a time already present raises the
    // collection's duplicate-key error.
    std::shared_ptr<ShiftItem> Add(const std::string& ShiftTime, int16_t LockKey,
                                   bool AutoLock = true, int16_t Delay = 5);  // 0x60030006
    // The item at a position (1 to Count) or under a key.
    using KeyedTable::Item;  // 0 (default member)
    // The number of items.
    using KeyedTable::Count;  // 0x68030000
    // Removes an item by position or key.
    using KeyedTable::Remove;  // 0x60030007
    // The items in position order.
    using KeyedTable::NewEnum;  // -4 (hidden)

  private:
    std::string orgData_;
};

}  // namespace kelo
