// The Data panel: both downloads written byte for byte, the questions, the
// progress texts, the endings and what each leaves in the file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

#include "DiskFullAt.h"
#include "ManagerRig.h"
#include "link/LineLock.h"
#include "main/Module1.h"
#include "panels/DataPanel.h"
#include "records/ColRecord.h"
#include "simulator/Clockings.h"

namespace kelo::manager::test {
namespace {

// Each call builds `count` clockings from the same fixed start time and the same last argument, so
// tests can call Made(4) a second time to rebuild the expected text for records added from an
// earlier Made(4).
std::vector<sim::Clocking> Made(size_t count, int idLength = 10) {
    return sim::GenerateClockings(count, idLength,
                                  sim::TerminalClock::CivilSeconds(2026, 3, 1, 0, 0, 0), 11);
}

// The line a record gives for terminal `terminal` with the year kept and the
// card ID as wide as `idLength`.
std::string LineOf(const sim::Clocking& c, const char* terminal, int idLength = 10) {
    // The card is padded on the left with '0' and then cut to its last `idLength` characters: with
    // idLength 10, "123" becomes "0000000123" and the 12-character "123456789012" becomes
    // "3456789012".
    std::string card = c.Card;
    if (static_cast<int>(card.size()) < idLength) card.insert(0, idLength - card.size(), '0');
    card = card.substr(card.size() - idLength);
    char when[40];
    // A formatted line is the two terminal digits, a space, the ten card digits, then " key
    // yyyy/mm/dd hh:mm" and CRLF: 33 bytes plus the key's digits, so 34 bytes for a one-digit key.
    std::snprintf(when, sizeof when, " %d %04d/%02d/%02d %02d:%02d", c.Key, c.Year, c.Month, c.Day,
                  c.Hour, c.Minute);
    return std::string(terminal) + " " + card + when + "\r\n";
}

std::string Contents(const QString& path) {
    QFile file(path);
    // "<missing>" sets a file that cannot be opened apart from an empty one, which gives "", so
    // tests can tell a deleted file from a truncated one.
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

void Write(const QString& path, const std::string& bytes) {
    QFile file(path);
    // ASSERT_TRUE in a void helper ends only this helper on failure; the calling test goes on and
    // fails on its own later expectations.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

struct DataPanelTest : ::testing::Test {
    void SetUp() override {
        // Blocks of three records make five records arrive as a block of three and a block of two,
        // and nine records as three full blocks; the tests' counts and break points depend on this
        // size.
        rig.terminal->SetBlockSize(3);
        rig.Start();
        // Selects the formatted download, the kind every test here uses unless it triggers
        // menuUnformat itself.
        rig.window->menuFormat->trigger();
        path = rig.dir.filePath("clock.hst");
    }
    DataPanel& panel() { return *rig.window->BoxData; }
    void Read(const QString& file) {
        panel().lblFile->setText(file);
        // btnData[0] starts the download; the tests inspect the file and status right after this
        // returns, so the click runs through to the end, taking any dialog answers queued in
        // rig.dialogs->answers.
        panel().btnData[0]->click();
    }
    // The prefix is the terminal number in two digits; "00" goes with the terminal ID the rig
    // starts with, as TerminalNumberStartsEveryLine shows for 5 → "05" and 12 → "12".
    std::string Expected(const std::vector<sim::Clocking>& records, const char* terminal = "00") {
        std::string out;
        for (const auto& c : records) out += LineOf(c, terminal);
        return out;
    }
    // Presses "Break" once the status shows `text`.
    void BreakAt(const QString& text) {
        // btnData[2] is the context object, so the connection ends if the button is destroyed;
        // otherwise it stays for the rest of the test and presses Break again in any later
        // download that reaches the same text.
        QObject::connect(rig.window.get(), &frmMain::statusChanged, panel().btnData[2],
                         [this, text](const QString& now) {
                             if (now == text) panel().btnData[2]->click();
                         });
    }

    ManagerRig rig;
    QString path;
};

TEST_F(DataPanelTest, BlocksOfThreeAndTwoGiveFiveLinesAndFiveCounts) {
    const auto records = Made(5);
    rig.terminal->AddRecords(records);
    rig.statusTexts.clear();
    Read(path);
    std::vector<QString> counts;
    // Only the per-record counts are kept: although the records come in two blocks, one count is
    // expected for each record, with a leading space before the one-digit numbers.
    for (const QString& t : rig.statusTexts)
        if (t.endsWith("Record Received.")) counts.push_back(t);
    EXPECT_EQ(counts, (std::vector<QString>{" 1Record Received.", " 2Record Received.",
                                            " 3Record Received.", " 4Record Received.",
                                            " 5Record Received."}));
    // After success the Read button, the toolbar and IsReading are back to their idle states and
    // Break is disabled again.
    EXPECT_EQ(rig.window->StatusText(), "Read Data Successfully!");
    EXPECT_EQ(Contents(path), Expected(records));
    EXPECT_FALSE(rig.window->IsReading);
    EXPECT_TRUE(panel().btnData[0]->isEnabled());
    EXPECT_FALSE(panel().btnData[2]->isEnabled());
    EXPECT_TRUE(rig.window->myToolBar->isEnabled());
    EXPECT_EQ(rig.terminal->Records().size(), 5u);  // not asked to erase
}

TEST_F(DataPanelTest, TerminalNumberStartsEveryLine) {
    for (int id : {5, 12}) {
        sim::TerminalConfig config = rig.terminal->Config();
        // The simulated terminal and the manager's connection are given the same ID before each
        // download, and the old records are erased so each file holds only the four new ones.
        config.ID = id;
        rig.terminal->SetConfig(config);
        rig.terminal->EraseRecords();
        rig.terminal->AddRecords(Made(4));
        rig.window->KeloCon().SetID(static_cast<int16_t>(id));
        const QString file = rig.dir.filePath(QString("t%1.hst").arg(id));
        Read(file);
        const char* prefix = id == 5 ? "05" : "12";
        EXPECT_EQ(Contents(file), Expected(Made(4), prefix)) << id;
    }
}

TEST_F(DataPanelTest, NoRecordsGiveAnEmptyFile) {
    // With no records the download still succeeds and creates the file: Contents gives "" rather
    // than "<missing>".
    Read(path);
    EXPECT_EQ(rig.window->StatusText(), "Read Data Successfully!");
    EXPECT_EQ(Contents(path), "");
}

TEST_F(DataPanelTest, NoFileChosenAsksForOne) {
    Read("");
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "Input Filename to save data first!");
    EXPECT_EQ(rig.dialogs->shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(rig.dialogs->shown[0].title, "KALVON Time Recorder Manager");
    // No command with letter 'I', the letter the block faults in the other tests target, reached
    // the terminal, and the busy pointer was not left on.
    EXPECT_EQ(rig.Commands('I'), 0);
    EXPECT_FALSE(rig.window->BusyPointer());
}

TEST_F(DataPanelTest, AppendAsksAndAddsAfterTheOldLines) {
    rig.terminal->AddRecords(Made(4));
    Write(path, "old line\r\n");
    panel().chkAppend->setChecked(true);
    // The one Ok answers the question about appending to the existing file; the old line stays
    // first and the four records follow it.
    rig.dialogs->answers = {QMessageBox::Ok};
    Read(path);
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text,
              "The file " + path + " has been exist,append data on the end of file?");
    EXPECT_EQ(rig.dialogs->shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(rig.dialogs->shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(Contents(path), "old line\r\n" + Expected(Made(4)));

    // Cancel starts nothing; without append the question is to overwrite.
    panel().chkAppend->setChecked(false);
    // The answers are taken in order, so this Cancel answers the next question, the overwrite
    // question on the second read.
    rig.dialogs->answers.push_back(QMessageBox::Cancel);
    const int downloads = rig.Commands('I');
    Read(path);
    EXPECT_EQ(rig.dialogs->shown[1].text, "The file " + path + " has been exist,overwrite it?");
    // The count of 'I' commands is unchanged: Cancel sent nothing to the terminal and left the
    // file as it was.
    EXPECT_EQ(rig.Commands('I'), downloads);
    rig.dialogs->answers = {QMessageBox::Ok};
    // Answered Ok, the overwrite replaces the old line and the earlier appended lines with just
    // the four records.
    Read(path);
    EXPECT_EQ(Contents(path), Expected(Made(4)));
}

TEST_F(DataPanelTest, CancelAfterTwoBlocksKeepsThem) {
    const auto records = Made(9);
    rig.terminal->AddRecords(records);
    rig.terminal->Faults().Add("drop:letter=I,at=3+4");
    // Two failure boxes are expected, answered Retry and then Cancel; with blocks of three, the
    // six records of the first two blocks stay in the file and the rest are not written.
    rig.dialogs->answers = {QMessageBox::Retry, QMessageBox::Cancel};
    Read(path);
    ASSERT_EQ(rig.dialogs->shown.size(), 2u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "Read data failed.");
    EXPECT_EQ(rig.dialogs->shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(rig.dialogs->shown[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(rig.window->StatusText(), "Read Data Failure !");
    EXPECT_EQ(Contents(path), Expected({records.begin(), records.begin() + 6}));
    EXPECT_FALSE(rig.window->IsReading);
}

TEST_F(DataPanelTest, RetryGetsTheMissingBlock) {
    const auto records = Made(9);
    rig.terminal->AddRecords(records);
    rig.terminal->Faults().Add("drop:letter=I,at=2");
    // One Retry fetches the dropped block again, and the file ends up as complete as if no fault
    // had happened.
    rig.dialogs->answers = {QMessageBox::Retry};
    Read(path);
    EXPECT_EQ(rig.window->StatusText(), "Read Data Successfully!");
    EXPECT_EQ(Contents(path), Expected(records));
}

TEST_F(DataPanelTest, BreakDeletesANewFileAndRestoresAnAppendedOne) {
    rig.terminal->AddRecords(Made(9));
    // Break is pressed after the third record, part way through the first block of three.
    BreakAt(" 3Record Received.");
    Read(path);
    EXPECT_EQ(rig.window->StatusText(), "User Break!");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(rig.window->IsReading);
    EXPECT_TRUE(panel().btnData[0]->isEnabled());

    // The BreakAt connection is still in place, so this second download is also broken at the
    // third record; this time the existing file, opened for append, must get back exactly its
    // earlier content.
    Write(path, "kept\r\n");
    panel().chkAppend->setChecked(true);
    rig.dialogs->answers = {QMessageBox::Ok};
    Read(path);
    EXPECT_EQ(rig.window->StatusText(), "User Break!");
    EXPECT_EQ(Contents(path), "kept\r\n");
}

TEST_F(DataPanelTest, ClosingAfterBreakWaitsForTheDownloadToStop) {
    rig.terminal->AddRecords(Made(9));
    bool refused = false;
    // Break and close are tried inside the status handler, while the download is still running and
    // has not yet unwound.
    QObject::connect(rig.window.get(), &frmMain::statusChanged, panel().btnData[2],
                     [&](const QString& now) {
                         if (now != " 3Record Received.") return;
                         panel().btnData[2]->click();
                         // "Break" lets the window be closed, but the download
                         // is still on its way out.
                         refused = !rig.window->close();
                         EXPECT_TRUE(rig.window->isVisible());
                     });
    Read(path);
    EXPECT_TRUE(refused);
    EXPECT_EQ(rig.window->StatusText(), "User Break!");
    // QTRY_VERIFY keeps the event loop running until the window hides or its timeout passes, so
    // the close refused earlier must complete by itself once the download has stopped.
    QTRY_VERIFY(!rig.window->isVisible());
    EXPECT_TRUE(rig.settings->contains("Startup/COM"));
}

TEST_F(DataPanelTest, EraseIsAskedAfterTheFileIsOnDisk) {
    const auto records = Made(5);
    rig.terminal->AddRecords(records);
    panel().chkClearData->setChecked(true);
    std::string onDisk;
    // The hook runs when a message box is shown, so it copies the file as it is at the moment the
    // erase question appears.
    rig.dialogs->onMessage = [&](const ScriptedDialogs::Shown&) { onDisk = Contents(path); };
    rig.dialogs->answers = {QMessageBox::No};
    Read(path);
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "Clear device buffer ?");
    EXPECT_EQ(rig.dialogs->shown[0].icon, QMessageBox::Question);
    // The erase question defaults to No, and answering No leaves all five records on the terminal.
    EXPECT_EQ(rig.dialogs->shown[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(onDisk, Expected(records));
    EXPECT_EQ(rig.terminal->Records().size(), 5u);

    rig.dialogs->answers = {QMessageBox::Ok, QMessageBox::Yes};  // overwrite, then erase
    Read(path);
    EXPECT_TRUE(rig.terminal->Records().empty());
    EXPECT_EQ(rig.window->StatusText(), "Read Data Successfully!");
    EXPECT_EQ(Contents(path), Expected(records));
}

TEST_F(DataPanelTest, FailedEraseIsReported) {
    rig.terminal->AddRecords(Made(2));
    // 'D' is the letter the store tests count to check that no erase was sent, so dropping it
    // loses the terminal's answer to the erase.
    rig.terminal->Faults().Add("drop:letter=D");
    panel().chkClearData->setChecked(true);
    rig.dialogs->answers = {QMessageBox::Yes};
    Read(path);
    // The terminal's answer to the erase was lost: the operator is told.
    EXPECT_EQ(rig.window->StatusText(), "Clear Device Buffer Failed !");
}

TEST_F(DataPanelTest, NothingElseStartsWhileTheEraseWaits) {
    const auto records = Made(5);
    rig.terminal->AddRecords(records);
    // The erase answer is held back for 1500 ms, which gives the queued check below time to run
    // while the erase is still outstanding.
    rig.terminal->Faults().Add("delay:letter=D,ms=1500");
    panel().chkClearData->setChecked(true);
    // Value-initialised so every flag starts false; `looked` shows that the check ran at all.
    struct {
        bool looked, readData, exit, breakButton, toolbar, menus, reading;
    } seen{};
    // While the erase waits for the terminal, the operator presses
    // "Read Data" again and agrees to overwrite the file just saved.
    rig.dialogs->onMessage = [&](const ScriptedDialogs::Shown& shown) {
        if (shown.text != "Clear device buffer ?") return;
        // Queued with zero delay, the check runs on the event loop after the erase question has
        // been answered Yes, while the delayed erase is still pending.
        QTimer::singleShot(0, rig.window.get(), [&] {
            seen = {true,
                    panel().btnData[0]->isEnabled(),
                    panel().btnData[1]->isEnabled(),
                    panel().btnData[2]->isEnabled(),
                    rig.window->myToolBar->isEnabled(),
                    rig.window->menuBar()->isEnabled(),
                    rig.window->IsReading};
            // If the click below started a new download, this Ok would answer its overwrite
            // question; the checks afterwards expect no second question and only one 'I' command.
            rig.dialogs->answers.push_back(QMessageBox::Ok);
            panel().btnData[0]->click();
            // Closing is refused while the erase waits, and the window is still visible at the
            // end.
            EXPECT_FALSE(rig.window->close());
        });
    };
    rig.dialogs->answers = {QMessageBox::Yes};
    Read(path);
    ASSERT_TRUE(seen.looked);
    EXPECT_FALSE(seen.readData);
    EXPECT_FALSE(seen.exit);
    EXPECT_FALSE(seen.breakButton);
    EXPECT_FALSE(seen.toolbar);
    EXPECT_FALSE(seen.menus);
    EXPECT_TRUE(seen.reading);
    EXPECT_EQ(rig.dialogs->shown.size(), 1u);  // no question to overwrite
    EXPECT_EQ(Contents(path), Expected(records));
    EXPECT_TRUE(rig.terminal->Records().empty());
    EXPECT_EQ(rig.Commands('I'), 1);
    // Once the erase has returned, the panel is as before the download.
    EXPECT_TRUE(panel().btnData[0]->isEnabled());
    EXPECT_TRUE(rig.window->myToolBar->isEnabled());
    EXPECT_TRUE(rig.window->menuBar()->isEnabled());
    EXPECT_FALSE(rig.window->IsReading);
    EXPECT_TRUE(rig.window->isVisible());
}

TEST_F(DataPanelTest, OptionsHoldStillDuringADownload) {
    rig.terminal->AddRecords(Made(9));
    panel().chkClearData->setChecked(true);
    bool looked = false;
    QObject::connect(
        rig.window.get(), &frmMain::statusChanged, panel().btnData[2], [&](const QString& now) {
            if (now != " 3Record Received.") return;
            looked = true;
            // At the third record each option that shapes the download, including Browse, is
            // expected to be disabled.
            for (QWidget* option : std::initializer_list<QWidget*>{
                     panel().opnKind[0], panel().opnKind[1], panel().chkClearData,
                     panel().chkAppend, panel().btnBrowse})
                EXPECT_FALSE(option->isEnabled()) << option->objectName().toStdString();
            // These clicks on disabled controls must change nothing: afterwards opnKind[0] is
            // still checked and the erase question is still asked.
            panel().opnKind[1]->click();
            panel().chkClearData->click();
        });
    rig.dialogs->answers = {QMessageBox::No};
    Read(path);
    ASSERT_TRUE(looked);
    EXPECT_TRUE(panel().opnKind[0]->isChecked());
    EXPECT_EQ(panel().lblFile->text(), path);
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "Clear device buffer ?");
    // When the download ends these controls are enabled again.
    for (QWidget* option : std::initializer_list<QWidget*>{panel().opnKind[1], panel().chkClearData,
                                                           panel().chkAppend, panel().btnBrowse})
        EXPECT_TRUE(option->isEnabled()) << option->objectName().toStdString();
}

TEST_F(DataPanelTest, AFullDiskPutsTheFileBackAsItWas) {
    struct Case {
        const char* name;
        bool formatted;
        // The four cases are a new formatted file, an append to an existing file, an overwrite of
        // an existing file and a new unformatted file.
        const char* before;  // nullptr: no file yet
        bool append;
    } cases[] = {
        {"new.hst", true, nullptr, false},
        {"history.hst", true, "kept line\r\n", true},
        {"replaced.hst", true, "old line\r\n", false},
        {"raw.ufm", false, nullptr, false},
    };
    rig.terminal->AddRecords(Made(9));
    std::vector<std::string> raw;
    // Raw blocks for the unformatted case, built from the same nine clockings that were added as
    // records.
    for (const auto& c : Made(9)) raw.push_back(sim::RawClocking(c));
    rig.terminal->SetRawData(raw);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.formatted) {
            rig.window->menuFormat->trigger();
        } else {
            rig.window->menuUnformat->trigger();
        }
        const QString file = rig.dir.filePath(c.name);
        const std::string before = c.before ? c.before : "";
        if (c.before) Write(file, before);
        panel().chkAppend->setChecked(c.append);
        rig.dialogs->shown.clear();
        rig.dialogs->answers = {QMessageBox::Ok};
        // The reset count before the read; afterwards only the unformatted case expects one more.
        const int resets = rig.terminal->ResetCount();
        {
            // Room for the earlier content, one whole line and part of the next.
            DiskFullAt full(before.size() + 50);
            Read(file);
        }
        // The reason a sentence of its own, then what became of the file.
        if (c.append) {
            EXPECT_EQ(Contents(file), before);
            EXPECT_TRUE(
                rig.window->StatusText().endsWith(". The file keeps only what it held before."))
                << rig.window->StatusText().toStdString();
        } else {
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_TRUE(rig.window->StatusText().endsWith(". The file was deleted."))
                << rig.window->StatusText().toStdString();
        }
        ASSERT_FALSE(rig.dialogs->shown.empty());
        EXPECT_EQ(rig.dialogs->shown.back().icon, QMessageBox::Warning);
        // The warning names the file, and its text must equal the whole status text.
        EXPECT_TRUE(rig.dialogs->shown.back().text.contains(file));
        // The box tells all of it: the status bar may show only a part.
        EXPECT_EQ(rig.dialogs->shown.back().text.toStdString(),
                  rig.window->StatusText().toStdString());
        // The terminal's raw transfer is abandoned as by "Break".
        EXPECT_EQ(rig.terminal->ResetCount(), resets + (c.formatted ? 0 : 1));
        EXPECT_FALSE(rig.window->IsReading);
        EXPECT_TRUE(panel().btnData[0]->isEnabled());
        EXPECT_TRUE(rig.window->myToolBar->isEnabled());
    }
}

TEST_F(DataPanelTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
    // Each download runs in a child process, this program started afresh,
    // that begins as a shell leaves it under `ulimit -f`: the signal at its
    // default, which would end the process at the first write past the limit.
    // A child made by fork alone would inherit painting threads it does not
    // have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        const char* before;  // nullptr: no file yet
    } cases[] = {
        {"new.hst", nullptr},
        {"history.hst", "kept line\r\n"},
    };
    rig.terminal->AddRecords(Made(9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = rig.dir.filePath(c.name);
        const std::string before = c.before ? c.before : "";
        // Everything in this lambda runs in the child process; only its exit code and output reach
        // the parent.
        const auto download = [&] {
            if (c.before) Write(file, before);
            panel().chkAppend->setChecked(c.before != nullptr);
            rig.dialogs->answers = {QMessageBox::Ok};
            // SIGXFSZ is put back to its default, which ends the process, before
            // ConfigureApplication runs, so whether the child survives the limit depends on what
            // ConfigureApplication sets and not on anything left over in the test program.
            std::signal(SIGXFSZ, SIG_DFL);
            ConfigureApplication();
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            // The current soft limit is saved so that it can be restored before the file is read
            // back.
            const rlim_t unlimited = limit.rlim_cur;
            // For a new file the limit is 50 bytes; with "kept line\r\n" it is 61.
            limit.rlim_cur = before.size() + 50;  // one line and part of the next
            setrlimit(RLIMIT_FSIZE, &limit);
            Read(file);
            // The limit is lifted before the file is read back and before the child's folders are
            // removed.
            limit.rlim_cur = unlimited;
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string left = Contents(file);
            // A file that existed must hold exactly its earlier bytes; a new file must be gone,
            // which Contents reports as "<missing>".
            const bool putBack = c.before ? left == before : left == "<missing>";
            // On failure the leftover content goes to stderr; the empty pattern in EXPECT_EXIT
            // accepts any output, so this only helps diagnosis.
            if (!putBack) std::fprintf(stderr, "the file holds [%s]\n", left.c_str());
            // Nothing unwinds past _Exit: the child's folders go first.
            rig.dir.remove();
            QDir(qEnvironmentVariable("XDG_DATA_HOME")).removeRecursively();
            // Exit code 0 only if the file was put back and the window is no longer reading.
            std::_Exit(putBack && !rig.window->IsReading ? 0 : 1);
        };
        EXPECT_EXIT(download(), testing::ExitedWithCode(0), "");
    }
}

TEST_F(DataPanelTest, AFormattedDownloadLetsTheLineGoWhereverItEnds) {
    // Lock files in this test's own folder; the line has a name other
    // programs know it by.
    struct LockFolder {
        explicit LockFolder(const QString& path) {
            qputenv("KELO_LOCK_DIR", QFile::encodeName(path));
        }
        ~LockFolder() { qunsetenv("KELO_LOCK_DIR"); }
    } lockFolder(rig.dir.path());
    // The line is given a path inside the test's folder as its name.
    rig.line->name = QFile::encodeName(rig.dir.filePath("ttyS9")).toStdString();
    rig.terminal->AddRecords(Made(9));
    const struct {
        const char* name;
        std::function<void(const QString& file)> read;
    } endings[] = {
        {"the disk refuses a line",
         [this](const QString& file) {
             // Fifty bytes hold one 34-byte line and part of the next, so the second line's write
             // fails.
             DiskFullAt full(50);  // one line and part of the next
             Read(file);
         }},
        {"Break",
         [this](const QString& file) {
             QMetaObject::Connection pressBreak =
                 QObject::connect(rig.window.get(), &frmMain::statusChanged, panel().btnData[2],
                                  [this](const QString& now) {
                                      if (now == " 3Record Received.") panel().btnData[2]->click();
                                  });
             Read(file);
             // Disconnected so that this Break handler does not fire in any later download of the
             // test.
             QObject::disconnect(pressBreak);
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        ending.read(rig.dir.filePath(QString(ending.name) + ".hst"));
        EXPECT_FALSE(rig.window->IsReading);
        // Another program may have the line at once, not only after the
        // manager's next exchange.
        EXPECT_NO_THROW(LineLock::Take(rig.line->name, 0));
    }
}

TEST_F(DataPanelTest, UnformattedDownloadIsByteForByte) {
    rig.terminal->AddRecords(Made(7));
    std::vector<std::string> raw;
    for (const auto& c : Made(7)) raw.push_back(sim::RawClocking(c));
    raw[2] += std::string("\x01\xfe\x7f", 3);  // any byte travels unchanged
    rig.terminal->SetRawData(raw);
    rig.window->menuUnformat->trigger();
    // Append and erase are disabled for the unformatted download.
    EXPECT_FALSE(panel().chkAppend->isEnabled());
    EXPECT_FALSE(panel().chkClearData->isEnabled());
    const QString file = rig.dir.filePath("raw.ufm");
    rig.statusTexts.clear();
    Read(file);
    EXPECT_EQ(rig.window->StatusText(), "Read Unformated Data Successfully!");
    std::string want;
    // The expected file is each raw block exactly as the terminal holds it, followed by CRLF, with
    // no reformatting.
    for (const std::string& block : rig.terminal->RawBlocks()) want += block + "\r\n";
    EXPECT_EQ(Contents(file), want);
    // The first and later block messages differ in wording and spacing, and the test checks each
    // exact text.
    EXPECT_EQ(rig.statusTexts[0], "Unformat Data Block 1 Receive");
    EXPECT_EQ(rig.statusTexts[1], "Unformated Data Block  2 Receive");
}

TEST_F(DataPanelTest, UnformattedBreakDeletesTheFileAndAbandonsTheTransfer) {
    rig.terminal->AddRecords(Made(9));
    std::vector<std::string> raw;
    for (const auto& c : Made(9)) raw.push_back(sim::RawClocking(c));
    rig.terminal->SetRawData(raw);
    rig.window->menuUnformat->trigger();
    const QString file = rig.dir.filePath("raw.ufm");
    // Break is pressed when the second raw block's status appears.
    BreakAt("Unformated Data Block  2 Receive");
    const int resets = rig.terminal->ResetCount();
    Read(file);
    EXPECT_EQ(rig.window->StatusText(), "User Break!");
    EXPECT_FALSE(QFile::exists(file));
    // Exactly one reset follows the Break, abandoning the terminal's raw transfer.
    EXPECT_EQ(rig.terminal->ResetCount(), resets + 1);
}

TEST_F(DataPanelTest, TwentyThousandRecordsLandLineForLine) {
    const auto records = Made(20000);
    rig.terminal->AddRecords(records);
    // With blocks of 16, the 20000 records arrive as 1250 full blocks.
    rig.terminal->SetBlockSize(16);
    Read(path);
    EXPECT_EQ(rig.window->StatusText(), "Read Data Successfully!");
    const std::string got = Contents(path);
    size_t at = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string want = LineOf(records[i], "00");
        // Comparing line by line at a running offset reports the first wrong line by index instead
        // of one huge string diff.
        ASSERT_EQ(got.compare(at, want.size(), want), 0) << "line " << i;
        at += want.size();
    }
    // The offset must reach the end exactly, so there are no extra bytes after the last record.
    EXPECT_EQ(at, got.size());
}

TEST_F(DataPanelTest, BrowseStartsInTheLastFolderAndProposesTemp) {
    // The scripted save dialog answers once with a file in "sub", which is created before Browse
    // is clicked.
    rig.dialogs->files = {rig.dir.filePath("sub/x.hst")};
    QDir(rig.dir.path()).mkdir("sub");
    panel().btnBrowse->click();
    ASSERT_EQ(rig.dialogs->fileRequests.size(), 1u);
    const SaveFileRequest& first = rig.dialogs->fileRequests[0];
    EXPECT_EQ(first.proposedName, "Temp");
    EXPECT_EQ(first.defaultSuffix, "hst");
    EXPECT_EQ(first.filter, "Formated Data File (*.hst)");
    EXPECT_EQ(panel().lblFile->text(), rig.dir.filePath("sub/x.hst"));
    // The folder is kept in the settings store, for this run and the next.
    EXPECT_EQ(rig.settings->value("Data/Folder").toString(), rig.dir.filePath("sub"));
    rig.window->menuUnformat->trigger();
    // Switching to unformatted clears the chosen file name.
    EXPECT_TRUE(panel().lblFile->text().isEmpty());
    panel().btnBrowse->click();  // cancelled
    ASSERT_EQ(rig.dialogs->fileRequests.size(), 2u);
    // The second dialog opens in the stored folder and proposes the unformatted suffix.
    EXPECT_EQ(rig.dialogs->fileRequests[1].startFolder, rig.dir.filePath("sub"));
    EXPECT_EQ(rig.dialogs->fileRequests[1].defaultSuffix, "ufm");
    EXPECT_TRUE(panel().lblFile->text().isEmpty());
}

TEST(DataPanelStartFolderTest, LastFolderElseDocumentsElseHome) {
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    const QString documents = home + "/Documents";
    const QString last = dir.filePath("saved");
    ASSERT_TRUE(QDir().mkpath(home));
    // The home folder is this test's own while it runs.
    struct HomeFor {
        // `old` is initialised by its member initializer before this body runs, so it captures the
        // real HOME before it is replaced, and the destructor puts it back.
        explicit HomeFor(const QString& home) { qputenv("HOME", QFile::encodeName(home)); }
        ~HomeFor() { qputenv("HOME", old); }
        QByteArray old = qgetenv("HOME");
    } homeFor(home);
    // Asked for after HOME is switched, so it lies under the test's home, which the check at the
    // end confirms.
    const QString documentsHere =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    struct Case {
        const char* name;
        bool lastExists, documentsExist;
        const char* remembered;  // nullptr: nothing stored
        QString want;
    } cases[] = {
        {"first run, no documents folder", false, false, nullptr, home},
        {"first run", false, true, nullptr, documentsHere},
        {"remembered", true, true, "saved", last},
        {"remembered folder gone", false, false, "saved", home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither the documents folder nor the saved folder in place and
        // creates only the ones it needs.
        QDir(documentsHere).removeRecursively();
        QDir(last).removeRecursively();
        if (c.documentsExist) {
            ASSERT_TRUE(QDir().mkpath(documentsHere));
        }
        if (c.lastExists) {
            ASSERT_TRUE(QDir().mkpath(last));
        }
        // A fresh, cleared settings file per case, so only this case's Data/Folder value is read.
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings.clear();
        if (c.remembered) settings.setValue("Data/Folder", last);
        // A stored folder is used only if it exists, then the documents folder if it exists, else
        // the home folder; the last case shows a vanished stored folder falling straight to home.
        EXPECT_EQ(DataPanel::StartFolder(settings), c.want);
    }
    EXPECT_TRUE(documentsHere.startsWith(home)) << documentsHere.toStdString();
}

TEST(DataPanelLoadTest, DialogFollowsTheSelectedOptionFromTheStart) {
    // The rig is not started and no menu is triggered, so these are the panel's settings straight
    // after it is built.
    ManagerRig rig;
    EXPECT_EQ(rig.window->BoxData->DialogSetup().defaultSuffix, "hst");
    EXPECT_EQ(rig.window->BoxData->DialogSetup().filter, "Formated Data File (*.hst)");
    EXPECT_TRUE(rig.window->BoxData->opnKind[0]->isChecked());
    EXPECT_TRUE(rig.window->BoxData->lblFile->text().isEmpty());
}

}  // namespace
}  // namespace kelo::manager::test
