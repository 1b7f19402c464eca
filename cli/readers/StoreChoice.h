#pragma once
// How a store command finds its store: --store, else the `store` of the
// collector's configuration file (--config), else the default file. The
// same file gives the readers the meaning of the function keys and how
// working time is counted ([keys], [hours]).

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "collect/CollectConfigFile.h"
#include "store/OpenStore.h"
#include "store/StoreBackend.h"

namespace CLI {
class App;
}

namespace kelo::cli {

struct StoreChoice {
    std::string store;   // --store
    std::string config;  // --config
    bool showNode = false;

    void AddStoreOption(CLI::App* cmd);
    // --store and --config.
    void AddOptions(CLI::App* cmd);
    void AddShowNodeOption(CLI::App* cmd);

    // The configuration file --config names, read once; an empty
    // configuration without it. Raises collector::ConfigError.
    const ConfigFile& Config() const;
    // Read-only: never creates, migrates or changes a store. With
    // showNode, says on `err` what it reads.
    std::unique_ptr<store::StoreBackend> OpenForReading(
        std::ostream& err, const store::StoreOptions& options = {}) const;
    // Read-write, as the collector opens it: may create and migrate it.
    std::unique_ptr<store::StoreBackend> OpenForWriting() const;
    // Read-write, but never where there is no store yet (a StoreError
    // saying so): for a command that changes only what is stored.
    std::unique_ptr<store::StoreBackend> OpenStoredForWriting() const;

  private:
    std::string Where() const;
    mutable std::optional<ConfigFile> read_;
};

// --out FILE: where a reader's output goes ("" and "-" are standard
// output).
void AddOutOption(CLI::App* cmd, std::string& out);

// A day given as "yyyy-mm-dd" (or "yyyy/mm/dd"), as "yyyy-mm-dd"; "" stays
// "". Raises UsageError naming the option.
std::string CheckedDay(const std::string& text, const char* option);

}  // namespace kelo::cli
