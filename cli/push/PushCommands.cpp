/*
 * Adds "push" and "push retry". Both take the destinations from the configuration named by
 * --config, open the store for writing and work out who clocks from the store and the
 * configuration's keys. Each then calls PushTo once per destination. Report turns each result into
 * one line, on standard output or standard error, and an exit status. One PushOptions serves both
 * subcommands and is filled by CLI11 before the chosen action runs.
 */
#include "push/PushCommands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ostream>

#include "collect/CollectConfigFile.h"
#include "collector/PushReports.h"
#include "collector/PushRun.h"
#include "readers/StoreChoice.h"
#include "shared/ExitStatus.h"
#include "shared/StoreAction.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

using collector::DestinationPush;
using collector::PushTarget;

// For tests only: "push-sent" kills the pusher (SIGKILL) after a batch was
// answered and before its outcome is committed, as a crash there would.
void KillAfterSendWhenAsked() {
    const char* at = std::getenv("KELO_TEST_KILL_AT");
    // Unset, or set to any other value, this does nothing.
    if (at && std::string(at) == "push-sent") std::raise(SIGKILL);
}

struct PushOptions {
    bool once = false;
    std::vector<std::string> names;
    std::string retryName;
    std::vector<std::string> retryIds;
    StoreChoice store;  // --config is needed: the destinations are its [[push]]
};

// Push and retry each get --config and the store option, both writing into the same StoreChoice,
// so whichever subcommand was used fills it.
void AddConfig(CLI::App* cmd, PushOptions& o) {
    cmd->add_option("--config", o.store.config,
                    "The collector's configuration file: its [[push]] tables, its [keys] (IN "
                    "and OUT) and its store")
        ->option_text("FILE");
    o.store.AddStoreOption(cmd);
}

// Checks in order: no --config, then a configuration without [[push]]. Both are usage errors
// raised before the store is opened.
const CollectConfig& Config(const PushOptions& o) {
    if (o.store.config.empty())
        throw UsageError("push: --config FILE is needed: the destinations are its [[push]]");
    const CollectConfig& config = o.store.Config().collect;
    if (config.push.empty()) throw UsageError("push: " + o.store.config + " has no [[push]] table");
    return config;
}

// The first destination whose Name matches is taken. An unknown name is a usage error before
// anything is pushed.
const PushTarget& Named(const CollectConfig& config, const std::string& name) {
    for (const PushTarget& t : config.push)
        if (t.Name() == name) return t;
    throw UsageError("push: no destination \"" + name + "\" in the configuration");
}

int Report(const DestinationPush& push, const Invocation& in) {
    const std::string text = collector::PushResultText(push.result, push.status);
    // A non-empty error marks the destination as failed. Its line goes to standard error after
    // "kelo: ", and the status is kPushFailed.
    if (!push.result.error.empty()) {
        in.err << "kelo: push " << text << '\n';
        return kPushFailed;
    }
    in.out << "push " << text << '\n';
    return kOk;
}

int Once(const PushOptions& o, const Invocation& in) {
    // Plain "push" without --once is a usage error that points to the two ways to run it.
    if (!o.once)
        throw UsageError(
            "push: give --once, or retry NAME (the collect service pushes after each round)");
    const CollectConfig& config = Config(o);
    std::vector<const PushTarget*> targets;
    // Every name is resolved before the store is opened, so one unknown name stops the whole run
    // before any destination is pushed.
    for (const std::string& name : o.names) targets.push_back(&Named(config, name));
    if (targets.empty())
        for (const PushTarget& t : config.push) targets.push_back(&t);
    auto store = o.store.OpenForWriting();
    const collector::ClockingPeople people = collector::PeopleOf(*store, config.keys);
    int worst = kOk;
    // Every destination is pushed even after one fails; std::max keeps the highest status seen, so
    // a later success does not hide an earlier failure.
    for (const PushTarget* target : targets)
        worst =
            std::max(worst, Report(PushTo(*store, *target, people, {KillAfterSendWhenAsked}), in));
    return worst;
}

int Retry(const PushOptions& o, const Invocation& in) {
    const CollectConfig& config = Config(o);
    const PushTarget& target = Named(config, o.retryName);
    auto store = o.store.OpenForWriting();
    const collector::ClockingPeople people = collector::PeopleOf(*store, config.keys);
    // Passing the id list narrows the retry to those clockings. The help text says an empty list
    // resends them all.
    return Report(PushTo(*store, target, people, {KillAfterSendWhenAsked}, &o.retryIds), in);
}

}  // namespace

void AddPushCommands(CommandLine& commandLine) {
    auto o = std::make_shared<PushOptions>();
    CLI::App* push = commandLine.App().add_subcommand(
        "push",
        "Hand the store's clockings on to the destinations of the configuration's [[push]] "
        "tables (webhook, erpnext, folder), each from where it stopped: a destination's "
        "cursor moves only past what its receiver took or refused. With --once: every "
        "destination (or those named) once, a line each: successes on standard output, "
        "failures on standard error, exit status 1 when one failed. The collect service "
        "pushes after each round itself. 'kelo push retry NAME [ID...]' sends parked "
        "clockings again.");
    push->add_flag("--once", o->once, "Push every destination once and exit");
    push->add_option("name", o->names, "Only these destinations")->option_text("NAME...");
    AddConfig(push, *o);
    CLI::App* retry = push->add_subcommand(
        "retry", "Send the destination's parked clockings again: all, or those with these ids");
    retry->add_option("name", o->retryName, "The destination")->required();
    retry->add_option("id", o->retryIds, "Clocking ids (kelo status shows how many are parked)")
        ->option_text("ID...");
    AddConfig(retry, *o);
    // CLI11 calls back the parent too, after its subcommand: retry wins.
    push->callback([&commandLine, push, retry, o] {
        // Since CLI11 also calls the parent's callback after retry's, this return keeps the parent
        // from choosing Once once retry has chosen Retry.
        if (retry->parsed()) return;
        commandLine.Choose(*push, OnTheStore([o](const Invocation& in) { return Once(*o, in); }));
    });
    retry->callback([&commandLine, retry, o] {
        commandLine.Choose(*retry, OnTheStore([o](const Invocation& in) { return Retry(*o, in); }));
    });
}

}  // namespace kelo::cli
