#pragma once
// The last downloads of every terminal in the store, newest first under
// each terminal: when, how many records the terminal sent, how many were new
// and stored, and what became of the erase. Read only.

#include <QTreeWidget>
#include <vector>

#include "store/StoreBackend.h"

namespace kelo::manager {

class RecentDownloadsView : public QTreeWidget {
    Q_OBJECT
  public:
    explicit RecentDownloadsView(QWidget* parent);

    void Show(const std::vector<store::DownloadSummary>& downloads);

    // The text of column `column` in row `row`, as the operator reads it.
    QString Cell(int row, int column) const;
    int Rows() const { return topLevelItemCount(); }

    static QString EraseText(store::EraseOutcome outcome);
};

}  // namespace kelo::manager
