#pragma once
// A program run to completion as a subprocess, its output captured.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelo::test {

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

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// How a program is run: what its standard input holds, whether its
// standard error is a terminal (a pseudo-terminal) rather than a pipe, and
// what the test does while it runs (given its process id).
struct RunSetup {
    std::string input;
    bool stderrOnTty = false;
    std::function<void(pid_t)> meanwhile;
    int limitMs = 60000;
};

// Runs `program` with `args` as `setup` says. A program still running after
// `limitMs` of silence is killed (status -1); one a signal ended has status
// 128 + the signal, as a shell reports it.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const RunSetup& setup) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    if (setup.stderrOnTty) {
        if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        fcntl(err[0], F_SETFD, FD_CLOEXEC);
        fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(err, O_CLOEXEC)) {
        throw std::runtime_error("pipe");
    }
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
    [[maybe_unused]] ssize_t w = write(in[1], setup.input.data(), setup.input.size());
    close(in[1]);
    if (setup.meanwhile) setup.meanwhile(pid);
    Outcome o;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        if (poll(fds, 2, setup.limitMs) <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                // A pseudo-terminal reports its far end's close as an error.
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
    o.status = killed                ? -1
               : WIFEXITED(status)   ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : -1;
    return o;
}
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "", int limitMs = 60000) {
    RunSetup setup;
    setup.input = input;
    setup.limitMs = limitMs;
    return RunProgram(program, args, setup);
}

}  // namespace kelo::test
