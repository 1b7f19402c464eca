#include "panels/DataPanel.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "collector/Collector.h"
#include "store/LocalTime.h"

#include "common/Conversions.h"
#include "link/KeloControl.h"
#include "main/ErrorMessages.h"
#include "main/Pictures.h"
#include "main/Text.h"
#include "main/frmMain.h"
#include "panels/DataFile.h"
#include "panels/RecentDownloadsView.h"
#include "panels/StoreDestination.h"
#include "records/ColRecord.h"
#include "records/RdItem.h"
#include "records/UfmtData.h"

namespace kelo::manager {

namespace {
constexpr int kFormat = 0;
constexpr int kUnformat = 1;
constexpr int kToFile = 0;
constexpr int kToStore = 1;
// Where the last file was saved, kept between runs.
constexpr const char* kFolderKey = "Data/Folder";
}  // namespace

DataPanel::DataPanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxData");

    Frame7 = MakeFrame(this, "Read Data Option", 120, 120, 4140, 720);
    opnKind.Add(kFormat, MakeOption(Frame7, "Formated Data", 150, 300, 1860, 285));
    opnKind.Add(kUnformat, MakeOption(Frame7, "Unformated Data", 2070, 300, 2010, 285));
    opnKind[kFormat]->setObjectName("opnFormat");
    opnKind[kUnformat]->setObjectName("opnUnformat");
    opnKind[kFormat]->setChecked(true);

    FrameSaveTo = MakeFrame(this, "Save To", 120, 960, 4140, 720);
    opnSaveTo.Add(kToFile, MakeOption(FrameSaveTo, "File", 150, 300, 1860, 285));
    opnSaveTo.Add(kToStore, MakeOption(FrameSaveTo, "Attendance Store", 2070, 300, 2010, 285));
    opnSaveTo[kToFile]->setObjectName("opnToFile");
    opnSaveTo[kToStore]->setObjectName("opnToStore");
    opnSaveTo[kToFile]->setChecked(true);

