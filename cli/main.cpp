// kelo: the attendance terminal from the command line, for scripts, cron
// jobs and services as much as for people.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "Call.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "OutputFile.h"
#include "StopSignals.h"
#include "StoreCommands.h"
#include "common/Dispatch.h"
#include "common/KeloError.h"

#ifndef KELO_VERSION
#define KELO_VERSION "unknown"
#endif

namespace {

using namespace kelo::cli;

// `kelo call --list [CLASS]`: the members of one class, or of every class.
int ListMembers(const std::vector<std::string>& className) {
    for (const kelo::dispatch::ClassInfo* cls : kelo::dispatch::AllClasses()) {
        if (!className.empty() && !kelo::dispatch::FindClass(className[0])) {
            std::cerr << "kelo: no class \"" << className[0] << "\"\n";
            return kUsage;
        }
        if (!className.empty() && cls != kelo::dispatch::FindClass(className[0])) continue;
        std::cout << cls->Name() << " - " << cls->Help() << '\n';
        for (const std::string& line : MemberListing(*cls)) std::cout << "  " << line << '\n';
    }
    return kOk;
}

// A command that talks to the terminals of the line.
int RunOnLine(Session& session, const CommandRequest& r) {
    switch (r.command) {
        case Command::Test:
            return session.Test();
        case Command::Scan:
            return session.Scan(r.fixedBaud);
        case Command::ReadClock:
            return session.ReadClock();
        case Command::SetClock:
            return session.SetClock(r.clockText);
        case Command::SyncClock:
            return session.SyncClock();
        case Command::ReadConfig:
            return session.ReadConfig(r.configJson);
        case Command::SetConfig:
            return session.SetConfig(r.assignments);
        case Command::Version:
            return session.Version();
        case Command::Count:
            return session.Count();
        case Command::Records:
            return session.Records(r.records);
        case Command::Raw:
            return session.Raw(r.rawOut);
        case Command::ReadAlarms:
            return session.ReadAlarms();
        case Command::WriteAlarms:
            return session.WriteAlarms(r.tableFile);
        case Command::ReadDeparts:
            return session.ReadDeparts();
        case Command::WriteDeparts:
            return session.WriteDeparts(r.tableFile, r.allowEmpty);
        case Command::ReadShifts:
            return session.ReadShifts();
        case Command::WriteShifts:
            return session.WriteShifts(r.tableFile);
        case Command::SetKey:
            return session.SetKey(r.keyNumber);
        case Command::Reset:
            return session.Reset();
        case Command::Call:
            return session.Call(r.callTokens);
        case Command::ListMembers:
        case Command::Store:
            break;  // run without a session
    }
    return kUsage;
}

// Runs the parsed command; its exit status.
int Run(CommandLine& commandLine) {
    CommandRequest request = commandLine.Request();
    request.link.progress = !request.link.quiet && isatty(STDERR_FILENO);
    if (request.command == Command::ListMembers) return ListMembers(request.callTokens);
    try {
        if (request.command == Command::Store)
            return commandLine.Store()
                .Run(commandLine.App(), request.link, std::cout, std::cerr)
                .value_or(kUsage);
        CatchStopSignals();
        Session session(request.link, std::cout, std::cerr);
        return RunOnLine(session, request);
    } catch (const UsageError& e) {
        std::cerr << "kelo: " << e.what() << '\n';
        return kUsage;
    } catch (const FileError& e) {
        std::cerr << "kelo: " << e.what() << '\n';
        return kLocalFile;
    } catch (const kelo::KeloError& e) {
        // Only the serial component raises before a terminal is addressed.
        std::cerr << "kelo: " << (e.Description().empty() ? e.what() : e.Description()) << '\n';
        return kPortFailed;
    } catch (const std::exception& e) {
        // Anything else still ends with a message and a status, never an abort.
        std::cerr << "kelo: " << e.what() << '\n';
        return kTerminalFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine commandLine(std::string("kelo ") + KELO_VERSION);
    if (auto status = commandLine.Parse(argc, argv, std::cout, std::cerr)) return *status;
    return Run(commandLine);
}
