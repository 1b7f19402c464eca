/*
 * The Other panel: eight test-key buttons, each asking the terminal to set that key and, when it
 * accepts, moving a yellow light over it; a reset button; and Exit. The key and reset clicks run
 * inside main_.Guarded. Positions and sizes are in twips, placed by Place.
 */
#include "panels/OtherPanel.h"

#include "link/KeloControl.h"
#include "main/BusyPointer.h"
#include "main/Pictures.h"
#include "main/frmMain.h"

namespace kelo::manager {

namespace {
constexpr double kKeyWidth = 840;
constexpr double kKeyHeight = 1080;
constexpr double kLightWidth = 375;
constexpr double kLightHeight = 135;
// Keys 2n and 2n+1 share column n: even keys sit in the upper row, odd keys in the lower.
constexpr double kColumns[4] = {360, 1560, 2760, 3960};
constexpr double kUpperRow = 720;
constexpr double kLowerRow = 2040;
}  // namespace

OtherPanel::OtherPanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxOther");

    Frame8 = MakeFrame(this, "Test Key", 120, 120, 5535, 3300);
    const QPixmap keyPicture = KeyPicture(Tw(kKeyWidth) - 8, Tw(kKeyHeight) - 8);
    for (int key = 0; key < 8; ++key) {
        auto* button = new QPushButton(Frame8);
        button->setObjectName(QString("BtnKey%1").arg(key));
        button->setIcon(QIcon(keyPicture));
        button->setIconSize(keyPicture.deviceIndependentSize().toSize());
        button->setToolTip(QString("Key %1").arg(key));
        button->setAutoDefault(false);
        // For example, key 5 takes column 2 (2760) in the lower row (2040).
        Place(button, kColumns[key / 2], key % 2 == 0 ? kUpperRow : kLowerRow, kKeyWidth,
              kKeyHeight);
        BtnKey[key] = button;
        connect(button, &QPushButton::clicked, this,
                [this, key] { main_.Guarded([this, key] { BtnKey_Click(key); }); });
    }
    Light = new QFrame(Frame8);
    Light->setObjectName("Light");
    Light->setStyleSheet("background: #ffff00; border: 1px solid #808000;");
    // The light starts over key 0.
    MoveLight(LightPlace(0));

    btnReset = new QPushButton(this);
    btnReset->setObjectName("btnReset");
    btnReset->setToolTip("Reset Device");
    btnReset->setIcon(QIcon(ResetPicture(Tw(1000), Tw(1000))));
    btnReset->setIconSize(QSize(Tw(900), Tw(900)));
    btnReset->setAutoDefault(false);
    Place(btnReset, 120, 3600, 1260, 1200);
    connect(btnReset, &QPushButton::clicked, this,
            [this] { main_.Guarded([this] { btnReset_Click(); }); });

    auto* picture = new QLabel(this);
    picture->setPixmap(TerminalPicture(Tw(900), Tw(1100)));
    Place(picture, 2400, 3640, 900, 1100);

    BtnOther = MakeButton(this, "Exit", 4260, 4260, 1380, 420);
    connect(BtnOther, &QPushButton::clicked, this,
            [this] { main_.ClosePanel(this, frmMain::kOther); });
}

QPoint OtherPanel::LightPlace(int key) {
    // The light sits above its key's button, about centred on it: key 4 gives (3000, 480), above a
    // button at 2760..3600 whose top is 720; key 5 gives (3000, 1800), above the lower row at
    // 2040.
    if (key % 2 == 0) return QPoint(600 + 600 * key, 480);
    return QPoint(600 + 600 * (key - 1), 1800);
}

void OtherPanel::MoveLight(QPoint twips) {
    lightAt_ = twips;
    Place(Light, twips.x(), twips.y(), kLightWidth, kLightHeight);
}

void OtherPanel::BtnKey_Click(int key) {
    BusyPointer busy(main_);
    int16_t k = static_cast<int16_t>(key);
    // The light moves only when the terminal accepts the key.
    if (main_.KeloCon().SetKey(k)) MoveLight(LightPlace(key));
}

void OtherPanel::btnReset_Click() {
    BusyPointer busy(main_);
    main_.KeloCon().Reset();
}

}  // namespace kelo::manager
