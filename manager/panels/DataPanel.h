#pragma once
// The Data panel: downloads the terminal's attendance records (formatted,
// to a ".hst" file) or its raw data blocks (unformatted, to a ".ufm" file),
// block by block, with progress in the status bar, a way to break off, and
// an optional erase of the records after a complete download. Attendance
// records may go to the attendance store instead of a file, by the same
// exactly-once path as `kelo collect`; the panel then lists the store's last
// downloads of every terminal.

#include <QSettings>
#include <array>

#include "main/Dialogs.h"
#include "main/Options.h"
#include "main/Panel.h"

namespace kelo::manager {

class DataFile;
class ElidedLabel;
class RecentDownloadsView;

class DataPanel : public Panel {
    Q_OBJECT
  public:
    DataPanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return btnData[0]; }
    QPushButton* CancelButton() const override { return btnData[1]; }

    // Selects formatted (true) or unformatted (false) data, as a click on the
    // option does.
    void SelectFormat(bool formatted);
    // Where formatted data goes: the file in lblFile (false) or the store
    // (true), as a click on the option does. Unformatted data always
    // goes to a file.
    void SelectStore(bool toStore);
    bool StoreSelected() const;
    // The store's file; lblStore shows it cut to fit.
    const QString& StorePath() const { return storePath_; }
    // 0 "Read Data", 1 "Exit", 2 "Break".
    void btnData_Click(int index);
    void btnBrowse_Click();
    // Reads the store's last downloads into lstDownloads.
    void RefreshDownloads();

    // Where the save-file dialog starts: the folder of the last file chosen,
    // kept in `settings`, while it exists; else the documents folder; else
    // the home folder.
    static QString StartFolder(const QSettings& settings);

    // What the save-file dialog is opened with.
    const SaveFileRequest& DialogSetup() const { return dialog_; }

    QGroupBox* Frame7 = nullptr;
    OptionArray opnKind;  // 0 opnFormat, 1 opnUnformat
    QLabel* lblFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QCheckBox* chkClearData = nullptr;
    QCheckBox* chkAppend = nullptr;
    std::array<QPushButton*, 3> btnData{};
    QGroupBox* FrameSaveTo = nullptr;
    OptionArray opnSaveTo;  // 0 opnToFile, 1 opnToStore
    ElidedLabel* lblStore = nullptr;
    RecentDownloadsView* lstDownloads = nullptr;

    // The downloads listed per terminal.
    static constexpr int kDownloadsShown = 5;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ReadData();
    bool Begin(const QString& path, bool formatted);
    // The panel and window as long as a download runs.
    void StartReading();
    void ReadIntoStore();
    // The operator chooses the store's file.
    void BrowseStore();
    void SetStorePath(const QString& path);
    void RestorePanel();
    // The kind, file and check boxes: off while a download runs.
    void SetOptionsEnabled(bool enabled);
    // Asks, then erases the terminal's records; the download's state holds
    // until the terminal has answered.
    void EraseRecords();
    // "Clear device buffer ?": whether the operator agreed. Nothing is left
    // to break off from here on.
    bool ConfirmErase();
    // The file refused a write: it is put back and the operator told.
    void WriteFailed(DataFile& file, bool formatted, const std::exception& error);
    void FormattedDownload(DataFile& file);
    void UnformattedDownload(DataFile& file);
    void WriteRecords(DataFile& file, const QString& terminal, int& counter);
    // "Read data failed." until a retry succeeds (true) or the operator
    // cancels (false).
    bool RetryUntilCancelled(const std::function<bool()>& retry);
    // "Read data failed." once: whether the operator asked to retry.
    bool AskRetry();
    void BreakEnding(DataFile& file, bool formatted);

    SaveFileRequest dialog_;
    QLabel* picture_ = nullptr;
    QString storePath_;
};

}  // namespace kelo::manager
