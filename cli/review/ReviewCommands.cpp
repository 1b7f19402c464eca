/*
 * Registers `review` with exactly one of three subcommands: list, keep and drop, all sharing one
 * ReviewOptions. list reads the flagged clockings from a read-only store and prints them as a
 * table. keep and drop turn the given IDs into Review records and pass them to AddReviews on a
 * store opened by OpenStoredForWriting, which never creates one. Every ID is checked before the
 * store is opened, and a malformed one raises UsageError. When the store refuses IDs, each is
 * printed and the command returns kUsage.
 */
#include "review/ReviewCommands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "readers/StoreChoice.h"
#include "readers/StoreReports.h"
#include "shared/AccountName.h"
#include "shared/ExitStatus.h"
#include "shared/StoreAction.h"
#include "shared/UsageError.h"
#include "store/LocalTime.h"

namespace kelo::cli {

namespace {

// What the review commands were given.
struct ReviewOptions {
    StoreChoice store;
    std::string by;
    bool all = false;
    std::vector<std::string> ids;
};

std::string ReviewTable(const std::vector<store::FlaggedClocking>& flagged, bool all) {
    std::vector<std::vector<std::string>> cells = {{"id", "terminal", "card", "key", "time"}};
    // The decision column is shown only with --all, between time and why.
    if (all) cells[0].push_back("decision");
    cells[0].push_back("why");
    for (const store::FlaggedClocking& f : flagged) {
        // A clocking with a latest decision is already decided, so it is listed only with --all.
        if (f.latest && !all) continue;
        const store::StoredClocking& c = f.clocking;
        std::vector<std::string> row = {
            c.id, c.terminal, c.row.record.card, std::to_string(c.row.record.key),
            c.row.timestamp.empty() ? c.row.record.date + " " + c.row.record.time
                                    : c.row.timestamp.substr(0, 16)};
        if (all)
            row.push_back(f.latest ? std::string(store::ReviewDecisionName(f.latest->decision)) +
                                         " by " + f.latest->by + " at " + f.latest->at
                                   : "to review");
        row.push_back(store::WhyFlagged(f));
        cells.push_back(std::move(row));
    }
    // Only the header row means nothing matched, and the message differs with --all.
    if (cells.size() == 1) return all ? "no clocking was flagged\n" : "nothing to review\n";
    return AlignedTable(cells);
}

// One decision per clocking named, in the order given; a repeated ID counts
// once. Nothing is recorded when any ID is not one.
std::vector<store::Review> Decisions(const ReviewOptions& o, store::ReviewDecision decision,
                                     const std::string& at) {
    std::vector<store::Review> reviews;
    // Read once; the account is stored on every review, even when --by names someone else.
    const std::string account = AccountName();
    for (const std::string& text : o.ids) {
        const auto id = store::ParseClockingId(text);
        // An old-style download number and position gets its own message, since it looks like a
        // reference but no longer names a clocking.
        if (!id && store::IsDownloadNumberAndPosition(text))
            throw UsageError("review: \"" + text +
                             "\" is a download's number and a position, which no longer name a "
                             "clocking: give its id (UID-POSITION, as kelo review list, export "
                             "and push give it); nothing was recorded");
        if (!id)
            throw UsageError("review: \"" + text +
                             "\" is not a clocking ID (UID-POSITION, as kelo review list, export "
                             "and push give it); nothing was recorded");
        // The search is linear and keeps the first appearance: "a b a" records a, then b.
        if (std::any_of(reviews.begin(), reviews.end(),
                        [&](const store::Review& r) { return r.clocking == *id; }))
            continue;
        // The decider is --by when given, otherwise the account. Every review of one call shares
        // the same time.
        reviews.push_back({*id, decision, o.by.empty() ? account : o.by, account, at});
    }
    return reviews;
}

int Decide(const ReviewOptions& o, store::ReviewDecision decision, const Invocation& in) {
    // One local time for the whole call, so it is also the time printed below.
    const std::string at = store::CivilText(store::LocalCivilNow());
    const std::vector<store::Review> reviews = Decisions(o, decision, at);
    // A mistyped store path fails here instead of creating an empty store.
    const std::vector<store::ClockingId> refused =
        o.store.OpenStoredForWriting()->AddReviews(reviews);
    // Any refused ID makes the whole call a usage error, and each refused ID is named.
    if (!refused.empty()) {
        for (const store::ClockingId& id : refused)
            in.err << "kelo: review: " << store::ClockingIdText(id)
                   << ": no clocking flagged for review has this ID (kelo review list shows "
                      "them)\n";
        in.err << "kelo: review: nothing was recorded\n";
        return kUsage;
    }
    in.out << (decision == store::ReviewDecision::Keep ? "kept" : "dropped");
    for (const store::Review& r : reviews) in.out << ' ' << store::ClockingIdText(r.clocking);
    // ID is required, and each ID either throws or is recorded, so reviews holds at least one and
    // front() is valid.
    in.out << " (by " << reviews.front().by << ", " << at << ")\n" << std::flush;
    return kOk;
}

void AddStoreOptions(CLI::App* cmd, ReviewOptions& o) {
    // Binds --config to the same field as AddOptions, but with help that leaves out [keys] and
    // [hours].
    o.store.AddStoreOption(cmd);
    cmd->add_option("--config", o.store.config,
                    "The collector's configuration file (kelo collect --config): the store is "
                    "the one it names; --store wins over it")
        ->option_text("FILE");
}

// `keep` or `drop`: the IDs, and who decided.
void AddDecision(CommandLine& commandLine, CLI::App* review, std::shared_ptr<ReviewOptions> o,
                 store::ReviewDecision decision, const char* name, const char* description) {
    CLI::App* cmd = review->add_subcommand(name, description);
    AddStoreOptions(cmd, *o);
    cmd->add_option("ID", o->ids,
                    "Clocking IDs as review list, export and push give them (UID-POSITION)")
        ->required();
    cmd->add_option("--by", o->by,
                    "Who decided (default: the user running kelo, which is recorded beside it "
                    "in any case)")
        ->option_text("NAME");
    cmd->callback([&commandLine, cmd, o, decision] {
        // count tells --by "" apart from --by not given: an empty name is refused, while an absent
        // one falls back to the account.
        if (cmd->count("--by") > 0 && o->by.empty()) {
            commandLine.Refuse("review: --by needs a name");
            return;
        }
        commandLine.Choose(*cmd, OnTheStore([o, decision](const Invocation& in) {
            return Decide(*o, decision, in);
        }));
    });
}

}  // namespace

void AddReviewCommands(CommandLine& commandLine) {
    // The one object serves list, keep and drop; require_subcommand(1) lets only one of them run
    // per call.
    auto o = std::make_shared<ReviewOptions>();
    CLI::App* review = commandLine.App().add_subcommand(
        "review",
        "The clockings stored again as possible repeats (after an erase whose outcome was "
        "unknown, where the terminal's clock could not tell), and the decision on each: kept "
        "as a clocking of its own, or dropped as the repeat it is. Every decision is kept "
        "with who made it and when; a later one on the same clocking counts instead.");
    review->require_subcommand(1);

    CLI::App* list = review->add_subcommand(
        "list", "The flagged clockings still to review: ID, terminal, card, time, and why");
    list->add_flag("--all", o->all, "Also those decided, with the latest decision");
    AddStoreOptions(list, *o);
    list->callback([&commandLine, list, o] {
        commandLine.Choose(*list, OnTheStore([o](const Invocation& in) {
            // Flagged comes from a read-only store, so list never changes anything, even on a
            // store that is not yet migrated.
            in.out << ReviewTable(o->store.OpenForReading(in.err)->Flagged(), o->all) << std::flush;
            return kOk;
        }));
    });

    AddDecision(commandLine, review, o, store::ReviewDecision::Keep, "keep",
                "Keep these clockings: they count as clockings of their own");
    AddDecision(commandLine, review, o, store::ReviewDecision::Drop, "drop",
                "Drop these clockings as repeats: they leave exports and reports");
}

}  // namespace kelo::cli
