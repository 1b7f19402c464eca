// The Data panel with the attendance store as the destination: downloads
// go through the collector's exactly-once path, the panel lists the store's
// last downloads, and a store that cannot be opened costs the terminal
// nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "DiskFullAt.h"
#include "ManagerRig.h"
#include "panels/DataPanel.h"
#include "panels/RecentDownloadsView.h"
#include "simulator/Clockings.h"
#include "store/SqliteStore.h"
#include "tables/AlarmTable.h"

namespace kelo::manager::test {
namespace {

// Other seeds give other records: Made(2, 12) adds two records the store has not seen from
// Made(5).
std::vector<sim::Clocking> Made(size_t count, uint64_t seed = 11) {
    return sim::GenerateClockings(count, 10, sim::TerminalClock::CivilSeconds(2026, 3, 1, 0, 0, 0),
                                  seed);
}

// A clocking as "card key timestamp", the card as wide as the terminal
// sends it.
std::string Described(const sim::Clocking& c) {
    // The card is padded to ten digits but never cut, and the seconds are always ":00"; the result
    // matches the "card key timestamp" text that Stored() builds.
    std::string card = c.Card;
    if (card.size() < 10) card.insert(0, 10 - card.size(), '0');
    char text[80];
    std::snprintf(text, sizeof text, "%s %d %04d-%02d-%02dT%02d:%02d:00", card.c_str(), c.Key,
                  c.Year, c.Month, c.Day, c.Hour, c.Minute);
    return text;
}

std::vector<std::string> Described(const std::vector<sim::Clocking>& clockings) {
    std::vector<std::string> out;
    for (const auto& c : clockings) out.push_back(Described(c));
    return out;
}

struct DataStoreTest : ::testing::Test {
    void SetUp() override {
        rig.terminal->SetBlockSize(3);
        // The terminal clock is set to the rig's own time, which is why the expected status texts
        // report "drift +0 s".
        rig.SetTerminalClock(rig.now);
        rig.Start();
        rig.window->menuFormat->trigger();
        // The "site" folder does not exist when the test starts.
        storePath = rig.dir.filePath("site/attendance.db");
    }
    DataPanel& panel() { return *rig.window->BoxData; }
    void ChooseStore(const QString& path) {
        // opnSaveTo[1] selects the store; the scripted save dialog then answers Browse with
        // `path`.
        panel().opnSaveTo[1]->click();
        rig.dialogs->files = {path};
        panel().btnBrowse->click();
    }
    void Read() { panel().btnData[0]->click(); }
    // The store's clockings in the order they were downloaded.
    std::vector<std::string> Stored() {
        // All stored clockings are sorted by download and then by position within it; stable_sort
        // keeps equal keys in the store's order.
        auto all = store::SqliteStore(storePath.toStdString()).Clockings({});
        std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
            return std::tie(x.download, x.row.position) < std::tie(y.download, y.row.position);
        });
        std::vector<std::string> out;
        for (const auto& c : all)
            out.push_back(c.row.record.card + " " + std::to_string(c.row.record.key) + " " +
                          c.row.timestamp);
        return out;
    }
    std::vector<QString> Row(int row) {
        std::vector<QString> cells;
        for (int column = 0; column < 5; ++column)
            cells.push_back(panel().lstDownloads->Cell(row, column));
        return cells;
    }

    ManagerRig rig;
    QString storePath;
};

