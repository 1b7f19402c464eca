/*
 * Builds the Table panel and runs alarm and department table edits against the connected control's
 * table objects. The chosen kind is kept in main_.TableKind, and every action branches on it.
 * Refresh reads the whole table into lstTable. Add, Remove and Clear List change the list and the
 * control's table object together, and list row r matches table item r+1. UpDate commits the table
 * object back. The UpDate and list buttons are enabled only after a read succeeds, and
 * TablesDropped turns them off again.
 */
#include "panels/TablePanel.h"

#include <QListWidget>
#include <cmath>

#include "common/KeloError.h"
#include "link/KeloControl.h"
#include "main/Dialogs.h"
#include "main/ErrorMessages.h"
#include "main/FocusWatch.h"
#include "main/QtControlHost.h"
#include "main/Text.h"
#include "main/WindowBusy.h"
#include "main/frmMain.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"

namespace kelo::manager {

namespace {
// These are the option indexes, and also the values stored in main_.TableKind.
constexpr int kAlarm = 0;
constexpr int kDepart = 1;
// Add refuses a new entry once the table object's count reaches these capacities.
constexpr int32_t kAlarmCapacity = 28;
constexpr int32_t kDepartCapacity = 17;

// Pads one-character text with a leading zero, so "7" becomes "07" and "12" stays as it is.
QString TwoDigits(double value) {
    QString text = Plain(value);
    return text.size() == 1 ? "0" + text : text;
}

// Left-pads with zeros to four characters, so "42" becomes "0042"; longer text is left unchanged.
QString FourDigits(double value) {
    QString text = Plain(value);
    while (text.size() < 4) text.prepend('0');
    return text;
}
}  // namespace

TablePanel::TablePanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxTable");

    Fram6 = MakeFrame(this, "Table", 120, 120, 1920, 1260);
    opnTable.Add(kAlarm, MakeOption(Fram6, "Alarm Table", 150, 300, 1700, 285));
    opnTable.Add(kDepart, MakeOption(Fram6, "Depart Table", 150, 600, 1700, 285));
    opnTable.Add(2, MakeOption(Fram6, "Shift Table", 150, 900, 1700, 285));
    opnTable[kAlarm]->setObjectName("opnAlarm");
    opnTable[kDepart]->setObjectName("opnDepart");
    opnTable[2]->setObjectName("opnShift");
    opnTable[kAlarm]->setChecked(true);
    // The shift option is disabled, so only kinds 0 and 1 reach SelectTable.
    opnTable[2]->setEnabled(false);

    lstTable = new QListWidget(this);
    lstTable->setObjectName("lstTable");
    // A monospaced font keeps the columns of each list row aligned.
    QFont mono("DejaVu Sans Mono", 8);
    lstTable->setFont(mono);
    Place(lstTable, 120, 1500, 1920, 3330);

    AlarmFrame = MakeFrame(this, "Alarm Data", 2160, 120, 2040, 1260);
    MakeLabel(AlarmFrame, "Alarm Time:", 90, 330, 1200, 285);
    txtAlarm[0] = MakeField(AlarmFrame, "", 1290, 285, 660, 330);
    MakeLabel(AlarmFrame, "Delay :", 90, 780, 1200, 285);
    txtAlarm[1] = MakeField(AlarmFrame, "", 1290, 735, 660, 330);

    // The department and shift frames take the alarm frame's place. SelectTable shows only the
    // chosen one.
    DepartFrame = MakeFrame(this, "Depart Data", 2160, 120, 2040, 1260);
    MakeLabel(DepartFrame, "Item Code :", 90, 330, 1200, 285);
    txtDepart = MakeField(DepartFrame, "", 1290, 285, 660, 330);
    chkDepart = MakeCheck(DepartFrame, "Company Code", 120, 780, 1800, 285);

