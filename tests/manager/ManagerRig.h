#pragma once
// The main window on the simulated terminal: a terminal on the in-process
// line, scripted dialogs, a settings store of its own, and a computer clock
// the test sets.

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/Dialogs.h"
#include "main/frmMain.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"

namespace kelo::manager::test {

// Records every message box and file dialog and answers them from a queue;
// with nothing queued a box that can be cancelled is cancelled (so a retry
// loop cannot run for ever), any other gets its default button (else OK),
// and a file dialog is cancelled.
class ScriptedDialogs : public Dialogs {
  public:
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    QMessageBox::StandardButton Message(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override {
        shown.push_back({title, text, icon, buttons, defaultButton});
        if (onMessage) onMessage(shown.back());
        if (!answers.empty()) {
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        }
        if (buttons.testFlag(QMessageBox::Cancel)) return QMessageBox::Cancel;
        return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
    }
    QString SaveFileName(QWidget*, const SaveFileRequest& request) override {
        fileRequests.push_back(request);
        if (files.empty()) return {};
        QString file = files.front();
        files.pop_front();
        return file;
    }

    std::vector<Shown> shown;
    std::deque<QMessageBox::StandardButton> answers;
    std::function<void(const Shown&)> onMessage;
    std::vector<SaveFileRequest> fileRequests;
    std::deque<QString> files;
};

// The simulated line, telling the test of every piece the computer sends
// before the terminal hears it. Given a name, other programs know it by that
// name and the control holds it against them.
class WatchedLine : public sim::SimulatedLine {
  public:
    void Output(const std::string& bytes) override {
        if (onOutput) onOutput(bytes);
        SimulatedLine::Output(bytes);
    }
    std::string LineName() const override { return name; }
    std::function<void(const std::string&)> onOutput;
    std::string name;
};

struct ManagerRig {
    // A terminal with `config` on the line, or no terminal at all.
    explicit ManagerRig(sim::TerminalConfig config = {}, bool withTerminal = true);
    // A window on a line of the test's own.
    explicit ManagerRig(std::unique_ptr<SerialPort> line);
    ~ManagerRig();

    // Shows the window and waits until the activation sequence has run.
    void Start();
    // Makes the window active (the offscreen platform does not keep track).
    void Activate();

    // Times the computer sent command `letter` to terminal `id`.
    int Commands(char letter, int id = 0) const;
    // The terminal's clock set to this civil time now.
    void SetTerminalClock(const QDateTime& when);
    QDateTime TerminalClock() const;

    QTemporaryDir dir;
    std::shared_ptr<sim::Terminal> terminal;
    WatchedLine* line = nullptr;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<QSettings> settings;
    QDateTime now{QDate(2026, 3, 14), QTime(15, 40, 0)};
    std::vector<QString> statusTexts;
    std::unique_ptr<frmMain> window;

  private:
    void Build(std::unique_ptr<SerialPort> line);
};

}  // namespace kelo::manager::test