TEST_F(DataStoreTest, ADownloadGoesIntoTheStoreAndIsListed) {
    const auto records = Made(5);
    rig.terminal->AddRecords(records);
    ChooseStore(storePath);
    EXPECT_EQ(rig.dialogs->fileRequests.back().defaultSuffix, "db");
    EXPECT_TRUE(panel().lstDownloads->isVisible());
    EXPECT_FALSE(panel().lblFile->isVisible());
    // Choosing the store path creates no store file and lists no downloads.
    EXPECT_EQ(panel().lstDownloads->Rows(), 0);  // looking made no store
    EXPECT_FALSE(QFile::exists(storePath));
    rig.statusTexts.clear();
    Read();
    // In the store path the count is reported once per block, three and then five, not once per
    // record as when writing a file.
    EXPECT_EQ(rig.statusTexts[0], " 3Record Received.");
    EXPECT_EQ(rig.statusTexts[1], " 5Record Received.");
    EXPECT_EQ(rig.window->StatusText(), "terminal-00: 5 stored of 5, not erased, drift +0 s");
    EXPECT_EQ(Stored(), Described(records));
    EXPECT_TRUE(rig.dialogs->shown.empty());
    EXPECT_EQ(rig.terminal->Records().size(), 5u);
    // No 'D' command was sent, since no erase was asked for.
    EXPECT_EQ(rig.Commands('D'), 0);
    EXPECT_FALSE(rig.window->IsReading);
    EXPECT_TRUE(panel().btnData[0]->isEnabled());
    EXPECT_TRUE(rig.window->myToolBar->isEnabled());
    ASSERT_EQ(panel().lstDownloads->Rows(), 1);
    EXPECT_EQ(Row(0), (std::vector<QString>{"terminal-00", "2026-03-14 15:40:00", "5", "5", "No"}));

    // Stored under the name and line `kelo collect` gives the same terminal.
    auto status = store::SqliteStore(storePath.toStdString()).Status();
    ASSERT_EQ(status.size(), 1u);
    // The line part of the terminal's key is "COM" followed by the manager's port number.
    EXPECT_EQ(status[0].key.line, "COM" + std::to_string(rig.window->KeloCon().CommPort()));
    // The store chosen is kept for the next run.
    EXPECT_EQ(rig.settings->value("Data/Store").toString(), storePath);

    // A download made by another program shows when the panel comes back.
    {
        store::SqliteStore other(storePath.toStdString());
        store::NewDownload elsewhere;
        elsewhere.terminal = other.EnsureTerminal({"warehouse", "/dev/ttyUSB1", 3});
        elsewhere.started = elsewhere.finished = "2026-03-14T15:45:00";
        other.CommitDownload(elsewhere);
    }
    // Leaving the Data panel and coming back reloads the list, which now includes the download
    // committed by the other program.
    rig.window->ShowPanelFromMenu(frmMain::kConnect);
    rig.window->ShowPanelFromMenu(frmMain::kData);
    ASSERT_EQ(panel().lstDownloads->Rows(), 2);
    EXPECT_EQ(panel().lstDownloads->Cell(1, 0), "warehouse");
}

TEST_F(DataStoreTest, RepeatedDownloadsWithoutEraseStoreEachRecordOnce) {
    rig.terminal->AddRecords(Made(5));
    ChooseStore(storePath);
    Read();
    Read();
    // The second download finds the same five records already stored and stores none of them
    // again.
    EXPECT_EQ(rig.window->StatusText(), "terminal-00: 0 stored of 5, not erased, drift +0 s");
    rig.terminal->AddRecords(Made(2, 12));
    Read();
    // Two new records from another seed: seven seen, two stored.
    EXPECT_EQ(rig.window->StatusText(), "terminal-00: 2 stored of 7, not erased, drift +0 s");
    EXPECT_EQ(Stored(), Described(rig.terminal->Records()));
    EXPECT_EQ(rig.Commands('D'), 0);
    // Row 0 holds the newest download (7 seen, 2 stored) and row 2 the first (5 stored).
    ASSERT_EQ(panel().lstDownloads->Rows(), 3);
    EXPECT_EQ(Row(0)[2], "7");
    EXPECT_EQ(Row(0)[3], "2");
    EXPECT_EQ(Row(1)[3], "0");
    EXPECT_EQ(Row(2)[3], "5");
}

