/*
 * Builds the main window against either a watched simulated line with an optional terminal or a
 * port the test supplies, and gives tests helpers to start it, count the commands it sent and set
 * or read the terminal's clock. Both constructors end in Build, which relies on the members `dir`,
 * `dialogs` and `now` already being initialised. In the first constructor the terminal is attached
 * and its clock set before the window is created. `line` stays a raw pointer into the port whose
 * ownership Build hands to the window's options.
 */
#include "ManagerRig.h"

#include <QSignalSpy>
#include <QTest>

#include "link/Frame.h"

namespace kelo::manager::test {

ManagerRig::ManagerRig(sim::TerminalConfig config, bool withTerminal) {
    // The raw pointer is taken before `owned` is moved into Build, because `owned` is empty after
    // the move.
    auto owned = std::make_unique<WatchedLine>();
    line = owned.get();
    if (withTerminal) {
        terminal = std::make_shared<sim::Terminal>(config);
        line->Attach(terminal);
        SetTerminalClock(QDateTime(QDate(2026, 3, 14), QTime(8, 30, 0)));
    }
    Build(std::move(owned));
}

// With a caller's port, `line` and `terminal` stay null, so Commands returns 0 and the clock
// helpers must not be called.
ManagerRig::ManagerRig(std::unique_ptr<SerialPort> owned) {
    Build(std::move(owned));
}

void ManagerRig::Build(std::unique_ptr<SerialPort> owned) {
    settings = std::make_shared<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    ManagerOptions options;
    options.comm = std::move(owned);
    options.dialogs = dialogs;
    options.settings = settings;
    // The lambda captures `this`, so the window reads whatever `now` the test last set, not a copy
    // taken here.
    options.clock = [this] { return now; };
    window = std::make_unique<frmMain>(std::move(options));
    QObject::connect(window.get(), &frmMain::statusChanged,
                     [this](const QString& text) { statusTexts.push_back(text); });
}

ManagerRig::~ManagerRig() {
    if (window) {
        window->IsReading = false;
        window->hide();
    }
}

void ManagerRig::Start() {
    // The spy is attached before show so that an activationDone emitted during show itself is
    // counted. Otherwise it waits up to ten seconds and carries on whether or not the signal came.
    QSignalSpy activated(window.get(), &frmMain::activationDone);
    window->show();
    if (activated.isEmpty()) activated.wait(10000);
    Activate();
}

void ManagerRig::Activate() {
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
}

int ManagerRig::Commands(char letter, int id) const {
    if (!line) return 0;
    const std::string sent = line->Sent();
    // A command is ENQ, the id as one digit, then the letter: id 0 and 'M' give ENQ,'0','M'. Every
    // occurrence in all bytes sent so far is counted.
    const std::string command{ctl::ENQ, static_cast<char>('0' + id), letter};
    int count = 0;
    for (size_t at = sent.find(command); at != std::string::npos; at = sent.find(command, at + 1))
        ++count;
    return count;
}

void ManagerRig::SetTerminalClock(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    // The civil time is pinned to the line's current millisecond count, and TerminalClock reads it
    // back against the later count.
    terminal->Clock().Set(sim::TerminalClock::CivilSeconds(d.year(), d.month(), d.day(), t.hour(),
                                                           t.minute(), t.second()),
                          line->NowMs());
}

QDateTime ManagerRig::TerminalClock() const {
    const auto f = terminal->Clock().Read(line->NowMs());
    return QDateTime(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second));
}

}  // namespace kelo::manager::test
