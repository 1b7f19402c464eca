/*
 * Static helpers that tie the Data panel to the attendance store. The store path is kept in
 * QSettings under one key, and the store library's default is used when nothing is set. Open makes
 * the folder and a SqliteStore at the path, while Recent only reads a file that already exists.
 * KeyOf and Policy build the terminal identity and the collection settings for a download.
 */
#include "panels/StoreDestination.h"

#include <QFileInfo>
#include <limits>

#include "link/KeloControl.h"
#include "store/LocalTime.h"
#include "store/SqliteStore.h"
#include "store/StorePath.h"
#include "store/TerminalName.h"

namespace kelo::manager {

namespace {
// PathIn and Remember use this one key, so they read and write the same setting.
constexpr const char* kStoreKey = "Data/Store";
}  // namespace

QString StoreDestination::PathIn(const QSettings& settings) {
    const QString chosen = settings.value(kStoreKey).toString();
    // A missing key and an empty value both fall back to the default path.
    return chosen.isEmpty() ? QString::fromStdString(store::DefaultStorePath()) : chosen;
}

void StoreDestination::Remember(QSettings& settings, const QString& path) {
    settings.setValue(kStoreKey, path);
}

std::unique_ptr<store::StoreBackend> StoreDestination::Open(const QString& path) {
    const std::string file = path.toStdString();
    // The folder is made first so that a new store file has somewhere to go.
    store::MakeStoreFolder(file);
    return std::make_unique<store::SqliteStore>(file);
}

std::vector<store::DownloadSummary> StoreDestination::Recent(const QString& path, int perTerminal) {
    // The file check comes before any store is opened, so looking at a path that has no store yet
    // creates nothing there.
    if (!QFileInfo(path).isFile()) return {};
    return store::SqliteStore(path.toStdString()).RecentDownloads(perTerminal);
}

store::TerminalKey StoreDestination::KeyOf(const KeloControl& control) {
    // The port's name as `kelo collect --port` gives it, so that both
    // programs store the terminal under one identity.
    return {store::DefaultTerminalName(control.ID()), "COM" + std::to_string(control.CommPort()),
            control.ID()};
}

collector::CollectPolicy StoreDestination::Policy(bool erase) {
    collector::CollectPolicy policy;
    policy.erase = erase;
    // The drift limit is as high as an int goes, so no drift can exceed it.
    policy.maxDriftSeconds = std::numeric_limits<int>::max();
    policy.timeZone = store::LocalTimeZoneName();
    return policy;
}

}  // namespace kelo::manager
