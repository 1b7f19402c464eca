#pragma once
// Hourglass and a disabled window while the control talks to the terminal;
// both are given back on every way out, errors included.

#include "main/BusyPointer.h"
#include "main/frmMain.h"

namespace kelo::manager {

class WindowBusy {
  public:
    explicit WindowBusy(frmMain& main) : main_(main) { main_.setEnabled(false); }
    ~WindowBusy() { main_.setEnabled(true); }
    WindowBusy(const WindowBusy&) = delete;
    WindowBusy& operator=(const WindowBusy&) = delete;

  private:
    frmMain& main_;
    BusyPointer pointer_{main_};
};

}  // namespace kelo::manager
