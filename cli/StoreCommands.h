#pragma once
// The commands around the attendance store: `kelo collect` fills it,
// `kelo export`, `kelo report daily` and `kelo status` read it. Each takes
// --store PATH (default: ~/.local/share/kelo/attendance.db) or
// --store postgresql://USER@HOST/DB; the readers also take the collector's
// --config FILE and find the store there. Readers open the store read-only:
// they never create, migrate or change it.

#include <iosfwd>
#include <memory>
#include <optional>

#include "Commands.h"

namespace CLI {
class App;
}

namespace kelo::cli {

// A store that cannot be opened or written: a local file error.
constexpr int kStoreFailed = 4;

class StoreCommands {
  public:
    virtual ~StoreCommands() = default;
    // The exit status when one of these commands was given on the command
    // line, else nothing. `link` holds the global line options.
    virtual std::optional<int> Run(const CLI::App& app, const LinkOptions& link, std::ostream& out,
                                   std::ostream& err) = 0;
};

// Adds the commands to `app`; the result keeps their options.
std::unique_ptr<StoreCommands> AddStoreCommands(CLI::App& app);

}  // namespace kelo::cli
