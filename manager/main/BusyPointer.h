#pragma once
// The hourglass for an exchange that holds the window's thread. Nothing is
// painted while the thread waits for the terminal, so the status text is
// painted before; the pointer goes back to what it was on every way out.

#include "main/frmMain.h"

namespace kelo::manager {

class BusyPointer {
  public:
    explicit BusyPointer(frmMain& main) : main_(main), was_(main.BusyPointer()) {
        main_.SetBusyPointer(true);
        main_.PaintStatusNow();
    }
    ~BusyPointer() { main_.SetBusyPointer(was_); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

  private:
    frmMain& main_;
    bool was_;
};

}  // namespace kelo::manager
