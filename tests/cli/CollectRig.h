#pragma once
// What the tests of `kelo collect` share: the clockings a simulated terminal
// holds and those the store holds, the stores to run against, and the
// collector run in the background as the service.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "PgTestCluster.h"
#include "ProgramRig.h"
#include "store/OpenStore.h"

namespace kelo::cli::test {

using nlohmann::json;

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A clocking as "card key yyyy-mm-ddThh:mm:00", from the simulator's state
// and from the store.
inline std::vector<std::string> Held(const json& state) {
    std::vector<std::string> out;
    const size_t width = state["config"]["IDLength"].get<size_t>();
    for (const json& r : state["records"]) {
        std::string card = r["card"].get<std::string>();
        card = card.size() > width ? card.substr(card.size() - width)
                                   : std::string(width - card.size(), '0') + card;
        out.push_back(card + " " + std::to_string(r["key"].get<int>()) + " " +
                      r["date"].get<std::string>() + "T" + r["time"].get<std::string>() + ":00");
    }
    return out;
}

inline std::vector<std::string> InStore(const std::string& where, bool possibleRepeats) {
    auto all = store::OpenStore(where)->Clockings({});
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
        return std::tie(x.download, x.row.position) < std::tie(y.download, y.row.position);
    });
    std::vector<std::string> out;
    for (const auto& c : all)
        if (c.row.possibleRepeat == possibleRepeats)
            out.push_back(c.row.record.card + " " + std::to_string(c.row.record.key) + " " +
                          c.row.timestamp);
    return out;
}

// Sets a variable of the environment for the programs a test starts.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { unsetenv(name_); }
    const char* name_;
};

// The stores a collector test runs against: an SQLite file in the test's
// folder, and a schema of its own in the program's throwaway PostgreSQL
// cluster.
struct StoreKind {
    const char* name;
    bool postgres;
};
inline const StoreKind kStoreKinds[] = {{"sqlite", false}, {"postgresql", true}};

inline std::string NewStore(const StoreKind& kind, const TempDir& dir) {
    if (!kind.postgres) return dir / "a.db";
    return kelo::test::PgCluster::Shared(nullptr)->NewStore();
}

// kelo running in the background as the service, its standard error and
// output in a file (or its output in a file of its own); killed at the end if
// it is still running.
class Service {
  public:
    Service(const std::vector<std::string>& args, const std::string& errPath,
            const std::string& outPath = "")
        : err_(errPath) {
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            dup2(outPath.empty() ? fd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                 STDOUT_FILENO);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            ExecProgram(KELO_PROGRAM, args);
        }
    }
    ~Service() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Log() const { return ReadFile(err_); }
    void Signal(int signal) { kill(pid_, signal); }

    // Polls until `done` holds of the log, for at most `limitMs`.
    bool LogShows(const std::function<bool(const std::string&)>& done, int limitMs = 30000) {
        for (int waited = 0; waited < limitMs; waited += 20) {
            if (done(Log())) return true;
            usleep(20000);
        }
        return done(Log());
    }
    // Its exit status once it ended within `limitMs`; -1 otherwise.
    int Exit(int limitMs = 30000) {
        for (int waited = 0; waited <= limitMs; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    std::string err_;
};

inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace kelo::cli::test
