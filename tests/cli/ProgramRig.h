#pragma once
// The real programs as subprocesses: kelo run to completion with its output
// captured, and kelo-sim serving a terminal on a pseudo-terminal or as a
// network serial server (--listen).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ServingProgram.h"
#include "TempDir.h"

namespace kelo::cli::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// In a child process: becomes `program` with `args`.
[[noreturn]] inline void ExecProgram(const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs `program` with `args` and `input` on its standard input. A program
// still running after `limitMs` is killed (status -1).
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "", int limitMs = 60000) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        ExecProgram(program, args);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] ssize_t w = write(in[1], input.data(), input.size());
    close(in[1]);
    Outcome o;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        if (poll(fds, 2, limitMs) <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

inline Outcome Kelo(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(KELO_PROGRAM, args, input);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The record lines a terminal's saved clockings (kelo-sim's state file) give
// in the manager's format, and lines joined as a file holds them.
inline std::vector<std::string> HstLines(const nlohmann::json& state, int terminal) {
    std::vector<std::string> lines;
    size_t width = state["config"]["IDLength"].get<size_t>();
    for (const nlohmann::json& r : state["records"]) {
        std::string card = r["card"].get<std::string>();
        card = card.size() > width ? card.substr(card.size() - width)
                                   : std::string(width - card.size(), '0') + card;
        std::string date = r["date"].get<std::string>();
        std::replace(date.begin(), date.end(), '-', '/');
        char id[4];
        std::snprintf(id, sizeof id, "%02d", terminal);
        lines.push_back(std::string(id) + " " + card + " " + std::to_string(r["key"].get<int>()) +
                        " " + date + " " + r["time"].get<std::string>() + "\r");
    }
    return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

using kelo::test::TempDir;

#ifdef KELO_SIM_PROGRAM
// kelo-sim on a pseudo-terminal or a network port, keeping its state in a
// JSON file and its trace in a log beside it.
class Sim {
  public:
    Sim(const std::string& statePath, std::vector<std::string> args)
        : state_(statePath),
          program_(KELO_SIM_PROGRAM, WithState(statePath, std::move(args)), statePath + ".log") {
        if (Path().empty()) throw std::runtime_error("kelo-sim did not start");
    }

    // Where it serves: the device path or the network address.
    const std::string& Path() const { return program_.FirstLine(); }
    // What the simulator traced: every byte each way.
    std::string Log() const { return ReadFile(state_ + ".log"); }

    // Stops the simulator, which saves its state, and returns that state.
    nlohmann::json State() {
        Stop();
        return nlohmann::json::parse(ReadFile(state_));
    }
    // The state as saved so far, while the simulator runs on.
    nlohmann::json Saved() const { return nlohmann::json::parse(ReadFile(state_)); }

    void Stop() { program_.Stop(); }

  private:
    static std::vector<std::string> WithState(const std::string& statePath,
                                              std::vector<std::string> args) {
        args.insert(args.begin(), {"--state", statePath});
        return args;
    }

    std::string state_;
    kelo::test::ServingProgram program_;
};
#endif

}  // namespace kelo::cli::test
