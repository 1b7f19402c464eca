#pragma once
// The Data panel: downloads the terminal's attendance records (formatted,
// to a ".hst" file) or its raw data blocks (unformatted, to a ".ufm" file),
// block by block, with progress in the status bar, a way to break off, and
// an optional erase of the records after a complete download.

#include <QSettings>
#include <array>

#include "main/Dialogs.h"
#include "main/Options.h"
#include "main/Panel.h"

namespace kelo::manager {

class DataFile;

class DataPanel : public Panel {
    Q_OBJECT
  public:
    DataPanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return btnData[0]; }
    QPushButton* CancelButton() const override { return btnData[1]; }

    // Selects formatted (true) or unformatted (false) data, as a click on the
    // option does.
    void SelectFormat(bool formatted);
    // 0 "Read Data", 1 "Exit", 2 "Break".
    void btnData_Click(int index);
    void btnBrowse_Click();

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

  private:
    void ReadData();
    bool Begin(const QString& path, bool formatted);
    void RestorePanel();
    // The kind, file and check boxes: off while a download runs.
    void SetOptionsEnabled(bool enabled);
    // Asks, then erases the terminal's records; the download's state holds
    // until the terminal has answered.
    void EraseRecords();
    // The file refused a write: it is put back and the operator told.
    void WriteFailed(DataFile& file, bool formatted, const std::exception& error);
    void FormattedDownload(DataFile& file);
    void UnformattedDownload(DataFile& file);
    void WriteRecords(DataFile& file, const QString& terminal, int& counter);
    // "Read data failed." until a retry succeeds (true) or the operator
    // cancels (false).
    bool RetryUntilCancelled(const std::function<bool()>& retry);
    void BreakEnding(DataFile& file, bool formatted);

    SaveFileRequest dialog_;
};

}  // namespace kelo::manager