TEST_F(DataStoreTest, TheEraseIsAskedAfterTheCommit) {
    const auto records = Made(5);
    rig.terminal->AddRecords(records);
    ChooseStore(storePath);
    panel().chkClearData->setChecked(true);
    std::vector<std::string> storedWhenAsked;
    // The hook copies the store's contents when the erase question appears, showing that the
    // commit came first.
    rig.dialogs->onMessage = [&](const ScriptedDialogs::Shown&) { storedWhenAsked = Stored(); };

    rig.dialogs->answers = {QMessageBox::No};
    Read();
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "Clear device buffer ?");
    EXPECT_EQ(rig.dialogs->shown[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(storedWhenAsked, Described(records));
    EXPECT_EQ(rig.terminal->Records().size(), 5u);

    // Declined once, the same records are recognised next time and erased.
    rig.dialogs->answers = {QMessageBox::Yes};
    Read();
    // The records declined for erase last time are recognised as already stored (0 stored) and are
    // erased this time.
    EXPECT_EQ(rig.window->StatusText(), "terminal-00: 0 stored of 5, erased, drift +0 s");
    EXPECT_TRUE(rig.terminal->Records().empty());
    EXPECT_EQ(Stored(), Described(records));
    EXPECT_EQ(Row(0)[4], "Yes");
    EXPECT_EQ(Row(1)[4], "No");
}

TEST_F(DataStoreTest, BreakRetryAndCancelAsWithAFile) {
    struct Case {
        const char* name;
        const char* fault;  // "" none
        std::deque<QMessageBox::StandardButton> answers;
        bool breakAtThree;
        size_t stored;
        const char* status;  // in the status text
    } cases[] = {
        {"break", "", {}, true, 0, "User Break!"},
        {"retried", "drop:letter=I,at=2", {QMessageBox::Retry}, false, 9, "terminal-00: 9 stored"},
        {"cancelled",
         "drop:letter=I,at=2",
         {QMessageBox::Cancel},
         false,
         0,
         "failed: download of block 2"},
        {"first block lost", "drop:letter=I,at=1", {}, false, 0, "failed: download of block 1"},
    };
    const auto records = Made(9);
    rig.terminal->AddRecords(records);
    panel().chkClearData->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storePath = rig.dir.filePath(QString(c.name) + ".db");
        ChooseStore(storePath);
        // Faults from the previous case are removed before this case's fault, if any, is added.
        rig.terminal->Faults().Clear();
        if (*c.fault) rig.terminal->Faults().Add(c.fault);
        rig.dialogs->shown.clear();
        rig.dialogs->answers = c.answers;
        // Left unset when no Break is wanted; disconnecting an unset connection does nothing.
        QMetaObject::Connection breaker;
        if (c.breakAtThree)
            breaker = QObject::connect(rig.window.get(), &frmMain::statusChanged,
                                       panel().btnData[2], [this](const QString& now) {
                                           if (now == " 3Record Received.")
                                               panel().btnData[2]->click();
                                       });
        Read();
        QObject::disconnect(breaker);
        EXPECT_TRUE(rig.window->StatusText().contains(c.status))
            << rig.window->StatusText().toStdString();
        EXPECT_EQ(Stored().size(), c.stored);
        // Although chkClearData is set, none of these endings erases anything from the terminal.
        EXPECT_EQ(rig.terminal->Records().size(), records.size());  // nothing erased
        EXPECT_FALSE(rig.window->IsReading);
        EXPECT_TRUE(panel().btnData[0]->isEnabled());
        EXPECT_TRUE(rig.window->myToolBar->isEnabled());
    }
    EXPECT_EQ(rig.Commands('D'), 0);
}

TEST_F(DataStoreTest, AStoreThatCannotBeOpenedSendsNothing) {
    // A plain file stands where the first path needs a folder, and a folder has the name the
    // second path gives the store.
    QFile blocker(rig.dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir(rig.dir.path()).mkdir("a-folder.db");
    const QString cases[] = {rig.dir.filePath("not-a-folder/attendance.db"),
                             rig.dir.filePath("a-folder.db")};
    rig.terminal->AddRecords(Made(5));
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        ChooseStore(path);
        rig.dialogs->shown.clear();
        // Nothing may be written to the line, so the terminal is not touched when the store cannot
        // be opened.
        const size_t sent = rig.line->Sent().size();
        Read();
        EXPECT_EQ(rig.line->Sent().size(), sent);
        const QString status = rig.window->StatusText();
        EXPECT_TRUE(status.startsWith("The attendance store " + path + " cannot be opened: "))
            << status.toStdString();
        ASSERT_EQ(rig.dialogs->shown.size(), 1u);
        // The warning box shows the same text as the status bar.
        EXPECT_EQ(rig.dialogs->shown[0].text, status);
        EXPECT_EQ(rig.dialogs->shown[0].icon, QMessageBox::Warning);
        EXPECT_FALSE(rig.window->IsReading);
        EXPECT_FALSE(rig.window->BusyPointer());
        EXPECT_TRUE(panel().btnData[0]->isEnabled());
    }
}

