// The network port against a server the test plays itself on the loopback
// interface: what goes over the connection each way, the line settings and
// line state of RFC 2217, the connection kept between exchanges, and the
// errors of a refused or lost connection. The waits are short real ones.

#include "link/NetworkSerialPort.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>

#include "ErrorChecks.h"
#include "Flooder.h"
#include "ScriptedLine.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"
#include "link/NamedSerialPort.h"
#include "link/PosixSerialPort.h"

namespace kelo {
namespace {

using test::Bytes;
using test::Hex;
using test::RaisedDescription;

// What a client sends on a new RFC 2217 connection before any data: its
// Telnet greeting, no flow control, parity errors to be reported, the settings.
std::string OpeningFor(const std::string& settingsCommands) {
    return Bytes("FF FB 00 FF FD 00 FF FB 2C") + Bytes("FF FA 2C 05 01 FF F0") +
           Bytes("FF FA 2C 0A 04 FF F0") + settingsCommands;
}
const char* kSettings4800E71 =
    "FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 07 FF F0 FF FA 2C 03 03 FF F0 FF FA 2C 04 01 FF F0";
const char* kServerGreeting = "FF FD 00 FF FB 00 FF FD 2C";

// The far end: a listening socket on 127.0.0.1 and the connections it takes.
class Server {
  public:
    Server() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listen_, 4) != 0)
            throw std::runtime_error("cannot listen");
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Server() {
        Hangup();
        close(listen_);
    }
    std::string Address(const char* scheme = "rfc2217") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
    // Takes the next connection; false when none came within a second.
    bool Accept() {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1) return false;
        Hangup();
        peer_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    bool Pending() {
        pollfd p{listen_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `count` bytes came or the line was quiet for `quietMs`.
    std::string Receive(size_t count, int quietMs = 1000) {
        std::string got;
        char buf[512];
        pollfd p{peer_, POLLIN, 0};
        while (got.size() < count && poll(&p, 1, quietMs) == 1) {
            ssize_t n = recv(peer_, buf, std::min(sizeof buf, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    int Peer() const { return peer_; }
    // Whether the client closed the connection within `withinMs`.
    bool ClientLeft(int withinMs) {
        pollfd p{peer_, POLLIN, 0};
        char byte;
        return poll(&p, 1, withinMs) == 1 && recv(peer_, &byte, 1, MSG_PEEK) == 0;
    }
    void Hangup() {
        if (peer_ >= 0) close(peer_);
        peer_ = -1;
    }

    int port = 0;

  private:
    int listen_ = -1;
    int peer_ = -1;
};

// Opens `port` while the server takes the connection and answers the
// negotiation with `answer`; returns what the open raised, if anything.
std::future<void> OpenAgainst(SerialPort& port, Server& server, const std::string& answer) {
    auto opened = std::async(std::launch::async, [&port] { port.SetPortOpen(true); });
    if (server.Accept()) server.Send(Bytes(answer));
    return opened;
}

TEST(NetworkAddress, OnlyTheTwoFormsAreTaken) {
    using P = NetworkSerialPort::Protocol;
    const struct {
        const char* name;
        bool valid;
        P protocol;
        const char* host;
        const char* port;
    } cases[] = {
        {"rfc2217://10.0.0.5:2001", true, P::Rfc2217, "10.0.0.5", "2001"},
        {"tcp://terminals.example:4001", true, P::RawTcp, "terminals.example", "4001"},
        {"RFC2217://[::1]:7000", true, P::Rfc2217, "::1", "7000"},
        {"tcp://[fe80::1%eth0]:1", true, P::RawTcp, "fe80::1%eth0", "1"},
        {"rfc2217://host:02001", true, P::Rfc2217, "host", "2001"},
        {"rfc2217://host", false, P::Rfc2217, "", ""},
        {"rfc2217://host:", false, P::Rfc2217, "", ""},
        {"rfc2217://:2001", false, P::Rfc2217, "", ""},
        {"rfc2217://host:0", false, P::Rfc2217, "", ""},
        {"rfc2217://host:65536", false, P::Rfc2217, "", ""},
        {"rfc2217://host:20a1", false, P::Rfc2217, "", ""},
        {"rfc2217://::1:7000", false, P::Rfc2217, "", ""},
        {"rfc2217://[::1]7000", false, P::Rfc2217, "", ""},
        {"rfc2217://host:2001/", false, P::Rfc2217, "", ""},
        {"rfc2217://user@host:2001", false, P::Rfc2217, "", ""},
        {"rfc2217://ho st:2001", false, P::Rfc2217, "", ""},
        {"telnet://host:2001", false, P::Rfc2217, "", ""},
        {"/dev/ttyUSB0", false, P::Rfc2217, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = NetworkSerialPort::ParseAddress(c.name);
        ASSERT_EQ(a.has_value(), c.valid);
        if (!a) continue;
        EXPECT_EQ(a->protocol, c.protocol);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
    EXPECT_TRUE(NetworkSerialPort::IsNetworkName("tcp://x"));
    EXPECT_FALSE(NetworkSerialPort::IsNetworkName("/dev/ttyS0"));
}

TEST(NetworkSerialPort, Rfc2217CarriesSettingsDataAndParityErrors) {
    Server server;
    NetworkSerialPort port(server.Address());
    int events = 0;
    port.SetOnComm([&] { ++events; });
    port.SetSettings("4800,E,7,1");
    auto opened = OpenAgainst(port, server, kServerGreeting);
    opened.get();
    ASSERT_TRUE(port.PortOpen());
    const std::string opening = OpeningFor(Bytes(kSettings4800E71));
    EXPECT_EQ(Hex(server.Receive(opening.size())), Hex(opening));

    // IAC in the data is doubled going out and undoubled coming in.
    port.Output(Bytes("05 30 4D FF"));
    port.WaitForDrain();
    EXPECT_EQ(port.OutBufferCount(), 0);
    EXPECT_EQ(Hex(server.Receive(5)), Hex(Bytes("05 30 4D FF FF")));
    server.Send(Bytes("02 41 FF FF 03"));
    port.WaitForInput(1000);
    EXPECT_EQ(Hex(port.Input()), Hex(Bytes("02 41 FF 03")));
    EXPECT_EQ(events, 0);

    // The server's parity error bit is line event 1009; other line state is not.
    server.Send(Bytes("FF FA 2C 6A 00 FF F0 FF FA 2C 6A 60 FF F0 30"));
    port.WaitForInput(1000);
    EXPECT_EQ(port.Input(), "0");
    EXPECT_EQ(events, 0);
    server.Send(Bytes("31 FF FA 2C 6A 04 FF F0 32"));
    std::string got;
    for (int i = 0; i < 10 && got.size() < 2; ++i) {
        port.WaitForInput(1000);
        got += port.Input();
    }
    EXPECT_EQ(got, "12");
    EXPECT_EQ(events, 1);
    EXPECT_EQ(port.CommEvent(), SerialPort::kEventParityError);

    // Settings applied to the open port go out at once, mark parity included.
    port.SetSettings("2400,M,7,1");
    EXPECT_EQ(Hex(server.Receive(31)),
              Hex(Bytes("FF FA 2C 01 00 00 09 60 FF F0 FF FA 2C 02 07 FF F0 FF FA 2C 03 04 FF F0 "
                        "FF FA 2C 04 01 FF F0")));
}

TEST(NetworkSerialPort, ConnectionOutlivesTheCloseOfAnExchange) {
    Server server;
    NetworkSerialPort port(server.Address());
    port.SetSettings("4800,E,7,1");
    OpenAgainst(port, server, kServerGreeting).get();
    server.Receive(OpeningFor(Bytes(kSettings4800E71)).size());

    port.SetPortOpen(false);
    EXPECT_FALSE(port.PortOpen());
    EXPECT_TRUE(port.Connected());
    // Settings are given before every exchange, the port closed or not.
    port.SetSettings("4800,E,7,1");
    EXPECT_EQ(Hex(server.Receive(31)), Hex(Bytes(kSettings4800E71)));
    // What arrives while the port is closed is lost, as on a serial line.
    server.Send("late");
    server.Receive(1, 50);
    port.SetPortOpen(true);
    EXPECT_FALSE(server.Pending());  // no second connection
    server.Send("new");
    port.WaitForInput(1000);
    EXPECT_EQ(port.Input(), "new");
    EXPECT_EQ(port.InBufferCount(), 0);

    // A connection the server ended between exchanges is made afresh.
    port.SetPortOpen(false);
    server.Hangup();
    auto reopened = OpenAgainst(port, server, kServerGreeting);
    reopened.get();
    EXPECT_TRUE(port.PortOpen());
    const std::string opening = OpeningFor(Bytes(kSettings4800E71));
    EXPECT_EQ(Hex(server.Receive(opening.size())), Hex(opening));
}

TEST(NetworkSerialPort, LostConnectionDuringAnExchangeRaisesNamingTheServer) {
    Server server;
    NetworkSerialPort port(server.Address());
    OpenAgainst(port, server, kServerGreeting).get();
    server.Hangup();
    std::string why = RaisedDescription(err::PortIo, [&] { port.WaitForInput(2000); });
    EXPECT_NE(why.find(server.Address()), std::string::npos) << why;
    EXPECT_FALSE(port.PortOpen());
    EXPECT_FALSE(port.Connected());
}

TEST(NetworkSerialPort, RefusalsRaiseNamingTheServer) {
    // A port bound but not listening refuses connections.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    {
        NetworkSerialPort port(refused);
        std::string why = RaisedDescription(err::PortUnavailable, [&] { port.SetPortOpen(true); });
        EXPECT_NE(why.find(refused), std::string::npos) << why;
        EXPECT_NE(why.find("refused"), std::string::npos) << why;
        EXPECT_FALSE(port.PortOpen());
    }
    close(s);

    // A Telnet server without Com Port Control.
    Server server;
    NetworkSerialPort port(server.Address());
    auto opened = OpenAgainst(port, server, "FF FE 2C");
    std::string why = RaisedDescription(err::PortUnavailable, [&] { opened.get(); });
    EXPECT_NE(why.find(server.Address()), std::string::npos) << why;
    EXPECT_NE(why.find("Com Port Control"), std::string::npos) << why;
    EXPECT_FALSE(port.Connected());

    NetworkSerialPort malformed("rfc2217://nowhere");
    why = RaisedDescription(err::PortUnavailable, [&] { malformed.SetPortOpen(true); });
    EXPECT_NE(why.find("rfc2217://nowhere"), std::string::npos) << why;
}

TEST(NetworkSerialPort, RawTcpCarriesTheBytesAlone) {
    Server server;
    NetworkSerialPort port(server.Address("tcp"));
    port.SetSettings("4800,E,7,1");
    port.SetPortOpen(true);
    ASSERT_TRUE(server.Accept());
    port.SetSettings("9600,N,8,1");
    port.Output(Bytes("FF 0D 00 05"));
    EXPECT_EQ(Hex(server.Receive(4)), Hex(Bytes("FF 0D 00 05")));
    server.Send(Bytes("FF FA 2C 6A 04 FF F0"));
    std::string got;
    for (int i = 0; i < 10 && got.size() < 7; ++i) {
        port.WaitForInput(1000);
        got += port.Input();
    }
    EXPECT_EQ(Hex(got), Hex(Bytes("FF FA 2C 6A 04 FF F0")));
    EXPECT_EQ(port.CommEvent(), 0);
}

// An idle connection is let go without waiting for the next exchange, so a
// one-client device server can serve another program; an open port is
// never idle, however long the exchange.
TEST(NetworkSerialPort, IdleConnectionIsClosedWithoutAnotherExchange) {
    Server server;
    NetworkSerialPort port(server.Address("tcp"));
    port.SetIdleCloseMs(300);
    port.SetPortOpen(true);
    ASSERT_TRUE(server.Accept());
    EXPECT_FALSE(server.ClientLeft(600));  // open: kept past the idle limit
    port.Output("x");
    EXPECT_EQ(server.Receive(1), "x");
    port.SetPortOpen(false);
    EXPECT_TRUE(server.ClientLeft(5000));
    EXPECT_FALSE(port.Connected());
    // The next exchange connects afresh.
    port.SetPortOpen(true);
    ASSERT_TRUE(server.Accept());
    port.Output("y");
    EXPECT_EQ(server.Receive(1), "y");
}

// A server that never stops talking, with data or with Telnet negotiation,
// overrides no deadline: every exchange ends within its time-out plus a small
// margin, and the port reads no faster than the control takes the bytes.
TEST(NetworkSerialPort, FloodingServerEndsEveryExchangeInTime) {
    const struct {
        const char* name;
        const char* scheme;
        std::string flood;
    } cases[] = {
        {"RawData", "tcp", "noise without an end "},
        {"Rfc2217Data", "rfc2217", "noise without an end "},
        // DO and WILL of options already agreed, without end.
        {"Rfc2217Negotiation", "rfc2217", Bytes("FF FD 00 FF FB 00 FF FD 2C")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        auto owned = std::make_unique<NetworkSerialPort>(server.Address(c.scheme));
        NetworkSerialPort& port = *owned;
        auto control = KeloControl::Create(nullptr, std::move(owned));
        control->SetParityMode(ParityType::None);
        // The connection is made before the flood starts.
        port.SetSettings("9600,N,8,1");
        if (std::string(c.scheme) == "tcp") {
            port.SetPortOpen(true);
            ASSERT_TRUE(server.Accept());
        } else {
            OpenAgainst(port, server, kServerGreeting).get();
        }
        port.SetPortOpen(false);
        test::Flooder flood(server.Peer(), c.flood);
        const double timeout = KeloControl::ReplyTimeoutMs(9600);
        bool timedOut = false;
        for (const char* letter : {"M", ">"}) {
            SCOPED_TRACE(letter);
            const double start = port.NowMs();
            CommandResult r = control->SendCommand(letter, "");
            const double took = port.NowMs() - start;
            EXPECT_FALSE(r.Success);
            EXPECT_TRUE(r.Code == code::TimedOut || r.Code == code::BadFrame) << r.Code;
            // After a time-out a block request first waits for the line to
            // fall quiet: one time-out more at the most.
            EXPECT_LT(took, timeout + (timedOut ? timeout : 0) + 1000);
            timedOut = r.Code == code::TimedOut;
        }
        EXPECT_GT(flood.Sent(), 0u);
        control.reset();  // closes the connection before the flood stops
    }
}

// The name decides the transport, in one place, for the control's default port.
TEST(NamedSerialPort, TheNameChoosesTheTransport) {
    auto control = KeloControl::Create();
    ASSERT_NE(dynamic_cast<NamedSerialPort*>(&control->Comm1()), nullptr);

    Server server;
    setenv("KELO_COM3", server.Address("tcp").c_str(), 1);
    NamedSerialPort port;
    int events = 0;
    port.SetOnComm([&] { ++events; });
    port.SetCommPort(3);
    EXPECT_EQ(port.DevicePath(), server.Address("tcp"));
    port.SetPortOpen(true);
    unsetenv("KELO_COM3");
    ASSERT_TRUE(server.Accept());
    EXPECT_NE(dynamic_cast<NetworkSerialPort*>(port.Inner()), nullptr);
    port.Output("ping");
    EXPECT_EQ(server.Receive(4), "ping");
    RaisedDescription(err::PortAlreadyOpen, [&] { port.SetCommPort(1); });
    port.SetPortOpen(false);

    // The same name again: the same connection.
    port.SetDevicePath(server.Address("tcp"));
    port.SetPortOpen(true);
    EXPECT_FALSE(server.Pending());
    port.SetPortOpen(false);

    // Any other name is a serial device.
    port.SetDevicePath("/nonexistent/tty");
    std::string why = RaisedDescription(err::PortUnavailable, [&] { port.SetPortOpen(true); });
    EXPECT_NE(why.find("/nonexistent/tty"), std::string::npos) << why;
    EXPECT_NE(dynamic_cast<PosixSerialPort*>(port.Inner()), nullptr);
    RaisedDescription(err::PortInvalid, [&] { port.SetCommPort(17); });

    // Line events of the port doing the work reach the named port's handler.
    Server rfc;
    port.SetDevicePath(rfc.Address());
    OpenAgainst(port, rfc, kServerGreeting).get();
    rfc.Send(Bytes("FF FA 2C 6A 04 FF F0 41"));
    port.WaitForInput(1000);
    EXPECT_EQ(port.Input(), "A");
    EXPECT_EQ(events, 1);
    EXPECT_EQ(port.CommEvent(), SerialPort::kEventParityError);
}

}  // namespace
}  // namespace kelo
