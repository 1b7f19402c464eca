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

#include "link/Frame.h"
#include "simulator/NetServer.h"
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
    NetServer server(std::make_shared<Terminal>(), "tcp://127.0.0.1:0", {});
    Serving serving(server);
    int first = Connect(server.Address());
    EXPECT_EQ(Exchange(first, kSetClock), kAck);
    int second = Connect(server.Address());
    EXPECT_EQ(Exchange(second, kSetClock), "");
    close(second);
    close(first);
}

// The next client connects right after the last one left, before the server
// has had a look: at its next look both the leaving and the newcomer wait.
TEST(NetServerTest, AClientThatLeftMakesRoomForOneThatFollowsAtOnce) {
    NetServer server(std::make_shared<Terminal>(), "tcp://127.0.0.1:0", {});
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

}  // namespace
}  // namespace kelo::sim