    // The shift table cannot be chosen: its inputs are shown nowhere.
    ShiftFrame = MakeFrame(this, "Shift Data", 2160, 120, 2040, 1260);
    const char* shiftLabels[3] = {"Shift Time :", "Lock Delay :", "Lock Key :"};
    for (int i = 0; i < 3; ++i) {
        MakeLabel(ShiftFrame, shiftLabels[i], 90, 300 + i * 300, 1200, 285);
        MakeField(ShiftFrame, "", 1290, 270 + i * 300, 660, 300);
    }
    MakeCheck(ShiftFrame, "Auto Lock", 120, 1200, 1800, 285);
    // These frames start hidden and disabled, to match the alarm option checked above.
    ShiftFrame->hide();
    ShiftFrame->setEnabled(false);
    DepartFrame->hide();
    DepartFrame->setEnabled(false);

    btnList[0] = MakeButton(this, "Add", 2160, 1560, 960, 420);
    btnList[1] = MakeButton(this, "Remove", 3240, 1560, 960, 420);
    btnList[2] = MakeButton(this, "Clear List", 2160, 2100, 2040, 420);
    btnTable[0] = MakeButton(this, "Refresh", 4320, 360, 1335, 420);
    btnTable[1] = MakeButton(this, "UpDate", 4320, 900, 1335, 420);
    btnTable[2] = MakeButton(this, "Exit", 4320, 1440, 1335, 420);
    // Nothing can be edited or written until a read has succeeded.
    SetListButtons(false);
    btnTable[1]->setEnabled(false);

    opnTable.SetAction([this](int kind) { SelectTable(kind); });
    // The field is rewritten through FormatAlarmTime, so any text that is not a valid
    // five-character time becomes empty.
    FocusWatch::On(txtAlarm[0], nullptr,
                   [this] { txtAlarm[0]->setText(FormatAlarmTime(txtAlarm[0]->text())); });
    // The delay is floored and then bounded. "4000.7" becomes "4000" and then "3599"; "0" becomes
    // "30".
    FocusWatch::On(txtAlarm[1], nullptr, [this] {
        QLineEdit* field = txtAlarm[1];
        field->setText(Plain(std::floor(ValueOf(field->text()))));
        if (ValueOf(field->text()) > 3599) field->setText("3599");
        if (ValueOf(field->text()) < 1) field->setText("30");
    });
    // The code is clamped to 0 to 9999 first, then floored and padded: "12345" becomes "9999" and
    // "12" becomes "0012".
    FocusWatch::On(txtDepart, nullptr, [this] {
        if (ValueOf(txtDepart->text()) > 9999) txtDepart->setText("9999");
        if (ValueOf(txtDepart->text()) < 0) txtDepart->setText("0");
        txtDepart->setText(FourDigits(std::floor(ValueOf(txtDepart->text()))));
    });
    for (int index = 0; index < 3; ++index) {
        connect(btnTable[index], &QPushButton::clicked, this,
                [this, index] { btnTable_Click(index); });
        connect(btnList[index], &QPushButton::clicked, this,
                [this, index] { btnList_Click(index); });
    }
    // A new ID means the control dropped its tables, so the list no longer matches the terminal.
    connect(&main_.Host(), &QtControlHost::propertyChanged, this, [this](const QString& name) {
        if (name == "ID") TablesDropped();
    });
}

// Only the first two and last two characters are read, and the middle one is not checked. "07:30"
// stays "07:30", while "7:30" (four characters) and "25:00" both give "".
QString TablePanel::FormatAlarmTime(const QString& text) {
    if (text.size() != 5) return {};
    const double h = ValueOf(text.left(2));
    const double m = ValueOf(text.right(2));
    if (h < 0 || m < 0 || h > 23 || m > 59) return {};
    return TwoDigits(h) + ":" + TwoDigits(m);
}

