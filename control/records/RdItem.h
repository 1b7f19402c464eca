#pragma once
// RdItem: one formatted attendance record. A plain record: it stores what it
// is given without checking it.

#include <cstdint>
#include <string>

#include "KeloCtrlExport.h"

namespace kelo {

class KELO_API RdItem {
  public:
    // --- Public interface, in interface order (dispatch ids beside) ------------

    // A text of the item's own; the download leaves it empty (the collection
    // key belongs to the collection).
    const std::string& Key() const { return key_; }           // 0x40030000
    void SetKey(const std::string& key) { key_ = key; }       // 0x40030000
    void SetFunctionKey(int16_t key) { functionKey_ = key; }  // 0x68030002
    int16_t FunctionKey() const { return functionKey_; }      // 0x68030002
    // "yyyy/mm/dd" when the terminal keeps the year, else "mm/dd".
    void SetRecordDate(const std::string& date) { recordDate_ = date; }  // 0x68030001
    const std::string& RecordDate() const { return recordDate_; }        // 0x68030001
    // "hh:mm".
    void SetRecordTime(const std::string& time) { recordTime_ = time; }  // 0x68030000
    const std::string& RecordTime() const { return recordTime_; }        // 0x68030000
    // The card ID (default member).
    void SetID(const std::string& id) { id_ = id; }  // 0
    const std::string& ID() const { return id_; }    // 0

  private:
    std::string key_;
    int16_t functionKey_ = 0;
    std::string recordDate_;
    std::string recordTime_;
    std::string id_;
};

}  // namespace kelo