TEST_F(DataStoreTest, AStoreThatCannotTakeTheRecordsKeepsThemOnTheTerminal) {
    rig.terminal->SetBlockSize(64);
    // 3000 records in blocks of 64 take 47 exchanges, the last one holding 56 records.
    rig.terminal->AddRecords(Made(3000));
    ChooseStore(storePath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath).path()));
    { store::SqliteStore made(storePath.toStdString()); }  // schema in place
    panel().chkClearData->setChecked(true);
    rig.dialogs->answers = {QMessageBox::Yes};
    {
        // The commit's journal (the write-ahead log; the store's file is not
        // written before a checkpoint) has room for a few of its pages
        // only, however many tables the store has.
        DiskFullAt full(4 * 16384);
        Read();
    }
    // No erase command was sent and all 3000 records stay on the terminal, even though Yes was
    // queued.
    EXPECT_EQ(rig.Commands('D'), 0);
    EXPECT_EQ(rig.terminal->Records().size(), 3000u);
    // The failed commit leaves nothing stored; none of the 3000 records is kept in part.
    EXPECT_TRUE(Stored().empty());
    ASSERT_FALSE(rig.dialogs->shown.empty());
    EXPECT_EQ(rig.dialogs->shown.back().icon, QMessageBox::Warning);
    EXPECT_EQ(rig.dialogs->shown.back().text, rig.window->StatusText());
    EXPECT_TRUE(rig.window->StatusText().startsWith(storePath))
        << rig.window->StatusText().toStdString();
    EXPECT_FALSE(rig.window->IsReading);
    EXPECT_TRUE(panel().btnData[0]->isEnabled());
    EXPECT_TRUE(rig.window->myToolBar->isEnabled());

    // With room again, the next download stores them all and erases.
    rig.dialogs->answers = {QMessageBox::Yes};
    // Outside the limit's scope, the same download commits all 3000 and then erases them.
    Read();
    EXPECT_EQ(Stored(), Described(Made(3000)));
    EXPECT_TRUE(rig.terminal->Records().empty());
}

TEST_F(DataStoreTest, RawBlocksAlwaysGoToAFile) {
    ChooseStore(storePath);
    rig.window->menuUnformat->trigger();
    // The unformatted kind switches the destination to a file and disables the store option.
    EXPECT_TRUE(panel().opnSaveTo[0]->isChecked());
    EXPECT_FALSE(panel().opnSaveTo[1]->isEnabled());
    EXPECT_TRUE(panel().lblFile->isVisible());
    EXPECT_FALSE(panel().lstDownloads->isVisible());
    rig.window->menuFormat->trigger();
    // Back to formatted, the store option is enabled again but the file remains selected until the
    // store is chosen.
    EXPECT_TRUE(panel().opnSaveTo[1]->isEnabled());
    EXPECT_TRUE(panel().opnSaveTo[0]->isChecked());
    // The store keeps its path while the file is chosen.
    panel().opnSaveTo[1]->click();
    EXPECT_EQ(panel().StorePath(), storePath);
}

TEST_F(DataStoreTest, TheStartingStoreIsKelosDefault) {
    // With no store chosen, the path is kelo/attendance.db under XDG_DATA_HOME.
    EXPECT_EQ(panel().StorePath(), qEnvironmentVariable("XDG_DATA_HOME") + "/kelo/attendance.db");
    // A path longer than the label still shows the file's name.
    panel().opnSaveTo[1]->click();
    const QString shown = panel().lblStore->text();
    EXPECT_TRUE(shown.endsWith("attendance.db")) << shown.toStdString();
    // The label's text must fit within the label's width while still ending with the file's name.
    EXPECT_LE(panel().lblStore->fontMetrics().horizontalAdvance(shown),
              panel().lblStore->contentsRect().width());
}

TEST_F(DataStoreTest, TheControlsTablesSurviveADownload) {
    // The collector names the terminal on the control, which drops the
    // tables the Table panel holds; the connected terminal keeps them.
    rig.window->KeloCon().Alarm()->Add("08:00");
    rig.terminal->AddRecords(Made(2));
    ChooseStore(storePath);
    Read();
    EXPECT_EQ(Stored().size(), 2u);
    // The alarm entry added before the download is still there after it.
    EXPECT_EQ(rig.window->KeloCon().Alarm()->Count(), 1);
}

}  // namespace
}  // namespace kelo::manager::test
