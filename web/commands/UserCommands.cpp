/*
 * Adds `kelo user` with its add, list, remove, passwd and set-role subcommands, which all write
 * into one shared UserOptions. WhenChosen hands each subcommand to CommandLine::Choose wrapped in
 * OnTheStore, so its function runs later with the parsed options. Each change opens the store and
 * calls one Users.h function with FromTheShell as who and when. Done then turns the function's
 * refusal text into the exit status and the message.
 */
#include "web/commands/UserCommands.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "readers/StoreChoice.h"
#include "readers/StoreReports.h"
#include "shared/AccountName.h"
#include "shared/CommandLine.h"
#include "shared/ExitStatus.h"
#include "shared/StoreAction.h"
#include "shared/UsageError.h"
#include "store/LocalTime.h"
#include "web/Users.h"
#include "web/commands/PasswordInput.h"

namespace kelo::web {

namespace {

// One instance is shared by every subcommand; require_subcommand(1) means exactly one of them
// fills it in each run.
struct UserOptions {
    cli::StoreChoice store;
    std::string name;
    std::string role;
    bool passwordStdin = false;
};

ChangeBy FromTheShell() {
    // A change from the command line is credited to "shell:" followed by the account running kelo,
    // at the local time now; the third field is left empty.
    return {"shell:" + cli::AccountName(), store::CivilText(store::LocalCivilNow()), ""};
}

Role CheckedRole(const std::string& text) {
    const std::optional<Role> role = ParseRole(text);
    if (!role) throw cli::UsageError("user: --role is viewer, clerk or admin");
    return *role;
}

// What a change said: done, or why not (status 2).
int Done(const std::string& refused, const std::string& done, const cli::Invocation& in) {
    // A non-empty refusal means the store was not changed: it goes to standard error with status
    // kUsage; otherwise the done text goes to standard output.
    if (!refused.empty()) {
        in.err << "kelo: user: " << refused << "; nothing was changed\n";
        return cli::kUsage;
    }
    in.out << done << '\n' << std::flush;
    return cli::kOk;
}

int Add(const UserOptions& o, const cli::Invocation& in) {
    // The role and the name are checked before the password is asked for, so a bad command line
    // costs no typing.
    const Role role = CheckedRole(o.role);
    if (std::string why = WhyUserNameRefused(o.name); !why.empty())
        throw cli::UsageError("user: " + why);
    // Prompts go to standard error, which keeps standard output for the result line.
    const std::string password = ReadNewPassword(o.passwordStdin, o.name, in.err);
    // The store is opened only once the password has been read.
    auto store = o.store.OpenForWriting();
    return Done(AddUser(*store, o.name, role, password, FromTheShell()),
                "added " + o.name + " as " + std::string(RoleName(role)), in);
}

int List(const UserOptions& o, const cli::Invocation& in) {
    auto store = o.store.OpenForReading(in.err);
    std::vector<std::vector<std::string>> cells = {{"name", "role", "created", "changed"}};
    for (const store::UserRow& u : store->Users())
        cells.push_back({u.name, u.role, u.created, u.changed});
    // Only the header row is present, so there are no users.
    if (cells.size() == 1)
        in.out << "no users yet (kelo user add NAME --role admin adds the first)\n";
    else
        in.out << cli::AlignedTable(cells);
    in.out << std::flush;
    return cli::kOk;
}

CLI::App* AddUserSubcommand(CLI::App* user, UserOptions& o, const char* name,
                            const char* description) {
    CLI::App* cmd = user->add_subcommand(name, description);
    o.store.AddOptions(cmd);
    return cmd;
}

// run is a plain function pointer; the lambdas below capture nothing, so each converts to one.
void WhenChosen(cli::CommandLine& commandLine, CLI::App* cmd, std::shared_ptr<UserOptions> o,
                int (*run)(const UserOptions&, const cli::Invocation&)) {
    // The callback only hands the chosen action to commandLine; run is called later with the
    // invocation.
    cmd->callback([&commandLine, cmd, o, run] {
        commandLine.Choose(
            *cmd, cli::OnTheStore([o, run](const cli::Invocation& in) { return run(*o, in); }));
    });
}

}  // namespace

void AddUserCommands(cli::CommandLine& commandLine) {
    auto o = std::make_shared<UserOptions>();
    CLI::App* user = commandLine.App().add_subcommand(
        "user",
        "The users of the web console (kelo serve), kept in the store: each with a role "
        "(viewer reads; clerk also reviews, imports people and retries deliveries; admin also "
        "manages the users) and a password kept only as its Argon2id hash. There is no default "
        "user: add the first administrator here. Every change is recorded with who and when.");
    // Exactly one subcommand must follow user.
    user->require_subcommand(1);

    CLI::App* add = AddUserSubcommand(user, *o, "add", "Add a user with a role and a password");
    add->add_option("NAME", o->name, "The user name: letters, digits and . _ - @")->required();
    add->add_option("--role", o->role, "viewer, clerk or admin")->option_text("ROLE")->required();
    add->add_flag("--password-stdin", o->passwordStdin,
                  "Read the password from the first line of standard input (else it is typed "
                  "twice at the terminal)");
    WhenChosen(commandLine, add, o, Add);

    CLI::App* list =
        AddUserSubcommand(user, *o, "list", "The users: name, role, when added and changed");
    WhenChosen(commandLine, list, o, List);

    CLI::App* remove = AddUserSubcommand(user, *o, "remove",
                                         "Remove a user; their sessions end at their next request");
    remove->add_option("NAME", o->name, "The user name")->required();
    WhenChosen(commandLine, remove, o, [](const UserOptions& o, const cli::Invocation& in) {
        auto store = o.store.OpenStoredForWriting();
        return Done(RemoveUser(*store, o.name, FromTheShell()), "removed " + o.name, in);
    });

    CLI::App* passwd = AddUserSubcommand(user, *o, "passwd", "Give a user a new password");
    passwd->add_option("NAME", o->name, "The user name")->required();
    passwd->add_flag("--password-stdin", o->passwordStdin,
                     "Read the password from the first line of standard input");
    WhenChosen(commandLine, passwd, o, [](const UserOptions& o, const cli::Invocation& in) {
        // As in add, the password is read before the store is opened.
        const std::string password = ReadNewPassword(o.passwordStdin, o.name, in.err);
        auto store = o.store.OpenStoredForWriting();
        return Done(SetPassword(*store, o.name, password, FromTheShell()),
                    "new password for " + o.name, in);
    });

    CLI::App* setRole = AddUserSubcommand(user, *o, "set-role", "Give a user another role");
    setRole->add_option("NAME", o->name, "The user name")->required();
    setRole->add_option("--role", o->role, "viewer, clerk or admin")
        ->option_text("ROLE")
        ->required();
    WhenChosen(commandLine, setRole, o, [](const UserOptions& o, const cli::Invocation& in) {
        // The role is checked before the store is opened, so a bad role changes nothing.
        const Role role = CheckedRole(o.role);
        auto store = o.store.OpenStoredForWriting();
        return Done(SetRole(*store, o.name, role, FromTheShell()),
                    o.name + " is now " + std::string(RoleName(role)), in);
    });
}

}  // namespace kelo::web
