#pragma once
// The Table panel: the alarm and department tables as lists. A table is read
// from the terminal, edited here (the list and the control's table object
// change together) and written back whole.

#include <array>

#include "main/Options.h"
#include "main/Panel.h"

class QListWidget;

namespace kelo::manager {

class TablePanel : public Panel {
    Q_OBJECT
  public:
    TablePanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return nullptr; }
    QPushButton* CancelButton() const override { return btnTable[2]; }

    // Chooses a table: 0 alarm, 1 department (as a click on its option).
    void SelectTable(int kind);
    // 0 "Refresh", 1 "UpDate", 2 "Exit".
    void btnTable_Click(int index);
    // 0 "Add", 1 "Remove", 2 "Clear List"; errors are shown in a box titled
    // "KALVON".
    void btnList_Click(int index);

    // "hh:mm" from a five-character time, or "" when it is none.
    static QString FormatAlarmTime(const QString& text);

    QGroupBox* Fram6 = nullptr;
    OptionArray opnTable;  // 0 opnAlarm, 1 opnDepart, 2 opnShift (disabled)
    QListWidget* lstTable = nullptr;
    std::array<QPushButton*, 3> btnTable{};
    QGroupBox* AlarmFrame = nullptr;
    std::array<QLineEdit*, 2> txtAlarm{};
    QGroupBox* DepartFrame = nullptr;
    QLineEdit* txtDepart = nullptr;
    QCheckBox* chkDepart = nullptr;
    QGroupBox* ShiftFrame = nullptr;
    std::array<QPushButton*, 3> btnList{};

  private:
    void Refresh();
    void ReadTable();
    void UpDate();
    void Add();
    void Remove();
    void ClearList();
    // The control dropped its tables (its terminal number was set, or a read
    // failed): the list no longer stands for what the terminal holds until
    // the next good "Refresh", so nothing can be written meanwhile.
    void TablesDropped();
    void SetListButtons(bool enabled);
};

}  // namespace kelo::manager
