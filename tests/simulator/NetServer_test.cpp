// kelo-sim's network server in process: who gets the line when clients come
// and go.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "Flooder.h"
#include "link/Frame.h"
#include "simulator/NetServer.h"
#include "simulator/ServedTerminal.h"
#include "simulator/Terminal.h"

namespace kelo::sim {
namespace {

const std::string kSetClock = {ctl::ENQ, '0', 'S'};
const std::string kAck(1, ctl::ACK);

// The server's loop on a thread of its own, from construction to
// destruction.
class Serving {
  public:
    explicit Serving(NetServer& server) {
        if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([&server, fd = stop_[0]] { server.Run(fd); });
    }
    ~Serving() {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        close(stop_[0]);
        close(stop_[1]);
    }

  private:
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// A connection to "tcp://127.0.0.1:PORT".
int Connect(const std::string& address) {
    const std::string port = address.substr(address.rfind(':') + 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connect " + address);
    return fd;
}

// Sends `bytes` and gives the first answer that comes within five seconds:
// "" when the server closed the connection or kept silent.
std::string Exchange(int fd, const std::string& bytes) {
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        return "";
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return "";
    char buf[64];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST(NetServerTest, OneClientAtATime) {
    NetServer server({std::make_shared<Terminal>()}, "tcp://127.0.0.1:0", {});
    Serving serving(server);
    int first = Connect(server.Address());
    EXPECT_EQ(Exchange(first, kSetClock), kAck);
    int second = Connect(server.Address());
    EXPECT_EQ(Exchange(second, kSetClock), "");
    close(second);
    close(first);
}

TEST(NetServerTest, SeveralTerminalsShareTheConnection) {
    TerminalConfig third;
    third.ID = 3;
    NetServer server({std::make_shared<Terminal>(), std::make_shared<Terminal>(third)},
                     "tcp://127.0.0.1:0", {});
    Serving serving(server);
    int fd = Connect(server.Address());
    EXPECT_EQ(Exchange(fd, std::string{ctl::ENQ, '3', 'S'}), kAck);
    EXPECT_EQ(Exchange(fd, kSetClock), kAck);
    close(fd);
}

// The next client connects right after the last one left, before the server
// has had a look: at its next look both the leaving and the newcomer wait.
TEST(NetServerTest, AClientThatLeftMakesRoomForOneThatFollowsAtOnce) {
    NetServer server({std::make_shared<Terminal>()}, "tcp://127.0.0.1:0", {});
    int first = Connect(server.Address());
    {
        Serving serving(server);
        ASSERT_EQ(Exchange(first, kSetClock), kAck);
    }
    close(first);
    int next = Connect(server.Address());
    Serving serving(server);
    EXPECT_EQ(Exchange(next, kSetClock), kAck);
    close(next);
}

// A client that floods the line: what the terminal cannot take in time is
// lost (memory stays bounded), and once that client is gone the next one is
// answered at once, not behind the flood.
TEST(NetServerTest, FloodingClientLeavesNoBacklogForTheNext) {
    ServerOptions realtime;
    realtime.realtime = true;
    NetServer server({std::make_shared<Terminal>()}, "tcp://127.0.0.1:0", realtime);
    Serving serving(server);
    int flooding = Connect(server.Address());
    {
        test::Flooder flood(flooding, std::string(4096, 'x'));
        pollfd none{-1, 0, 0};
        for (int i = 0; i < 50 && flood.Sent() < 4u << 20; ++i) poll(&none, 1, 10);
        EXPECT_GT(flood.Sent(), 64u * 1024);
    }
    close(flooding);
    // The server reads what the flooding client left in the connection before
    // it sees it gone; a newcomer meanwhile is turned away. Within a second
    // the next client has the line and is answered at once.
    std::string answer;
    pollfd none{-1, 0, 0};
    for (int tries = 0; tries < 20 && answer.empty(); ++tries) {
        if (tries > 0) poll(&none, 1, 50);
        int next = Connect(server.Address());
        answer = Exchange(next, kSetClock);
        close(next);
    }
    EXPECT_EQ(answer, kAck);
}

TEST(ServedTerminalTest, InputIsBoundedAndAPurgeForgetsItsSchedule) {
    ServerOptions realtime;
    realtime.realtime = true;
    ServedTerminal served({std::make_shared<Terminal>()}, realtime);
    const LineSettings line = served.Model().Line();
    const std::string flood(1 << 20, 'x');
    EXPECT_EQ(served.Hear(flood, line), flood.size() - ServedTerminal::kMaxToTerminal);
    EXPECT_EQ(served.ToTerminal().size(), ServedTerminal::kMaxToTerminal);
    // At 9600 baud the kept bytes alone take seconds of line time...
    EXPECT_GT(served.ToTerminal().back().dueMs - served.NowMs(), 3000);
    // ...which a purge forgets with them.
    served.Purge(false, true);
    EXPECT_TRUE(served.ToTerminal().empty());
    EXPECT_EQ(served.Hear("x", line), 0u);
    EXPECT_LT(served.ToTerminal().front().dueMs - served.NowMs(), 100);
}

}  // namespace
}  // namespace kelo::sim
