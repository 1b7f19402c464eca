#pragma once
// The Table panel: the alarm and department tables as lists, edited locally
// and written back whole.

#include "main/Panel.h"

namespace kelo::manager {

class TablePanel : public Panel {
    Q_OBJECT
  public:
    TablePanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return nullptr; }
    QPushButton* CancelButton() const override { return btnExit_; }

    // 0 the alarm table, 1 the department table.
    void SelectTable(int kind);

  private:
    QPushButton* btnExit_ = nullptr;
};

}  // namespace kelo::manager
