#pragma once
// Hourglass and a disabled window while the control talks to the terminal;
// both are given back on every way out, errors included.

#include "main/frmMain.h"

namespace kelo::manager {

class WindowBusy {
  public:
    explicit WindowBusy(frmMain& main) : main_(main) {
        main_.SetBusyPointer(true);
        main_.setEnabled(false);
    }
    ~WindowBusy() {
        main_.setEnabled(true);
        main_.SetBusyPointer(false);
    }
    WindowBusy(const WindowBusy&) = delete;
    WindowBusy& operator=(const WindowBusy&) = delete;

  private:
    frmMain& main_;
};

}  // namespace kelo::manager
