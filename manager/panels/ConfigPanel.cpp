/*
 * Runs the Config panel, tied to the configuration record that the terminal control holds.
 * "Refresh" asks that record to read the terminal and copies its values into the option groups,
 * fields and check boxes. "Update" copies them back and commits, and after a successful commit it
 * points the control and the Connect panel's widgets at the new speed, ID and parity. The ID and
 * card fields are checked only when they lose focus, and errors thrown by any action are shown as
 * warning boxes.
 */
#include "panels/ConfigPanel.h"

#include "common/KeloError.h"
#include "config/clsConfig.h"
#include "link/LineSettings.h"
#include "main/BusyPointer.h"
#include "main/Dialogs.h"
#include "main/ErrorMessages.h"
#include "main/FocusWatch.h"
#include "main/Pictures.h"
#include "main/Text.h"
#include "main/frmMain.h"
#include "panels/ConnectPanel.h"

namespace kelo::manager {

namespace {
// CheckCardField checks the ID address and ID length fields against this total.
constexpr double kCardCharacters = 37;
}

ConfigPanel::ConfigPanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxConfig");

    // Two columns of options, the right one far enough over that the widest
    // caption on the left keeps clear of its buttons.
    Frame3 = MakeFrame(this, "BaudRate", 120, 120, 1935, 1380);
    // The first three speeds go in the left column and the rest in the right, 330 apart. For
    // example, i = 4 lands at left 1065, top 300 + 1 × 330 = 630. Each option is keyed by its
    // speed, so Select(config.BaudRate()) can find it.
    for (size_t i = 0; i < kTerminalSpeeds.size(); ++i) {
        const int speed = kTerminalSpeeds[i];
        const double left = i < 3 ? 105 : 1065;
        const double top = 300 + static_cast<double>(i % 3) * 330;
        opnCBaud.Add(speed, MakeOption(Frame3, QString::number(speed), left, top, 840, 285));
    }
    // Shown until Refresh selects the speed the terminal reports.
    opnCBaud[9600]->setChecked(true);