    MakeLabel(this, "Save As:", 120, 1800, 1200, 285);
    // The file and the store each keep their own path: switching between
    // them loses neither. A store path too long for its label keeps both
    // ends: the folder it starts in and the file's name.
    lblFile = MakeLabel(this, "", 120, 2130, 2880, 330);
    lblStore = new ElidedLabel(Qt::ElideMiddle, this);
    Place(lblStore, 120, 2130, 2880, 330);
    for (QLabel* path : {lblFile, static_cast<QLabel*>(lblStore)}) {
        path->setFrameStyle(QFrame::Box | QFrame::Plain);
        path->setStyleSheet("background: white; font-weight: normal;");
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    lblFile->setObjectName("lblFile");
    lblStore->setObjectName("lblStore");
    SetStorePath(StoreDestination::PathIn(main_.Settings()));
    lblStore->hide();
    btnBrowse = MakeButton(this, "Browse...", 3120, 2085, 1080, 420);

    chkClearData = MakeCheck(this, "Clear Data After Read Successfully", 120, 2700, 4080, 285);
    chkAppend = MakeCheck(this, "Append on the end of File", 120, 3060, 4080, 285);

    picture_ = new QLabel(this);
    picture_->setPixmap(ImageListPicture("Data", Tw(1200)));
    Place(picture_, 1560, 3480, 1200, 1200);

    lstDownloads = new RecentDownloadsView(this);
    Place(lstDownloads, 120, 3060, 5535, 1770);
    lstDownloads->hide();

    btnData[0] = MakeButton(this, "Read Data", 4320, 360, 1335, 420);
    btnData[2] = MakeButton(this, "Break", 4320, 900, 1335, 420);
    btnData[1] = MakeButton(this, "Exit", 4320, 1440, 1335, 420);
    btnData[2]->setEnabled(false);

    // The dialog follows the selected option from the start: a ".dat" name
    // would be hidden by the "*.hst" filter and could not be appended to.
    // The file label starts empty.
    dialog_.defaultSuffix = "hst";
    dialog_.filter = "Formated Data File (*.hst)";
    dialog_.proposedName = "Temp";

    opnKind.SetAction([this](int kind) { SelectFormat(kind == kFormat); });
    opnKind.SetErrorHandler([this](const std::exception& e) { main_.ReportUnexpectedError(e); });
    opnSaveTo.SetAction([this](int to) { SelectStore(to == kToStore); });
    opnSaveTo.SetErrorHandler([this](const std::exception& e) { main_.ReportUnexpectedError(e); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowse_Click(); });
    for (int index = 0; index < 3; ++index)
        connect(btnData[index], &QPushButton::clicked, this,
                [this, index] { btnData_Click(index); });
}

void DataPanel::SelectFormat(bool formatted) {
    opnKind[formatted ? kFormat : kUnformat]->setChecked(true);
    if (formatted) {
        dialog_.defaultSuffix = "hst";
        dialog_.filter = "Formated Data File (*.hst)";
    } else {
        dialog_.defaultSuffix = "ufm";
        dialog_.filter = "Unformated Data File (*.ufm)";
    }
    lblFile->clear();
    chkClearData->setEnabled(formatted);
    chkAppend->setEnabled(formatted);
    // Raw blocks have no place in the store.
    if (!formatted) SelectStore(false);
    opnSaveTo[kToStore]->setEnabled(formatted);
}

void DataPanel::SelectStore(bool toStore) {
    opnSaveTo[toStore ? kToStore : kToFile]->setChecked(true);
    lblFile->setVisible(!toStore);
    chkAppend->setVisible(!toStore);
    picture_->setVisible(!toStore);
    lblStore->setVisible(toStore);
    lstDownloads->setVisible(toStore);
    if (!toStore) return;
    RefreshDownloads();
}

void DataPanel::SetStorePath(const QString& path) {
    storePath_ = path;
    lblStore->SetWholeText(path);
}

bool DataPanel::StoreSelected() const {
    return opnSaveTo.Selected(kToFile) == kToStore;
}

void DataPanel::RefreshDownloads() {
    const QString path = storePath_;
    try {
        lstDownloads->Show(StoreDestination::Recent(path, kDownloadsShown));
    } catch (const store::StoreError& error) {
        lstDownloads->Show({});
        main_.SetStatusText("The attendance store " + path +
                            " cannot be read: " + QString::fromStdString(error.what()));
    }
}

void DataPanel::showEvent(QShowEvent* event) {
    Panel::showEvent(event);
    // `kelo collect` may have added downloads meanwhile.
    if (StoreSelected()) RefreshDownloads();
}

void DataPanel::btnBrowse_Click() {
    main_.IsReading = false;
    main_.UserBreak = false;
    if (StoreSelected()) {
        BrowseStore();
        return;
    }
    dialog_.startFolder = StartFolder(main_.Settings());
    const QString chosen = main_.dialogs().SaveFileName(&main_, dialog_);
    if (chosen.isEmpty()) return;
    lblFile->setText(chosen);
    main_.Settings().setValue(kFolderKey, QFileInfo(chosen).absolutePath());
}

void DataPanel::BrowseStore() {
    SaveFileRequest request;
    request.startFolder = QFileInfo(storePath_).absolutePath();
    if (!QFileInfo(request.startFolder).isDir()) request.startFolder = QDir::homePath();
    request.proposedName = QFileInfo(storePath_).fileName();
    request.filter = "Attendance Store (*.db)";
    request.defaultSuffix = "db";
    const QString chosen = main_.dialogs().SaveFileName(&main_, request);
    if (chosen.isEmpty()) return;
    SetStorePath(chosen);
    StoreDestination::Remember(main_.Settings(), chosen);
    RefreshDownloads();
}

QString DataPanel::StartFolder(const QSettings& settings) {
    // The program's own folder is read-only once installed: start where the
    // operator saved last, else in the documents folder, else at home.
    const QString remembered = settings.value(kFolderKey).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void DataPanel::btnData_Click(int index) {
    // An erase after the last download may still hold the line: nothing is
    // opened, let alone emptied, until it has returned.
    if (index == 0 && main_.DownloadRunning) return;
    main_.IsReading = false;
    main_.UserBreak = false;
    switch (index) {
        case 0:
            main_.Guarded([this] { ReadData(); });
            break;
        case 1:
            main_.ClosePanel(this, frmMain::kData);
            break;
        case 2:
            main_.UserBreak = true;
            break;
        default:
            break;
    }
}

bool DataPanel::Begin(const QString& path, bool formatted) {
    main_.SetBusyPointer(true);
    if (path.isEmpty()) {
        main_.dialogs().Message(&main_, frmMain::AppTitle(), "Input Filename to save data first!",
                                QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
        main_.SetBusyPointer(false);
        return false;
    }
    if (QFileInfo::exists(path)) {
        QString question = "The file " + path + " has been exist,";
        if (formatted && chkAppend->isChecked()) {
            question += "append data on the end of file?";
        } else {
            question += "overwrite it?";
        }
        const auto answer =
            main_.dialogs().Message(&main_, frmMain::AppTitle(), question, QMessageBox::Question,
                                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
        if (answer != QMessageBox::Ok) {
            main_.SetBusyPointer(false);
            return false;
        }
    }
    StartReading();
    return true;
}

void DataPanel::StartReading() {
    main_.IsReading = true;
    main_.DownloadRunning = true;
    // The menus lead to other panels that talk to the terminal: they wait
    // with the toolbar until the download is over.
    main_.SetNavigationEnabled(false);
    btnData[0]->setEnabled(false);
    btnData[1]->setEnabled(false);
    btnData[2]->setEnabled(true);
    // The download keeps the kind, file and erase choice it began with.
    SetOptionsEnabled(false);
}

void DataPanel::SetOptionsEnabled(bool enabled) {
    const bool formatted = opnKind.Selected(kFormat) == kFormat;
    Frame7->setEnabled(enabled);
    FrameSaveTo->setEnabled(enabled);
    opnSaveTo[kToStore]->setEnabled(formatted);
    btnBrowse->setEnabled(enabled);
    chkClearData->setEnabled(enabled && formatted);
    chkAppend->setEnabled(enabled && formatted);
}

void DataPanel::RestorePanel() {
    main_.SetBusyPointer(false);
    main_.IsReading = false;
    main_.SetNavigationEnabled(true);
    btnData[0]->setEnabled(true);
    btnData[1]->setEnabled(true);
    btnData[2]->setEnabled(false);
    SetOptionsEnabled(true);
}

void DataPanel::ReadData() {
    // The download keeps its own file and kind: changing the options or the
    // panel meanwhile does not touch it.
    const QString path = lblFile->text();
    const bool formatted = opnKind.Selected(kFormat) == kFormat;
    if (formatted && StoreSelected()) {
        ReadIntoStore();
        return;
    }
    if (!Begin(path, formatted)) return;
    DataFile file;
    try {
        file.Open(path, formatted && chkAppend->isChecked());
        if (formatted) {
            FormattedDownload(file);
        } else {
            UnformattedDownload(file);
        }
    } catch (const std::exception& error) {
        // The download is over: other programs may have the line at once, as
        // after "Break", not only after the manager's next exchange.
        if (formatted) main_.KeloCon().EndDialogue();
        if (file.Failed()) {
            WriteFailed(file, formatted, error);
            main_.DownloadStopped();
            return;
        }
        if (file.IsOpen()) {
            try {
                file.Close();
            } catch (...) {
                // The first error is the one the operator sees.
            }
        }
        // After the file is saved only the erase can fail: the download
        // itself succeeded.
        if (!file.Saved()) main_.SetStatusText("Read Data Failure !");
        RestorePanel();
        main_.DownloadStopped();
        throw;
    }
    main_.DownloadStopped();
}

void DataPanel::WriteFailed(DataFile& file, bool formatted, const std::exception& error) {
    // A file cut off in the middle of a line is worse than none: it goes
    // back to what it was before, as after "Break".
    const bool appended = file.Appended();
    file.Discard();
    // The terminal stays in the middle of a raw transfer until it is reset.
    if (!formatted && !main_.KeloCon().UfmtData()->EOD())
        main_.Guarded([this] { main_.KeloCon().UfmtData()->Break(); });
    RestorePanel();
    // The reason, a sentence of its own, and what became of the file: the
    // whole of it in the box too, since the status bar may show only a part.
    QString text = ErrorDescription(error);
    if (!text.endsWith('.')) text += '.';
    text += appended ? " The file keeps only what it held before." : " The file was deleted.";
    main_.SetStatusText(text);
    main_.dialogs().Message(&main_, frmMain::AppTitle(), text, QMessageBox::Warning,
                            QMessageBox::Ok, QMessageBox::Ok);
}

void DataPanel::WriteRecords(DataFile& file, const QString& terminal, int& counter) {
    auto records = main_.KeloCon().Record();
    const std::string prefix = Bytes(terminal) + " ";
    for (int32_t i = 1; i <= records->Count(); ++i) {
        ++counter;
        main_.SetStatusText(Signed(int64_t{counter}) + "Record Received.");
        auto item = records->Item(i);
        file.WriteLine(prefix + item->ID() + " " + PlainDecimal(item->FunctionKey()) + " " +
                       item->RecordDate() + " " + item->RecordTime());
    }
}

bool DataPanel::AskRetry() {
    return main_.dialogs().Message(&main_, frmMain::AppTitle(), "Read data failed.",
                                   QMessageBox::Warning, QMessageBox::Retry | QMessageBox::Cancel,
                                   QMessageBox::Retry) == QMessageBox::Retry;
}

bool DataPanel::RetryUntilCancelled(const std::function<bool()>& retry) {
    for (;;) {
        if (!AskRetry()) return false;
        if (retry()) return true;
    }
}

void DataPanel::FormattedDownload(DataFile& file) {
    KeloControl& control = main_.KeloCon();
    auto records = control.Record();
    QString terminal = Plain(int64_t{control.ID()});
    if (terminal.size() < 2) terminal.prepend('0');
    int counter = 0;
    auto failure = [&] {
        main_.SetStatusText("Read Data Failure !");
        file.Close();
        RestorePanel();
    };
    if (!records->Read()) {
        failure();
        return;
    }
    WriteRecords(file, terminal, counter);
    for (;;) {
        main_.DoEvents();
        if (main_.UserBreak) {
            BreakEnding(file, true);
            return;
        }
        if (!records->ReadNext() && !RetryUntilCancelled([&] { return records->RetryRead(); })) {
            failure();
            return;
        }
        if (records->EOD()) {
            // On the disk before anything is erased at the terminal.
            file.Close();
            main_.SetStatusText("Read Data Successfully!");
            if (chkClearData->isChecked()) EraseRecords();
            RestorePanel();
            return;
        }
        WriteRecords(file, terminal, counter);
    }
}

bool DataPanel::ConfirmErase() {
    // The erase lets window events run while it waits for the terminal: the
    // panel stays as during the download, with nothing left to break off,
    // until the line is free again.
    btnData[2]->setEnabled(false);
    main_.SetBusyPointer(false);
    const auto answer = main_.dialogs().Message(
        &main_, frmMain::AppTitle(), "Clear device buffer ?", QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
    main_.SetBusyPointer(true);
    return true;
}

void DataPanel::EraseRecords() {
    if (!ConfirmErase()) return;
    if (!main_.KeloCon().Record()->Clear()) main_.SetStatusText("Clear Device Buffer Failed !");
}

void DataPanel::ReadIntoStore() {
    // The store is opened before anything is sent: a store that cannot take
    // the records must not cost the terminal a download.
    const QString path = storePath_;
    main_.SetBusyPointer(true);
    std::unique_ptr<store::StoreBackend> db;
    try {
        db = StoreDestination::Open(path);
    } catch (const store::StoreError& error) {
        const QString text = "The attendance store " + path +
                             " cannot be opened: " + QString::fromStdString(error.what());
        main_.SetBusyPointer(false);
        main_.SetStatusText(text);
        main_.dialogs().Message(&main_, frmMain::AppTitle(), text, QMessageBox::Warning,
                                QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    StartReading();
    const bool erase = chkClearData->isChecked();
    collector::CollectHooks hooks;
    hooks.civilNow = [this] {
        const QDateTime now = main_.Now();
        const QDate d = now.date();
        const QTime t = now.time();
        return store::CivilSeconds({d.year(), d.month(), d.day()}, t.hour(), t.minute(),
                                   t.second());
    };
    hooks.onBlock = [this](int received) {
        main_.SetStatusText(Signed(int64_t{received}) + "Record Received.");
        main_.DoEvents();
        return !main_.UserBreak;
    };
    // As with a file: a first block that does not come is a failure, a later
    // one is the operator's to retry.
    hooks.retryBlock = [this](int block) { return block > 1 && AskRetry(); };
    hooks.confirmErase = [this] {
        main_.SetStatusText("Read Data Successfully!");
        return ConfirmErase();
    };
    const store::TerminalKey key = StoreDestination::KeyOf(main_.KeloCon());
    collector::CollectOutcome outcome;
    try {
        outcome = collector::CollectTerminal(main_.KeloCon(), *db, key,
                                             StoreDestination::Policy(erase), hooks);
    } catch (...) {
        RestorePanel();
        main_.DownloadStopped();
        RefreshDownloads();
        throw;
    }
    RestorePanel();
    main_.SetStatusText(outcome.end == collector::CollectEnd::BrokenOff
                            ? QString("User Break!")
                            : QString::fromStdString(collector::SummaryLine(key.name, outcome)));
    main_.DownloadStopped();
    lstDownloads->Show(db->RecentDownloads(kDownloadsShown));
}

void DataPanel::UnformattedDownload(DataFile& file) {
    auto data = main_.KeloCon().UfmtData();
    if (!data->Read()) {
        main_.SetStatusText("Read Data Failure !");
        file.Close();
        RestorePanel();
        return;
    }
    int counter = 1;
    main_.SetStatusText("Unformat Data Block " + Plain(int64_t{counter}) + " Receive");
    for (;;) {
        file.WriteLine(data->Data());
        main_.DoEvents();
        if (main_.UserBreak) {
            BreakEnding(file, false);
            return;
        }
        if (!data->ReadNext() && !RetryUntilCancelled([&] { return data->RetryRead(); })) {
            main_.SetStatusText("Read Unformated Data Failure !");
            file.Close();
            data->Break();
            RestorePanel();
            return;
        }
        if (data->EOD()) {
            file.Close();
            main_.SetStatusText("Read Unformated Data Successfully!");
            RestorePanel();
            return;
        }
        ++counter;
        main_.SetStatusText("Unformated Data Block " + Signed(int64_t{counter}) + " Receive");
    }
}

void DataPanel::BreakEnding(DataFile& file, bool formatted) {
    // An appended file goes back to what it held before; a file this
    // download created or replaced is deleted.
    file.Discard();
    RestorePanel();
    // A formatted download has no break of its own: giving it up lets other
    // programs have the line again.
    if (formatted)
        main_.KeloCon().EndDialogue();
    else
        main_.KeloCon().UfmtData()->Break();
    main_.SetStatusText("User Break!");
}

}  // namespace kelo::manager
