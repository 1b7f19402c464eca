/*
 * Shows the store's download summaries as a read-only flat list, one row per summary. Show
 * rebuilds every row from scratch: it turns each 'T' in the finish time into a space, adds a
 * review count to the stored column and maps the erase outcome through EraseText. Cell and Rows
 * read back the text exactly as the operator sees it.
 */
#include "panels/RecentDownloadsView.h"

#include <QHeaderView>

namespace kelo::manager {

// The view only displays. Nothing can be selected, edited or given focus.
RecentDownloadsView::RecentDownloadsView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("lstDownloads");
    setHeaderLabels({"Terminal", "Finished", "Received", "Stored", "Erased"});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setUniformRowHeights(true);
    QFont plain = font();
    plain.setBold(false);
    setFont(plain);
    // Every column as wide as its contents: a stretched last column would
    // push the view into scrolling sideways.
    header()->setStretchLastSection(false);
}

void RecentDownloadsView::Show(const std::vector<store::DownloadSummary>& downloads) {
    // Every earlier row is dropped, so after two calls only the second list is shown.
    clear();
    for (const store::DownloadSummary& d : downloads) {
        QString finished = QString::fromStdString(d.finished);
        finished.replace('T', ' ');
        // With 12 stored and 3 possible repeats, the cell reads "12 (3 to review)".
        QString stored = QString::number(d.stored);
        // Records stored again after an erase whose outcome was never known.
        if (d.possibleRepeats > 0) stored += QString(" (%1 to review)").arg(d.possibleRepeats);
        auto* item =
            new QTreeWidgetItem(this, {QString::fromStdString(d.terminal), finished,
                                       QString::number(d.delivered), stored, EraseText(d.erase)});
        // Columns 2 and 3 hold the received and stored counts. They are right-aligned so the
        // digits line up.
        for (int column : {2, 3}) item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    // This runs after all rows exist, so each column fits its widest text.
    for (int column = 0; column < columnCount(); ++column) resizeColumnToContents(column);
}

QString RecentDownloadsView::Cell(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    // A row past the end has no item and gives an empty string.
    return item ? item->text(column) : QString();
}

QString RecentDownloadsView::EraseText(store::EraseOutcome outcome) {
    switch (outcome) {
        case store::EraseOutcome::NotAsked:
            return "No";
        case store::EraseOutcome::Unknown:
            return "Unknown";
        case store::EraseOutcome::Erased:
            return "Yes";
        case store::EraseOutcome::NotErased:
            return "Not done";
    }
    // Reached only for a value outside the four listed outcomes, which gets an empty cell.
    return {};
}

}  // namespace kelo::manager
