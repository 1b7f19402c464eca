#pragma once
// frmMain: the one main window. It holds the control KeloCon for the whole
// life of the program, switches between the work panels with its toolbar and
// menus, carries every message in the first panel of its status bar, and
// keeps the connection state (which panels and menus are offered).

#include <QDateTime>
#include <QMainWindow>
#include <QSettings>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/KeloControl.h"
#include "link/SerialPort.h"
#include "main/ElidedLabel.h"

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QTimer;

namespace kelo::manager {

class Dialogs;
class QtControlHost;
class ConnectPanel;
class ConfigPanel;
class ClockPanel;
class TablePanel;
class DataPanel;
class OtherPanel;

// What the window is built with. Left empty, each is the real one: the
// POSIX serial port, the toolkit's dialogs, the per-user settings store and
// the computer clock.
struct ManagerOptions {
    std::unique_ptr<SerialPort> comm;
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<QSettings> settings;
    std::function<QDateTime()> clock;
};

class frmMain : public QMainWindow {
    Q_OBJECT
  public:
    // Toolbar buttons, by index.
    enum Key { kConnect = 1, kConfig = 2, kTime = 3, kTable = 4, kData = 5, kOther = 6 };

    explicit frmMain(ManagerOptions options = {});
    ~frmMain() override;

    static QString AppTitle() { return QStringLiteral("KALVON Time Recorder Manager"); }

    // --- Routines the panels share -------------------------------------------
    // The toolbar's button-click routine; every panel switch goes through it.
    void ShowPanel(int key);
    // The same switch made from a menu: presses the button first.
    void ShowPanelFromMenu(int key);
    // Offers (or withdraws) the panels and menus that need the terminal.
    void SetConnected(bool connected);
    // The common tail of every panel's Exit button.
    void ClosePanel(QWidget* box, int key);
    // The activation sequence: settings into the control, connection test,
    // configuration and clock read on success.
    void Form_Activate();
    // Shows the About box modally; its closing runs the activation sequence.
    void ShowAbout();

    void SetStatusText(const QString& text);
    QString StatusText() const;
    // The mouse pointer: arrow with hourglass, or normal.
    void SetBusyPointer(bool busy);
    bool BusyPointer() const { return busyPointer_; }
    // Paints the status text and the pointer at once, before an exchange
    // holds the thread.
    void PaintStatusNow();
    // Lets pending window events run once.
    void DoEvents();
    void SetToolbarEnabled(bool enabled);
    // The toolbar and the menu bar together: off while a download or a scan
    // holds the line, so no other panel can start talking to the terminal.
    void SetNavigationEnabled(bool enabled);
    // The buttons pressed by Enter and Esc on the panel on show.
    void SetDefaultButtons(QPushButton* defaultButton, QPushButton* cancelButton);
    QPushButton* DefaultButton() const { return defaultButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    // Shows an error raised where no panel has an error path of its own; the
    // program keeps running.
    void ReportUnexpectedError(const std::exception& error);
    // Runs `action`, reporting any error it raises as above.
    void Guarded(const std::function<void()>& action);

    // A download has stopped; a close asked for meanwhile goes ahead now.
    void DownloadStopped();
    // Whether the operator asked to close the window while a download or a
    // scan was running.
    bool CloseRequested() const { return closeWhenStopped_; }

    KeloControl& KeloCon() const { return *control_; }
    std::shared_ptr<KeloControl> Control() const { return control_; }
    QtControlHost& Host() const { return *host_; }
    Dialogs& dialogs() const { return *dialogs_; }
    QSettings& Settings() const { return *settings_; }
    QDateTime Now() const { return clock_(); }

    QToolButton* ToolButton(int key) const { return buttons_[key - 1]; }

    // --- Window state ----------------------------------------------------------
    bool IsReading = false;
    bool UserBreak = false;
    bool ConnectFailed = false;
    int16_t TableKind = 0;
    int16_t FocusTimeField = 0;
    int16_t LastHour = 0;
    int16_t LastMinute = 0;
    int16_t LastSecond = 0;
    // A download is in its loop (also after Break, until it has unwound).
    bool DownloadRunning = false;
    // "Auto Scan" is running, from its start to the end of its reads.
    bool Scanning = false;

    // --- Controls of the window -------------------------------------------------
    QWidget* Picture1 = nullptr;
    QWidget* myToolBar = nullptr;
    QWidget* boxInit = nullptr;
    ConnectPanel* BoxConnect = nullptr;
    ConfigPanel* BoxConfig = nullptr;
    ClockPanel* BoxClock = nullptr;
    TablePanel* BoxTable = nullptr;
    DataPanel* BoxData = nullptr;
    OtherPanel* BoxOther = nullptr;
    ElidedLabel* StatusPanel1 = nullptr;
    QTimer* pTimer = nullptr;

    QMenu* menuDevice = nullptr;
    QAction* menuConnect = nullptr;
    QAction* menuConfig = nullptr;
    QAction* MenuTime = nullptr;
    QAction* menuExit = nullptr;
    QMenu* menuTable = nullptr;
    QAction* menuAlarm = nullptr;
    QAction* menuDepart = nullptr;
    QAction* menuShift = nullptr;
    QMenu* menuData = nullptr;
    QAction* menuFormat = nullptr;
    QAction* menuUnformat = nullptr;
    QMenu* menuOthers = nullptr;
    QAction* menuReset = nullptr;
    QAction* menuSetKey = nullptr;
    QMenu* menuHelp = nullptr;
    QAction* menuAbout = nullptr;

  signals:
    // The activation sequence has run to its end (or stopped early).
    void activationDone();
    // Every text written to the first panel of the status bar, in turn.
    void statusChanged(const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void BuildToolbar();
    void BuildWelcome();
    void PressDefault();
    void PressCancel();
    QWidget* Box(int key) const;

    std::shared_ptr<QtControlHost> host_;
    std::shared_ptr<KeloControl> control_;
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<QSettings> settings_;
    std::function<QDateTime()> clock_;

    QButtonGroup* buttonGroup_ = nullptr;
    std::array<QToolButton*, 6> buttons_{};
    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool busyPointer_ = false;
    bool shownOnce_ = false;
    bool closeWhenStopped_ = false;
};

}  // namespace kelo::manager
