#pragma once
// The real programs as subprocesses: kelo run to completion with its output
// captured, and kelo-sim serving a terminal on a pseudo-terminal or as a
// network serial server (--listen).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "ServingProgram.h"
#include "TempDir.h"

namespace kelo::cli::test {

using kelo::test::ExecProgram;
using kelo::test::Outcome;
using kelo::test::RunProgram;
using kelo::test::RunSetup;

inline Outcome Kelo(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(KELO_PROGRAM, args, input);
}

inline Outcome Kelo(const std::vector<std::string>& args, const RunSetup& setup) {
    return RunProgram(KELO_PROGRAM, args, setup);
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
