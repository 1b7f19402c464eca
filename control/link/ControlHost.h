#pragma once
// What the control needs of the program that hosts it. A host overrides what
// it cares about; the defaults are those of a plain run-time host with no
// event loop.

#include <cstdint>
#include <string>

#include "KeloCtrlExport.h"

namespace kelo {

enum class ParityType : int32_t { Unkown = -1, None = 0, Even = 1, Mark = 2, Odd = 3 };

class KELO_API ControlHost {
  public:
    virtual ~ControlHost() = default;

    // Ambient user mode: true at run time, false at design time.
    virtual bool UserMode() const { return true; }
    // A saved property changed and should be written at the next save.
    virtual void PropertyChanged(const std::string& /*name*/) {}
    // Event 1: a new instance takes its defaults.
    virtual void InitProperties() {}
    // Event 2: Scan is about to try these settings.
    virtual void ScaningDevice(int16_t /*baudRate*/, ParityType /*parity*/) {}
    // Lets the host's pending events run once.
    virtual void DoEvents() {}
};

}  // namespace kelo
