#pragma once
// The attendance store as a destination of the Data panel: where it is,
// how the connected terminal is known in it, and the collection policy of a
// download the operator starts. The rules that decide what a download adds
// are the collector's, the same as for `kelo collect`.

#include <QSettings>
#include <QString>
#include <memory>
#include <vector>

#include "collector/Collector.h"
#include "store/StoreBackend.h"

namespace kelo {
class KeloControl;
}

namespace kelo::manager {

class StoreDestination {
  public:
    // The store chosen last, kept in `settings`; else the same default file
    // as `kelo collect` uses.
    static QString PathIn(const QSettings& settings);
    static void Remember(QSettings& settings, const QString& path);

    // Opens (creating when needed) the store at `path`. Raises
    // store::StoreError.
    static std::unique_ptr<store::StoreBackend> Open(const QString& path);

    // The last `perTerminal` downloads of every terminal in the store at
    // `path`, newest first; none when there is no store there yet (looking
    // creates nothing). Raises store::StoreError.
    static std::vector<store::DownloadSummary> Recent(const QString& path, int perTerminal);

    // The connected terminal: named by its number, on the control's port.
    static store::TerminalKey KeyOf(const KeloControl& control);

    // Erase after the commit when asked to. The terminal's clock is read and
    // its drift recorded, but never set: that is the Clock panel's work.
    static collector::CollectPolicy Policy(bool erase);
};

}  // namespace kelo::manager
