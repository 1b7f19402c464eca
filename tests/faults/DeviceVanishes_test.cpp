// The real programs: kelo downloading from kelo-sim on a pseudo-terminal,
// and kelo-sim stopped in the middle of it, which closes the pseudo-terminal
// under the running download. kelo must end with a clear error naming the
// device and leave the record file as it was.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ServingProgram.h"

namespace {

namespace fs = std::filesystem;

#if defined(KELO_PROGRAM) && defined(KELO_SIM_PROGRAM)

// kelo running on its own, its standard output and error on pipes.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;

    Child(const std::string& program, std::vector<std::string> args) {
        int o[2], e[2];
        if (pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(o[1], STDOUT_FILENO);
            dup2(e[1], STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(o[1]);
        close(e[1]);
        out = o[0];
        err = e[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(out);
        close(err);
    }
    static std::string ReadAll(int fd, int limitMs) {
        std::string text;
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, limitMs) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        return text;
    }
    // The exit status, or -1 when it has not ended within `limitMs`.
    int Wait(int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            usleep(10000);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(DeviceVanishesTest, DownloadEndsWithAClearErrorAndTheFileAsItWas) {
    const fs::path folder = fs::temp_directory_path() / ("kelo-vanish-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "t00.hst";
    const std::string earlier = "00 0000000001 0 2001/01/01 08:00\r\n";
    std::ofstream(file, std::ios::binary) << earlier;

    // The terminal writes every byte to its trace: that shows when the
    // download is under way.
    const fs::path trace = folder / "trace";
    kelo::test::ServingProgram sim(KELO_SIM_PROGRAM, {"--records", "20000", "--trace"},
                                   trace.string());
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty()) << "kelo-sim did not start";

    Child kelo(KELO_PROGRAM,
               {"--device", device, "--retries", "3", "records", "--out", file.string()});
    // ENQ "0" "I" starts the download; every frame after it is a block.
    auto blocksSent = [&] {
        std::ifstream in(trace);
        std::string line;
        int blocks = 0;
        bool downloading = false;
        while (std::getline(in, line)) {
            if (line.find("PC->T") != std::string::npos &&
                line.find("05 30 49") != std::string::npos)
                downloading = true;
            if (downloading && line.find("T->PC 02 ") != std::string::npos) ++blocks;
        }
        return blocks;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (blocksSent() < 20) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the download did not get under way";
        usleep(10000);
    }
    // The device goes away under the running download.
    sim.Stop();

    const int status = kelo.Wait(20000);
    const std::string err = Child::ReadAll(kelo.err, 1000);
    EXPECT_EQ(status, 3) << err;  // the serial port could not be used
    EXPECT_NE(err.find(device), std::string::npos) << err;
    std::ifstream in(file, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);  // the file and the trace
    fs::remove_all(folder);
}

#endif

}  // namespace
