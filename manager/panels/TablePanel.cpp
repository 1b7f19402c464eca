#include "panels/TablePanel.h"

#include "main/frmMain.h"

namespace kelo::manager {

TablePanel::TablePanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxTable");
    btnExit_ = MakeButton(this, "Exit", 4260, 4260, 1380, 420);
    connect(btnExit_, &QPushButton::clicked, this,
            [this] { main_.ClosePanel(this, frmMain::kTable); });
}

void TablePanel::SelectTable(int kind) {
    main_.TableKind = static_cast<int16_t>(kind);
}

}  // namespace kelo::manager
