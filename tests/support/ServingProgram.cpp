/*
 * Runs a program as a child whose standard output feeds a pipe. The constructor reads that pipe
 * until a newline arrives, until the pipe ends, or until poll sees no byte within `readyMs`; that
 * limit applies to each byte in turn, not to the whole wait. Stop sends SIGTERM, reaps the child,
 * and caches the status, so later calls and the destructor return it without signalling again.
 */
#include "ServingProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kelo::test {

ServingProgram::ServingProgram(const std::string& program, std::vector<std::string> args,
                               const std::string& errPath, int readyMs) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a crashed test
        dup2(out[1], STDOUT_FILENO);
        if (!errPath.empty()) {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
        }
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write end, so read returns 0 once the child exits or closes its
    // output, and the wait ends early.
    close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, readyMs) == 1 && read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
    close(out[0]);
}

int ServingProgram::Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

}  // namespace kelo::test