    Frame4 = MakeFrame(this, "Parity Mode", 120, 1620, 1935, 1050);
    // Each parity is keyed by its enum value. Even values go in the left column and odd values in
    // the right, two to a row. Type 3, for example, lands at left 1065, top 300 + 1 × 360 = 660,
    // width 840.
    for (const ParityEntry& parity : kTerminalParities) {
        const int i = static_cast<int>(parity.type);
        const QString name = QString::fromUtf8(parity.name.data(), parity.name.size());
        opnCParity.Add(i, MakeOption(Frame4, name, i % 2 ? 1065 : 105, 300 + (i / 2) * 360,
                                     i % 2 ? 840 : 900, 285));
    }
    opnCParity[3]->setChecked(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(TerminalPicture(Tw(1080), Tw(1500)));
    Place(picture, 480, 3000, 1080, 1500);

    const char* labels[4] = {"Device ID:", "ID Address:", "ID Length:", "Door Open:"};
    const char* initial[4] = {"0", "1", "1", "1"};
    std::array<QLineEdit*, 4> fields{};
    // Four label-and-field rows, each 450 below the last, with the label set slightly lower than
    // its field.
    for (int i = 0; i < 4; ++i) {
        MakeLabel(this, labels[i], 2160, 225 + i * 450, 1260, 285);
        fields[i] = MakeField(this, initial[i], 3420, 180 + i * 450, 720, 330);
    }
    txtCID = fields[0];
    txtCaddr = fields[1];
    txtCIDLen = fields[2];
    txtCDoorOpen = fields[3];
    txtCID->setObjectName("txtCID");
    txtCaddr->setObjectName("txtCaddr");
    txtCIDLen->setObjectName("txtCIDLen");
    txtCDoorOpen->setObjectName("txtCDoorOpen");

    MakeEngravedLine(this, 2160, 1980, 1980);
    chkPWD[0] = MakeCheck(this, "Check Company Code", 2160, 2160, 2400, 285);
    chkPWD[1] = MakeCheck(this, "Check Depart Code", 2160, 2520, 2400, 285);
    chkYearKeep = MakeCheck(this, "Keep year in records", 2160, 2880, 2400, 285);
    chkMagneticInput = MakeCheck(this, "Magnetic card input", 2160, 3240, 2400, 285);

    btnConfig[0] = MakeButton(this, "Refresh", 4260, 360, 1380, 420);
    btnConfig[1] = MakeButton(this, "Update", 4260, 900, 1380, 420);
    btnConfig[2] = MakeButton(this, "Exit", 4260, 1440, 1380, 420);
    btnConfig[1]->setEnabled(false);

    // A change of either box, by the operator or by "Refresh", turns the
    // matching setting of the record over at once.
    connect(chkYearKeep, &QCheckBox::toggled, this,
            [this] { Config().SetYearkeep(!Config().Yearkeep()); });
    connect(chkMagneticInput, &QCheckBox::toggled, this,
            [this] { Config().SetMagneticInput(!Config().MagneticInput()); });

    // Checks run only when the operator leaves a field. The card address and card length are each
    // checked against the other's current value.
    FocusWatch::On(txtCID, nullptr, [this] { CheckIdField(); });
    FocusWatch::On(txtCaddr, nullptr, [this] { CheckCardField(txtCaddr, txtCIDLen); });
    FocusWatch::On(txtCIDLen, nullptr, [this] { CheckCardField(txtCIDLen, txtCaddr); });
    for (int index = 0; index < 3; ++index)
        connect(btnConfig[index], &QPushButton::clicked, this,
                [this, index] { btnConfig_Click(index); });
}

// Returns the record held by the terminal control, the same one that the Connect panel's test
// refreshes.
clsConfig& ConfigPanel::Config() const {
    return *main_.KeloCon().Config();
}

// Values below 0 become "0" and values of 32 or more become "31"; text in range is left as typed.
void ConfigPanel::CheckIdField() {
    const int16_t v = ClampedWhole(ValueOf(txtCID->text()));
    if (v < 0) txtCID->setText("0");
    if (v >= 32) txtCID->setText("31");
}

// The field is first rewritten as a whole number, and zero or less becomes 1. For example, with an
// address of 30 and a typed length of 10, room is 37 − 30 = 7, which is less than 10, so the
// length becomes "7".
void ConfigPanel::CheckCardField(QLineEdit* field, QLineEdit* other) {
    const int16_t v = ClampedWhole(ValueOf(field->text()));
    field->setText(Plain(int64_t{v}));
    if (v <= 0) field->setText("1");
    const double room = kCardCharacters - ValueOf(other->text());
    if (room < v) field->setText(Plain(room));
}

// Only std::exception and its subclasses are caught here; anything else leaves the handler.
void ConfigPanel::btnConfig_Click(int index) {
    try {
        switch (index) {
            case 0:
                Refresh();
                break;
            case 1:
                Update();
                break;
            case 2:
                main_.ClosePanel(this, frmMain::kConfig);
                break;
            default:
                break;
        }
    } catch (const std::exception& error) {
        main_.dialogs().Message(&main_, frmMain::AppTitle(), ErrorDescription(error),
                                QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    }
}

void ConfigPanel::Refresh() {
    // The busy pointer lasts until Refresh returns, on both paths.
    BusyPointer busy(main_);
    clsConfig& config = Config();
    // After a failed read the widgets keep their previous values, and "Update" keeps its previous
    // state.
    if (!config.Refresh()) {
        main_.SetStatusText("Read Config Failed !");
        return;
    }
    opnCBaud.Select(config.BaudRate());
    opnCParity.Select(static_cast<int>(config.Parity()));
    txtCID->setText(Plain(int64_t{config.ID()}));
    txtCaddr->setText(Plain(int64_t{config.IDAddress()}));
    txtCIDLen->setText(Plain(int64_t{config.IDLength()}));
    txtCDoorOpen->setText(Plain(int64_t{config.DoorOpen()}));
    // "Update" is enabled only after the record has been read once.
    btnConfig[1]->setEnabled(true);
    // Bit 1 is the company code and bit 2 the department code. So 3 checks both boxes, 2 only the
    // department box, and 1 only the company box.
    const auto pwd = static_cast<int32_t>(config.PWDCheck());
    chkPWD[1]->setChecked(pwd >= 2);
    chkPWD[0]->setChecked(pwd % 2 == 1);
    chkMagneticInput->setChecked(config.MagneticInput());
    chkYearKeep->setChecked(config.Yearkeep());
    main_.SetStatusText("Read Config Success !");
}

void ConfigPanel::Update() {
    BusyPointer busy(main_);
    clsConfig& config = Config();
    config.SetBaudRate(static_cast<int16_t>(opnCBaud.Selected(0)));
    config.SetParity(static_cast<ParityType>(opnCParity.Selected(-1)));
    config.SetID(ToInt16(ValueOf(txtCID->text())));
    config.SetIDAddress(ToInt16(ValueOf(txtCaddr->text())));
    config.SetIDLength(ToInt16(ValueOf(txtCIDLen->text())));
    config.SetDoorOpen(ToInt16(ValueOf(txtCDoorOpen->text())));
    int32_t pwd = 0;
    // The same bits are rebuilt from the boxes, so both checked gives 3.
    if (chkPWD[0]->isChecked()) pwd += 1;
    if (chkPWD[1]->isChecked()) pwd += 2;
    config.SetPWDCheck(static_cast<PWDType>(pwd));
    config.SetMagneticInput(chkMagneticInput->isChecked());
    config.SetYearkeep(chkYearKeep->isChecked());
    // On a failed commit, the control and the Connect panel are left untouched.
    if (!config.Commit()) {
        main_.SetStatusText("Config Commit Failed !");
        return;
    }
    // The control follows the terminal's new speed, ID and parity, so the next exchange uses them.
    KeloControl& control = main_.KeloCon();
    control.SetBaudRate(config.BaudRate());
    control.SetID(config.ID());
    control.SetParityMode(config.Parity());
    // The Connect panel is made to show the same settings as the record just written.
    ConnectPanel& connect = *main_.BoxConnect;
    connect.txtDevID->setText(Plain(int64_t{config.ID()}));
    connect.opnBaud.Select(config.BaudRate());
    connect.opnParity.Select(static_cast<int>(config.Parity()));
    main_.SetStatusText("Config Commit Success !");
}

}  // namespace kelo::manager
