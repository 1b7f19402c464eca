// `kelo collect` as a Type=notify service: what it tells systemd through
// NOTIFY_SOCKET (ready, reloading, stopping, the watchdog), and a
// configuration without any terminal, as the package installs it, which
// leaves the service up and waiting for a reload rather than failing.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "ProgramRig.h"

namespace kelo::cli::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The socket systemd listens on for a service's notifications, in a test's
// folder; the programs the test starts are pointed at it.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path);
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~NotifySocket() {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        close(fd_);
    }

    // Every message until one holds `part`, waiting at most `limitMs` for
    // each; what came, joined by " | ".
    std::string Until(const std::string& part, int limitMs = 30000) {
        std::string seen;
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, limitMs) == 1) {
            char message[4096];
            const ssize_t n = recv(fd_, message, sizeof message, 0);
            if (n <= 0) break;
            seen += (seen.empty() ? "" : " | ") + std::string(message, n);
            if (Contains(std::string(message, n), part)) return seen;
        }
        return seen + " | (no " + part + ")";
    }

  private:
    int fd_ = -1;
};

// Runs the service with `args` as systemd would: waits until it is ready,
// reloads it, hears `pings` watchdog calls while it waits (half the
// watchdog's interval apart), then stops it. What systemd was told, in
// order; "(no ...)" marks a message that never came.
Outcome RunService(NotifySocket& systemd, const std::vector<std::string>& args, int pings,
                   std::string& told) {
    RunSetup setup;
    setup.meanwhile = [&](pid_t service) {
        told += systemd.Until("READY=1");
        kill(service, SIGHUP);
        told += " # " + systemd.Until("RELOADING=1");
        told += " # " + systemd.Until("READY=1");
        for (int i = 0; i < pings; ++i) told += " # " + systemd.Until("WATCHDOG=1", 1500);
        kill(service, SIGTERM);
        told += " # " + systemd.Until("STOPPING=1");
    };
    return Kelo(args, setup);
}

#ifdef KELO_SIM_PROGRAM
TEST(KeloService, TellsSystemdItIsReadyReloadingAliveAndStopping) {
    TempDir dir;
    Sim sim(dir / "a.json", {"--id", "0", "--records", "4", "--seed", "7"});
    // Rounds an hour apart: after the first only the wait keeps the watchdog fed.
    WriteFile(dir / "collect.toml", "store = \"" + (dir / "s.db") +
                                        "\"\n[schedule]\nevery = \"1h\"\n[[line]]\ndevice = \"" +
                                        sim.Path() + "\"\nterminal = [{ number = 0 }]\n");
    NotifySocket systemd(dir / "notify");
    setenv("WATCHDOG_USEC", "2000000", 1);
    std::string told;
    Outcome o = RunService(systemd, {"collect", "--config", dir / "collect.toml"}, 3, told);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Contains(o.out, "terminal-00: 4 stored of 4")) << o.out << o.err;
    EXPECT_FALSE(Contains(told, "(no ")) << told;
    EXPECT_TRUE(Contains(told, "READY=1\nSTATUS=every 1h")) << told;
    EXPECT_TRUE(Contains(told, "RELOADING=1\nMONOTONIC_USEC=")) << told;
}
#endif

TEST(KeloService, WithoutATerminalConfiguredItSaysSoAndStaysUp) {
    TempDir dir;
    WriteFile(dir / "collect.toml", "store = \"" + (dir / "s.db") + "\"\n");
    {
        // Still there after saying so: a reload is answered, and it ends on request.
        NotifySocket systemd(dir / "notify");
        std::string told;
        Outcome o = RunService(systemd, {"collect", "--config", dir / "collect.toml"}, 0, told);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_FALSE(Contains(told, "(no ")) << told << o.err;
        EXPECT_TRUE(Contains(
            o.err, "no terminal configured: " + (dir / "collect.toml") + " has no [[line]]"))
            << o.err;
    }
    // A single round has nothing to do: that is a mistake in the file.
    Outcome once = Kelo({"collect", "--once", "--config", dir / "collect.toml"});
    EXPECT_EQ(once.status, 2) << once.err;
    EXPECT_TRUE(Contains(once.err, "no terminal configured")) << once.err;
}

}  // namespace
}  // namespace kelo::cli::test