// The list, the input fields and the buttons are reset because the list no longer matches the
// chosen kind. The control's table object is not touched here.
void TablePanel::SelectTable(int kind) {
    opnTable[kind]->setChecked(true);
    AlarmFrame->setVisible(kind == kAlarm);
    AlarmFrame->setEnabled(kind == kAlarm);
    DepartFrame->setVisible(kind == kDepart);
    DepartFrame->setEnabled(kind == kDepart);
    ShiftFrame->hide();
    ShiftFrame->setEnabled(false);
    // Stored on main so that Refresh, UpDate, Add, Remove and Clear List all branch the same way.
    main_.TableKind = static_cast<int16_t>(kind);
    lstTable->clear();
    SetListButtons(false);
    btnTable[1]->setEnabled(false);
    if (kind == kAlarm) {
        txtAlarm[0]->clear();
        txtAlarm[1]->clear();
    } else {
        txtDepart->clear();
        chkDepart->setChecked(false);
    }
}

void TablePanel::SetListButtons(bool enabled) {
    for (QPushButton* button : btnList) button->setEnabled(enabled);
}

void TablePanel::TablesDropped() {
    lstTable->clear();
    SetListButtons(false);
    btnTable[1]->setEnabled(false);
}

void TablePanel::btnTable_Click(int index) {
    // All three actions run inside main_.Guarded.
    main_.Guarded([this, index] {
        switch (index) {
            case 0:
                Refresh();
                break;
            case 1:
                UpDate();
                break;
            case 2:
                main_.ClosePanel(this, frmMain::kTable);
                break;
            default:
                break;
        }
    });
}

// The list is cleared first, so a read always starts from empty.
void TablePanel::Refresh() {
    lstTable->clear();
    try {
        ReadTable();
    } catch (...) {
        // A table read that broke off half way must not leave entries in the
        // table object that the list does not show.
        if (main_.TableKind == kAlarm) {
            // Any exception clears the table object and disables editing before it is rethrown to
            // the caller.
            main_.KeloCon().Alarm()->Clear();
        } else {
            main_.KeloCon().Depart()->Clear();
        }
        TablesDropped();
        throw;
    }
}

void TablePanel::ReadTable() {
    // The window stays busy until this method returns, whichever way it returns.
    WindowBusy busy(main_);
    KeloControl& control = main_.KeloCon();
    if (main_.TableKind == kAlarm) {
        auto alarm = control.Alarm();
        // On a failed read the buttons stay off and the method returns before enabling them.
        if (!alarm->Refresh()) {
            main_.SetStatusText("Read Alarm Table Error!");
            TablesDropped();
            return;
        }
        // Table items are numbered from 1 to Count.
        for (int32_t i = 1; i <= alarm->Count(); ++i) {
            auto item = alarm->Item(i);
            lstTable->addItem(FromBytes(item->AlarmTime()) + Signed(int64_t{item->Delay()}));
        }
        if (lstTable->count() > 0) lstTable->setCurrentRow(0);
        main_.SetStatusText("Refresh Data Success!");
    } else {
        auto depart = control.Depart();
        if (!depart->Refresh()) {
            main_.SetStatusText("Read Depart Table Error!");
            TablesDropped();
            return;
        }
        for (int32_t i = 1; i <= depart->Count(); ++i) {
            auto item = depart->Item(i);
            // A department row is the four-digit code, two spaces, then "Company" or "Depart".
            lstTable->addItem(FourDigits(item->Code()) + "  " +
                              (item->Company() ? "Company" : "Depart"));
        }
        if (lstTable->count() > 0) lstTable->setCurrentRow(0);
    }
    // This point is reached only after a successful read, so writing and list editing open here.
    btnTable[1]->setEnabled(true);
    SetListButtons(true);
}

void TablePanel::UpDate() {
    main_.SetBusyPointer(true);
    main_.SetStatusText("Updating...");
    // Events are processed so the status text and busy pointer appear before the commit runs.
    main_.DoEvents();
    KeloControl& control = main_.KeloCon();
    if (main_.TableKind == kAlarm) {
        main_.SetStatusText(control.Alarm()->Commit() ? "Update Alarm Table Success!"
                                                      : "Updating Failed!");
    } else {
        main_.SetStatusText(control.Depart()->Commit() ? "Update Depart Table Success!"
                                                       : "Updating Failed!");
    }
    main_.SetBusyPointer(false);
}

