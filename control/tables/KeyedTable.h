#pragma once
// What the alarm, department and shift tables have in common: a local copy of
// one of the terminal's tables, kept as a keyed collection, edited without
// talking to the terminal, and read or written whole through the owning
// control.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KeloCtrlExport.h"
#include "common/KeyedCollection.h"
#include "link/ChildObject.h"

namespace kelo {

// Walks a table's items in position order. It keeps its own list of the
// items, so editing the table while walking does not disturb it.
template <class T>
class TableEnumerator {
  public:
    using ItemPtr = std::shared_ptr<T>;

    explicit TableEnumerator(std::vector<ItemPtr> items) : items_(std::move(items)) {}

    // The next item, or nullptr past the last one.
    ItemPtr Next() { return pos_ < items_.size() ? items_[pos_++] : nullptr; }
    void Reset() { pos_ = 0; }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<ItemPtr> items_;
    size_t pos_ = 0;
};

// The conversation every table has with the terminal, independent of what
// the table holds.
class KELO_API TableTransfer : public ChildObject {
  protected:
    // Asks the terminal for its table with the query `letter`. Returns the
    // answer's data; on failure the exchange's code goes into the control's
    // ErrorCode and nothing is returned.
    std::optional<std::string> Fetch(const std::string& letter);

    // The extra acknowledgement a table sends once it has taken the answer.
    void Acknowledge();

    // Sends `blocks` as one transfer: the first with the table's `letter`,
    // every further one with "|", then the end signal. The first failure
    // stops the transfer (no end signal), puts its code into ErrorCode and
    // gives false; a complete transfer sets ErrorCode to 0 and gives true.
    bool Transfer(const std::string& letter, const std::vector<std::string>& blocks);

    void SetErrorCode(int32_t code);
};

// The collection side of a table: position and key access, removal,
// enumeration and emptying, shared by the three tables. Each table adds its
// own Add, Refresh and Commit.
template <class T>
class KeyedTable : public TableTransfer {
  public:
    using ItemPtr = std::shared_ptr<T>;

    // Empties the local copy; the terminal is not touched.
    void Clear() { items_.Clear(); }

    // The item at a position (1 to Count) or under a key. A position out of
    // range or an absent key raises the collection's error.
    ItemPtr Item(const IndexKey& vntIndexKey) const { return items_.Item(vntIndexKey); }

    int32_t Count() const { return items_.Count(); }

    // Removes the chosen entry; the items behind it move up one position.
    void Remove(const IndexKey& vntIndexKey) { items_.Remove(vntIndexKey); }

    TableEnumerator<T> NewEnum() const { return TableEnumerator<T>(items_.Items()); }

  protected:
    KeyedTable() = default;

    // Appends `item`, under `key` when there is one; a key already present
    // raises the duplicate-key error and leaves the table as it was.
    void Append(ItemPtr item, std::optional<std::string> key) { items_.Add(std::move(item), key); }

    std::vector<ItemPtr> Snapshot() const { return items_.Items(); }

  private:
    KeyedCollection<T> items_;
};

}  // namespace kelo
