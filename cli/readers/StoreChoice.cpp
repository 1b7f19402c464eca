/*
 * Resolves and opens the store that a command names. Where prefers --store, then the
 * configuration's store; an empty result is handed to OpenStore as it is, and the messages here
 * treat it as the default SQLite path. Config reads the --config file at most once and keeps it in
 * the mutable read_, which lets const methods share it. Reading opens read-only and can name the
 * node it read; writing opens read-write with the configuration's replication setting.
 * OpenStoredForWriting first refuses an SQLite path that holds no store.
 */
#include "readers/StoreChoice.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "shared/UsageError.h"
#include "store/LocalTime.h"
#include "store/OpenStore.h"
#include "store/StoreFile.h"
#include "store/StoreLocation.h"
#include "store/StorePath.h"
#include "store/YearInference.h"

namespace kelo::cli {

void StoreChoice::AddStoreOption(CLI::App* cmd) {
    cmd->add_option("--store", store,
                    "The store: an SQLite file (default " + store::DefaultStorePath() +
                        ") or a PostgreSQL database, postgresql://USER@HOST/DB (PG* "
                        "variables fill in what it leaves out)")
        ->option_text("PATH|URI");
}

void StoreChoice::AddOptions(CLI::App* cmd) {
    AddStoreOption(cmd);
    cmd->add_option("--config", config,
                    "The collector's configuration file (kelo collect --config): the store "
                    "is the one it names (--store wins over it), and its [keys] and [hours] "
                    "say how working time is counted")
        ->option_text("FILE");
}

void StoreChoice::AddShowNodeOption(CLI::App* cmd) {
    cmd->add_flag("--show-node", showNode,
                  "Say on standard error what was read: the file, or the database server "
                  "and whether it is the primary or a standby (and how far it has replayed)");
}

const ConfigFile& StoreChoice::Config() const {
    // If ReadConfigFile throws, read_ stays empty and the next call tries the file again; after
    // one success the same object is always returned.
    if (!read_) read_ = config.empty() ? ConfigFile{} : ReadConfigFile(config);
    return *read_;
}

std::string StoreChoice::Where() const {
    // The configuration's store may itself be empty, and that empty text goes on to OpenStore.
    return store.empty() ? Config().collect.store : store;
}

std::unique_ptr<store::StoreBackend> StoreChoice::OpenForReading(
    std::ostream& err, const store::StoreOptions& options) const {
    const std::string where = Where();
    auto opened = store::OpenStore(where, store::StoreAccess::ReadOnly, options);
    if (showNode) {
        // An empty node means a file was read, so the message names the path, or the default path
        // when none was given.
        const std::string node = opened->Node();
        err << "kelo: read from "
            << (node.empty() ? "the file " + (where.empty() ? store::DefaultStorePath() : where)
                             : node)
            << '\n';
    }
    return opened;
}

std::unique_ptr<store::StoreBackend> StoreChoice::OpenForWriting() const {
    // The configuration's storeReplicated setting becomes the StoreOptions, so reading a
    // configuration is needed even when --store is given.
    return store::OpenStore(Where(), store::StoreAccess::ReadWrite,
                            {Config().collect.storeReplicated});
}

std::unique_ptr<store::StoreBackend> StoreChoice::OpenStoredForWriting() const {
    const store::StoreLocation location = store::LocateStore(Where());
    // Only an SQLite file is checked. A database URI goes straight to OpenForWriting, which could
    // otherwise create a fresh empty file at a mistyped path.
    if (location.kind == store::StoreLocation::Kind::SqliteFile) {
        const std::string path =
            location.target.empty() ? store::DefaultStorePath() : location.target;
        if (!store::CheckStoreFile(path))
            throw store::StoreError(path +
                                    ": no store here (nothing was collected into it; check "
                                    "the path, or give the collector's --config)");
    }
    return OpenForWriting();
}

void AddOutOption(CLI::App* cmd, std::string& out) {
    cmd->add_option("--out", out,
                    "Write to this file instead of standard output (- is standard output)")
        ->option_text("FILE");
}

std::string CheckedDay(const std::string& text, const char* option) {
    if (text.empty()) return text;
    std::string slashed = text;
    // ResolveDate is given the slashed form, so both "2024-03-05" and "2024/03/05" become
    // "2024/03/05".
    std::replace(slashed.begin(), slashed.end(), '-', '/');
    auto day = store::ResolveDate(slashed, {});
    // The length check refuses "2024/3/5" even where ResolveDate would accept it.
    if (slashed.size() != 10 || !day)
        throw UsageError(std::string(option) + ": \"" + text + "\" is not a date yyyy-mm-dd");
    // Rebuilt from midnight of the resolved date, so the result is always dash-separated:
    // "2024/03/05" gives "2024-03-05".
    return store::CivilText(store::CivilSeconds(day->date, 0, 0, 0)).substr(0, 10);
}

}  // namespace kelo::cli