// Unlike the table buttons, errors here are caught locally and shown as a warning whose text comes
// from the error's number.
void TablePanel::btnList_Click(int index) {
    try {
        switch (index) {
            case 0:
                Add();
                break;
            case 1:
                Remove();
                break;
            case 2:
                ClearList();
                break;
            default:
                break;
        }
    } catch (const std::exception& error) {
        main_.dialogs().Message(&main_, "KALVON", StandardErrorMessage(ErrorNumber(error)),
                                QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    }
}

void TablePanel::Add() {
    KeloControl& control = main_.KeloCon();
    if (main_.TableKind == kAlarm) {
        auto alarm = control.Alarm();
        if (alarm->Count() == kAlarmCapacity) {
            main_.SetStatusText("Alarm Table is Full!");
            return;
        }
        if (txtAlarm[0]->text().isEmpty()) {
            main_.SetStatusText("No data to add in.");
            return;
        }
        // An empty delay becomes "30" in the field itself, so the list row shows the delay that
        // was added.
        if (txtAlarm[1]->text().isEmpty()) txtAlarm[1]->setText("30");
        // The delay reaches the table as an int16 read from the field's bytes.
        const int16_t delay = ToInt16(TextToNumber(Bytes(txtAlarm[1]->text())));
        // The list row is added only when the table object accepts the entry, which keeps the two
        // in step. The new row is the last one, at Count()-1.
        if (alarm->Add(Bytes(txtAlarm[0]->text()), delay)) {
            lstTable->addItem(txtAlarm[0]->text() + " " + txtAlarm[1]->text());
            lstTable->setCurrentRow(alarm->Count() - 1);
        }
    } else {
        auto depart = control.Depart();
        if (depart->Count() == kDepartCapacity) {
            main_.SetStatusText("Depart Table is Full!");
            return;
        }
        if (txtDepart->text().isEmpty()) {
            main_.SetStatusText("No data to add in.");
            return;
        }
        const bool company = chkDepart->isChecked();
        // The code is taken from the field's number, and the row shows the field text with "
        // Company" or " Depart".
        if (depart->Add(ToInt16(ValueOf(txtDepart->text())), company)) {
            lstTable->addItem(txtDepart->text() + (company ? " Company" : " Depart"));
            lstTable->setCurrentRow(depart->Count() - 1);
        }
    }
}

void TablePanel::Remove() {
    const int p = lstTable->currentRow();
    // A current row alone is not enough; it must also be selected.
    if (p < 0 || !lstTable->currentItem() || !lstTable->currentItem()->isSelected()) return;
    delete lstTable->takeItem(p);
    KeloControl& control = main_.KeloCon();
    if (main_.TableKind == kAlarm) {
        // List row p is table item p+1, because the table counts from 1.
        control.Alarm()->Remove(p + 1);
    } else {
        control.Depart()->Remove(p + 1);
    }
    // Row p stays selected while at least p+2 rows remain; otherwise the selection moves to p-1,
    // or is cleared when p was 0. With five rows, removing row 1 leaves four, and row 1 is
    // selected.
    if (lstTable->count() > p + 1) {
        lstTable->setCurrentRow(p);
    } else if (p > 0) {
        lstTable->setCurrentRow(p - 1);
    } else {
        lstTable->setCurrentRow(-1);
    }
}

// List and table object are emptied together, and the buttons stay enabled so an empty table can
// be written. Only the alarm fields are cleared.
void TablePanel::ClearList() {
    lstTable->clear();
    KeloControl& control = main_.KeloCon();
    if (main_.TableKind == kAlarm) {
        control.Alarm()->Clear();
        txtAlarm[0]->clear();
        txtAlarm[1]->clear();
    } else {
        control.Depart()->Clear();
    }
}

}  // namespace kelo::manager
