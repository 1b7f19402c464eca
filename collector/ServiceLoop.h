#pragma once
// The collector as a program runs it: one round for cron or a timer
// (`--once`), or a service that runs rounds on the configuration's schedule
// until it is stopped and reads its configuration again when asked. Each
// terminal's line goes to the log as it ends; after each round the figures
// of the configured terminals go to the metrics file, when there is one.
// The program gives the loop what belongs to the process: how a line is
// opened, how the configuration is read, how a file is replaced, and its
// signals.

#include <cstdint>
#include <memory>
#include <string>

#include "collector/CollectConfig.h"
#include "collector/CollectLog.h"
#include "collector/CollectRound.h"
#include "collector/StoreConnections.h"

namespace kelo::collector {

class CollectHost {
  public:
    virtual ~CollectHost() = default;
    // The control of a line, its settings applied; raises KeloError.
    virtual std::shared_ptr<KeloControl> OpenLine(const CollectLine& line) = 0;
    // The configuration as it stands now, for a reload. Raises ConfigError (CollectConfig.h),
    // or StoreNameError for a store value that names no store.
    virtual CollectConfig LoadConfig() = 0;
    // Replaces `path` by `text` in one step, so that no reader sees half of
    // it; raises an exception saying why it could not.
    virtual void ReplaceFile(const std::string& path, const std::string& text) = 0;
    // The signal that asked to stop, or 0.
    virtual int StopSignal() = 0;
    // Whether a reload was asked for since the last call.
    virtual bool TakeReload() = 0;
    // Waits up to `ms`, or less when a signal comes.
    virtual void WaitForSignal(int64_t ms) = 0;
};

// The store of `config`, opened at once, so that a store that cannot be
// opened is told before anything is sent to a terminal and its schema is
// brought up to date before the lines start; the connection serves the
// first round. Raises StoreError.
std::unique_ptr<StoreConnections> OpenStoreOf(const CollectConfig& config);

struct OnceEnd {
    Fault worst = Fault::None;  // of the terminals and the metrics
    // The signal that stopped the round before it was done; 0 when it
    // was not stopped, or too late to leave anything undone.
    int stoppedBy = 0;
};

// One round. A stop signal ends it between two blocks of a download
// (nothing of that terminal stored or erased) or between two terminals;
// a commit and the erase decision after it are finished first. What was
// left is said in the log.
OnceEnd CollectOnce(const CollectConfig& config, StoreConnections& store, CollectHost& host,
                    CollectLog& log, const CollectHooks& hooks);

// Rounds on the schedule until a stop signal, honoured between two
// terminals, never between a commit and the erase decision. The first
// round uses `store`; each later one opens its own.
void Serve(CollectConfig config, std::unique_ptr<StoreConnections> store, CollectHost& host,
           CollectLog& log, const CollectHooks& hooks);

// The log's line for a configuration without a [[line]], such as the one
// the package installs.
std::string NoTerminalText(const CollectConfig& config);

}  // namespace kelo::collector
