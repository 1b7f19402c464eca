#pragma once
// The terminal's company and department codes: one company code and up to 16
// department codes, each 0 to 9999, checked at a clocking as the
// configuration asks.

#include <cstdint>
#include <memory>
#include <string>

#include "KeloCtrlExport.h"
#include "tables/KeyedTable.h"

namespace kelo {

class DepartTable;

// One code, marked as the company code or as a department code. The code is
// fixed when the table makes the item.
class KELO_API DepartItem {
  public:
    std::string Key() const { return key_; }               // 0x40030000
    void SetKey(const std::string& key) { key_ = key; }    // 0x40030000
    int16_t Code() const { return code_; }                 // 0 (default member)
    bool Company() const { return company_; }              // 0x68030000
    void SetCompany(bool company) { company_ = company; }  // 0x68030000

  private:
    friend class DepartTable;
    DepartItem() = default;

    // 0 to 9999, else raises 1001.
    void SetCode(int16_t code);

    std::string key_;
    int16_t code_ = 0;
    bool company_ = false;
};

class KELO_API DepartTable : public KeyedTable<DepartItem> {
  public:
    using KeyedTable::Clear;  // 0x60030003
    // Writes the company code ("V", 0000 when there is none), then every
    // department code ("|"), then "<". An empty table is written too.
    bool Commit();  // 0x60030004
    // Replaces the local copy with the terminal's codes ("C").
    bool Refresh();  // 0x60030005
    // Appends a code under its four-digit key. A second company code or a
    // repeated department code gives nullptr; a full table raises 1002, a
    // code out of range 1001, and a code equal to one of the other kind the
    // collection's duplicate-key error.
    std::shared_ptr<DepartItem> Add(int16_t Code, bool Company = false);  // 0x60030006
    // The item at a position (1 to Count) or under a key.
    using KeyedTable::Item;  // 0x68030001 (not the default member)
    // The number of items.
    using KeyedTable::Count;  // 0x68030000
    // Removes an item by position or key.
    using KeyedTable::Remove;  // 0x60030007
    // The items in position order.
    using KeyedTable::NewEnum;  // -4 (hidden)
};

}  // namespace kelo
