#pragma once
// The Data panel: downloads of the terminal's records and raw blocks to files.

#include "main/Panel.h"

namespace kelo::manager {

class DataPanel : public Panel {
    Q_OBJECT
  public:
    DataPanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return nullptr; }
    QPushButton* CancelButton() const override { return btnExit_; }

    // Formatted (true) or unformatted (false) data.
    void SelectFormat(bool formatted);

  private:
    QPushButton* btnExit_ = nullptr;
};

}  // namespace kelo::manager
