// kelo through network serial servers, every program real and in its own
// process: kelo-sim serving the terminal over RFC 2217 and raw TCP, and
// Debian's ser2net in front of kelo-sim's pseudo-terminal. Everything
// listens on 127.0.0.1 only.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "ProgramRig.h"

namespace kelo::cli::test {
namespace {

using nlohmann::json;

#ifdef KELO_SIM_PROGRAM

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Matching(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (Contains(line, part)) lines.push_back(line);
    return lines;
}

// A loopback port nothing listens on: bound, so no one else takes it, and
// refusing connections while this lives.
struct ClosedPort {
    ClosedPort() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), len);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~ClosedPort() { close(fd); }
    int fd = -1;
    int port = 0;
};

class KeloOverNetwork : public ::testing::Test {
  protected:
    // kelo-sim as a server on a free loopback port (it prints the address).
    void Start(const char* scheme, std::vector<std::string> args = {}) {
        args.insert(args.end(),
                    {"--listen", std::string(scheme) + "://127.0.0.1:0", "--seed", "7", "--trace"});
        sim = std::make_unique<Sim>(dir / "state.json", args);
        ASSERT_TRUE(Contains(sim->Path(), "://127.0.0.1:")) << sim->Path();
    }
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", sim->Path()});
        return Kelo(args);
    }

    TempDir dir;
    std::unique_ptr<Sim> sim;
};

// Over a pseudo-terminal even parity cannot be told from none; over RFC 2217
// the server sees it, so the scan must pass five wrong settings first.
TEST_F(KeloOverNetwork, ScanFindsFourThousandEightHundredEvenAfterSixTries) {
    Start("rfc2217", {"--baud", "4800", "--parity", "even"});
    Outcome o = Run({"scan"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "--baud 4800 --parity even\n");
    std::vector<std::string> tries = Matching(o.err, "trying");
    ASSERT_EQ(tries.size(), 6u) << o.err;
    EXPECT_TRUE(Contains(tries.front(), "9600,N,8,1"));
    EXPECT_TRUE(Contains(tries[4], "4800,N,8,1"));
    EXPECT_TRUE(Contains(tries.back(), "4800,E,7,1"));
    // The five wrong ones were heard as garbage, not as commands.
    EXPECT_GE(Matching(sim->Log(), "not heard").size(), 5u);
}

TEST_F(KeloOverNetwork, FullRecordDownloadThenErase) {
    Start("rfc2217", {"--records", "300", "--block-size", "16"});
    std::vector<std::string> expected = HstLines(sim->Saved(), 0);
    ASSERT_EQ(expected.size(), 300u);
    Outcome o = Run({"records", "--out", dir / "t{id}.hst", "--clear"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "t00.hst"), Joined(expected));
    EXPECT_TRUE(sim->State()["records"].empty());
    // One connection for the whole run, however many exchanges it took.
    EXPECT_EQ(Matching(sim->Log(), "client connected").size(), 1u);
}

TEST_F(KeloOverNetwork, ParityErrorAtTheServerIsResultCodeTwo) {
    Start("rfc2217", {"--fault", "parity:letter=M,at=1"});
    Outcome o = Run({"test"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Contains(o.err, "result code 2 (parity error)")) << o.err;
    EXPECT_EQ(Run({"test"}).status, 0);  // the fault struck once
}

TEST_F(KeloOverNetwork, RawTcpAsAComPortByEnvironment) {
    Start("tcp", {"--records", "5"});
    setenv("KELO_COM2", sim->Path().c_str(), 1);
    Outcome o = Kelo({"--port", "2", "version"});
    unsetenv("KELO_COM2");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "KELO-SIM 1.00\n");
    // No settings go over raw TCP: the server's port must already match.
    Outcome records = Run({"records"});
    EXPECT_EQ(records.status, 0) << records.err;
    EXPECT_EQ(records.out, Joined(HstLines(sim->Saved(), 0)));
}

TEST(KeloNetworkFailures, RefusedConnectionIsAPortError) {
    ClosedPort closed;
    const std::string address = "rfc2217://127.0.0.1:" + std::to_string(closed.port);
    Outcome o = Kelo({"--device", address, "test"});
    EXPECT_EQ(o.status, 3);
    EXPECT_TRUE(Contains(o.err, address)) << o.err;
    EXPECT_TRUE(Contains(o.err, "refused")) << o.err;
}

// --- Through ser2net ------------------------------------------------------------------

std::string Ser2netProgram() {
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Whether something listens on 127.0.0.1:`port` (read from the kernel's
// table, so no connection is made to find out).
bool Listening(int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::istringstream table(ReadFile("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A") return true;
    }
    return false;
}

// ser2net in the foreground with an RFC 2217 accepter on 127.0.0.1 in front
// of a serial device, configured by a file of its own; stopped at the end.
class Ser2net {
  public:
    Ser2net(const std::string& program, const TempDir& dir, const std::string& device) {
        int port;
        {
            ClosedPort free;  // a port free just now
            port = free.port;
        }
        const std::string config = dir / "ser2net.yaml";
        WriteFile(config,
                  "connection: &kelo\n"
                  "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                      std::to_string(port) +
                      "\n"
                      "  connector: serialdev," +
                      device +
                      ",9600n81,local\n"
                      "  options:\n"
                      "    mdns: false\n");
        log_ = dir / "ser2net.log";
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            std::string pidFile = dir / "ser2net.pid";
            execl(program.c_str(), program.c_str(), "-n", "-c", config.c_str(), "-P",
                  pidFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it listens; given up after five seconds.
        for (int i = 0; i < 500 && !Listening(port); ++i) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            poll(nullptr, 0, 10);
        }
        if (Listening(port)) address = "rfc2217://127.0.0.1:" + std::to_string(port);
    }
    ~Ser2net() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            poll(nullptr, 0, 10);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    std::string Log() const { return ReadFile(log_); }

    std::string address;  // empty when it did not start

  private:
    std::string log_;
    pid_t pid_ = -1;
};

TEST(KeloThroughSer2net, ConnectionTestAndDownload) {
    const std::string program = Ser2netProgram();
    if (program.empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh)";
    TempDir dir;
    Sim sim(dir / "state.json", {"--records", "60", "--block-size", "16", "--seed", "7"});
    Ser2net server(program, dir, sim.Path());
    ASSERT_FALSE(server.address.empty()) << "ser2net did not start: " << server.Log();

    Outcome test = Kelo({"--device", server.address, "test"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.out, "ok\n");

    std::vector<std::string> expected = HstLines(sim.Saved(), 0);
    Outcome records = Kelo({"--device", server.address, "records", "--out", dir / "t.hst"});
    EXPECT_EQ(records.status, 0) << records.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), Joined(expected));

    // The settings reach the pseudo-terminal through ser2net: at mark parity
    // the terminal (odd) hears nothing.
    Outcome mark = Kelo({"--device", server.address, "--parity", "mark", "test"});
    EXPECT_EQ(mark.status, 1);
    EXPECT_TRUE(Contains(mark.err, "result code 1 (time-out)")) << mark.err;
}

#endif

}  // namespace
}  // namespace kelo::cli::test
