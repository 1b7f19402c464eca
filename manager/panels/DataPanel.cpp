#include "panels/DataPanel.h"

#include "main/frmMain.h"

namespace kelo::manager {

DataPanel::DataPanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxData");
    btnExit_ = MakeButton(this, "Exit", 4260, 4260, 1380, 420);
    connect(btnExit_, &QPushButton::clicked, this,
            [this] { main_.ClosePanel(this, frmMain::kData); });
}

void DataPanel::SelectFormat(bool) {}

}  // namespace kelo::manager
