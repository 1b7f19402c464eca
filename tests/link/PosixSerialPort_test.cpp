// The POSIX port over a pseudo-terminal: the test plays the far end of the
// line on the master side. A pseudo-terminal is a real device, so the waits
// here are short real time-outs.

#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ErrorChecks.h"
#include "Flooder.h"
#include "common/KeloError.h"
#include "link/Frame.h"
#include "link/KeloControl.h"

namespace kelo {
namespace {

using test::RaisedDescription;

std::string AllByteValues() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

// A pseudo-terminal pair: the port opens the slave, the test drives the master.
struct Pty {
    int master = -1;
    int peek = -1;  // a slave descriptor of the test's own
    std::string slavePath;

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        char name[128];
        if (ptsname_r(master, name, sizeof name) != 0) return;
        slavePath = name;
        // Opened before the port, so its exclusive open does not shut it out.
        // It keeps the slave alive between the port's opens and shows what the
        // line was set to.
        peek = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~Pty() {
        if (peek >= 0) ::close(peek);
        CloseMaster();
    }
    void CloseMaster() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    bool Ok() const { return master >= 0 && peek >= 0; }

    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the port wrote: `count` bytes, or what came within `timeoutMs`.
    std::string Receive(size_t count, int timeoutMs = 2000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        while (got.size() < count) {
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (rest.count() <= 0) break;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(rest.count())) <= 0) break;
            ssize_t n = ::read(master, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    termios Line() const {
        termios t{};
        tcgetattr(peek, &t);
        return t;
    }
    speed_t Speed() const {
        termios t = Line();
        return cfgetospeed(&t);
    }
};

class PtyPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal";
        port_.SetDevicePath(pty_.slavePath);
        port_.SetOnComm([this] { ++notifications_; });
    }

    // Collects `count` bytes from the port, or what came within `timeoutMs`.
    std::string Collect(PosixSerialPort& port, size_t count, double timeoutMs = 2000) {
        std::string got;
        double end = port.NowMs() + timeoutMs;
        while (got.size() < count && port.NowMs() < end) {
            port.WaitForInput(end - port.NowMs());
            got += port.Input();
        }
        return got;
    }

    Pty pty_;
    PosixSerialPort port_;
    int notifications_ = 0;
};

TEST_F(PtyPortTest, EveryByteValuePassesBothWaysUnchanged) {
    port_.SetSettings("9600,N,8,1");
    port_.SetPortOpen(true);
    const std::string all = AllByteValues();

    pty_.Send(all + all);
    EXPECT_EQ(Collect(port_, 512), all + all);
    EXPECT_EQ(port_.InBufferCount(), 0);

    port_.Output(all);
    port_.WaitForDrain();
    EXPECT_EQ(port_.OutBufferCount(), 0);
    EXPECT_EQ(pty_.Receive(256), all);
    EXPECT_EQ(notifications_, 0);
}

TEST_F(PtyPortTest, LongOutputIsWrittenWholeWhenTheDriverBufferFills) {
    port_.SetPortOpen(true);
    std::string big;
    for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    std::string seen;
    std::thread reader([&] { seen = pty_.Receive(big.size(), 10000); });
    port_.Output(big);
    reader.join();
    EXPECT_EQ(seen.size(), big.size());
    EXPECT_TRUE(seen == big);
}

struct SettingsCase {
    const char* text;
    speed_t speed;
    tcflag_t parityBits;  // PARODD and CMSPAR; a pseudo-terminal keeps these
    tcflag_t stopBits;
};

TEST_F(PtyPortTest, SettingsReachTheLineWhenSetBeforeOpenAndWhileOpen) {
    const SettingsCase cases[] = {
        {"9600,N,8,1", B9600, 0, 0},
        {"4800,E,7,1", B4800, 0, 0},
        {"1200,M,7,1", B1200, PARODD | CMSPAR, 0},
        {"300,O,7,1", B300, PARODD, 0},
        {"2400,S,7,1", B2400, CMSPAR, 0},
        {"19200,N,8,2", B19200, 0, CSTOPB},
    };
    auto check = [&](const SettingsCase& c) {
        SCOPED_TRACE(c.text);
        termios t = pty_.Line();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ(t.c_cflag & CSTOPB, c.stopBits);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_cflag & CRTSCTS, tcflag_t(0));
        EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), tcflag_t(INPCK | PARMRK));
        EXPECT_EQ(t.c_iflag & (IGNPAR | ISTRIP | IGNBRK | BRKINT | IXON | IXOFF), tcflag_t(0));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        EXPECT_EQ(port_.Settings(), c.text);
    };
    // Set while closed: the line is untouched until the open.
    port_.SetSettings(cases[1].text);
    EXPECT_NE(pty_.Speed(), B4800);
    port_.SetPortOpen(true);
    check(cases[1]);
    // Set while open: applied at once.
    for (const auto& c : cases) {
        port_.SetSettings(c.text);
        check(c);
    }
}

TEST_F(PtyPortTest, SevenBitLineDeliversSevenBitBytes) {
    port_.SetSettings("4800,E,7,1");
    port_.SetPortOpen(true);
    pty_.Send("\xC1\x82\x03");
    EXPECT_EQ(Collect(port_, 3), "\x41\x02\x03");
}

TEST_F(PtyPortTest, RefusedSettingsRaiseAndChangeNothing) {
    port_.SetSettings("9600,N,8,1");
    for (bool open : {false, true}) {
        port_.SetPortOpen(open);
        for (const char* text : {"100,N,8,1", "9600,X,8,1", "9600,N,9,1", "9600,N,8,3", "",
                                 "9600,N,8", "fast,N,8,1"}) {
            SCOPED_TRACE(text);
            RaisedDescription(err::InvalidPropertyValue, [&] { port_.SetSettings(text); });
            EXPECT_EQ(port_.Settings(), "9600,N,8,1");
        }
    }
    EXPECT_EQ(pty_.Speed(), B9600);
}

TEST_F(PtyPortTest, CloseAndReopen) {
    port_.SetPortOpen(true);
    pty_.Send("A");
    EXPECT_EQ(Collect(port_, 1), "A");
    port_.SetPortOpen(false);
    EXPECT_FALSE(port_.PortOpen());
    port_.SetPortOpen(false);  // closing a closed port is harmless
    EXPECT_EQ(RaisedDescription(err::PortIo, [&] { port_.Output("x"); }).find(pty_.slavePath), 0u);

    port_.SetPortOpen(true);
    EXPECT_TRUE(port_.PortOpen());
    port_.Output("B");
    EXPECT_EQ(pty_.Receive(1), "B");
    pty_.Send("C");
    EXPECT_EQ(Collect(port_, 1), "C");
}

TEST_F(PtyPortTest, SecondOpenOfTheSameDeviceIsRefused) {
    port_.SetPortOpen(true);
    PosixSerialPort other;
    other.SetDevicePath(pty_.slavePath);
    std::string why = RaisedDescription(err::PortAlreadyOpen, [&] { other.SetPortOpen(true); });
    EXPECT_NE(why.find(pty_.slavePath), std::string::npos) << why;
    EXPECT_FALSE(other.PortOpen());

    port_.SetPortOpen(false);
    other.SetPortOpen(true);
    EXPECT_TRUE(other.PortOpen());
}

TEST_F(PtyPortTest, PortNumberAndPathCannotChangeWhileOpen) {
    port_.SetPortOpen(true);
    RaisedDescription(err::PortAlreadyOpen, [&] { port_.SetCommPort(2); });
    RaisedDescription(err::PortAlreadyOpen, [&] { port_.SetDevicePath("/dev/null"); });
    EXPECT_EQ(port_.CommPort(), PosixSerialPort::kDefaultPort);
    EXPECT_EQ(port_.DevicePath(), pty_.slavePath);
}

TEST_F(PtyPortTest, WaitForInputEndsOnTimeOutOrOnArrival) {
    port_.SetPortOpen(true);

    // Nothing arrives: the full time-out passes, and no more than that.
    double start = port_.NowMs();
    port_.WaitForInput(50);
    double waited = port_.NowMs() - start;
    EXPECT_GE(waited, 50.0);
    EXPECT_LT(waited, 1500.0);
    EXPECT_EQ(port_.InBufferCount(), 0);

    // A fraction of a millisecond still waits, rounded up.
    start = port_.NowMs();
    port_.WaitForInput(0.2);
    EXPECT_GE(port_.NowMs() - start, 0.2);

    // Bytes arriving during the wait end it.
    std::thread far([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty_.Send("Z");
    });
    start = port_.NowMs();
    port_.WaitForInput(5000);
    waited = port_.NowMs() - start;
    far.join();
    EXPECT_LT(waited, 2000.0);
    EXPECT_EQ(port_.InBufferCount(), 1);

    // Bytes already received and not taken: no wait at all.
    start = port_.NowMs();
    port_.WaitForInput(5000);
    EXPECT_LT(port_.NowMs() - start, 1000.0);
    EXPECT_EQ(port_.Input(), "Z");
}

// Taking input takes all of it: what an earlier count read into the port and
// what has reached the driver since. Dropping a late answer before a new
// command relies on this; a rest left in the driver would be taken for the
// new command's answer.
TEST_F(PtyPortTest, InputTakesWhatACountReadAndWhatCameSince) {
    port_.SetPortOpen(true);
    pty_.Send("AB");
    port_.WaitForInput(2000);
    ASSERT_EQ(port_.InBufferCount(), 2);
    pty_.Send("CD");
    // Until the driver has the rest (seen on the test's own descriptor).
    pollfd p{pty_.peek, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(port_.Input(), "ABCD");
}

// A chattering device: every exchange ends within its time-out plus a small
// margin, as a bad frame or a time-out, however fast the bytes come.
TEST(PtyFlood, ExchangesEndInTimeWhenTheDeviceNeverStopsSending) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    auto port = std::make_unique<PosixSerialPort>();
    port->SetDevicePath(pty.slavePath);
    auto control = KeloControl::Create(nullptr, std::move(port));
    control->SetParityMode(ParityType::None);
    test::Flooder flood(pty.master, "noise without an end ");
    for (const char* letter : {"M", ">"}) {
        SCOPED_TRACE(letter);
        const double start = control->Comm1().NowMs();
        CommandResult r = control->SendCommand(letter, "");
        const double took = control->Comm1().NowMs() - start;
        EXPECT_FALSE(r.Success);
        EXPECT_TRUE(r.Code == code::TimedOut || r.Code == code::BadFrame) << r.Code;
        EXPECT_LT(took, KeloControl::ReplyTimeoutMs(9600) + 1000);
    }
    EXPECT_GT(flood.Sent(), 0u);
}

// A port that counts the pieces its caller takes: one for each time the
// wait came back with bytes.
class PieceCountingPort : public PosixSerialPort {
  public:
    std::string Input() override {
        std::string piece = PosixSerialPort::Input();
        if (!piece.empty()) ++pieces;
        return piece;
    }
    int pieces = 0;
};

// A far end that answers each request with a frame at the line's speed, a
// byte a millisecond as at 9600 baud; a late thread catches up rather than
// stretching the answer.
void AnswerAtLineSpeed(Pty& pty, const std::string& request, const std::string& frame) {
    if (pty.Receive(request.size()) != request) return;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frame.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1042 * i));
        pty.Send(frame.substr(i, 1));
    }
}

std::string Text(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('0' + i % 43);
    return text;
}

// Answers that come a byte at a time are collected whole, several bytes a
// wake-up rather than one; a block as long as the one before it in fewer
// pieces still, and a shorter one (the last of a download) whole all the
// same.
TEST(PtyTrickle, AnswersAtLineSpeedAreCollectedWholeInFewPieces) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    auto port = std::make_unique<PieceCountingPort>();
    port->SetDevicePath(pty.slavePath);
    PieceCountingPort& counting = *port;
    auto control = KeloControl::Create(nullptr, std::move(port));
    control->SetBaudRate(9600);
    control->SetParityMode(ParityType::None);

    struct Case {
        const char* letter;
        std::string request;
        size_t length;
        size_t fewestBytesAPiece;
    };
    const Case cases[] = {
        {"M", {ctl::ENQ, AddressChar(0), 'M'}, 200, 2},
        {">", {ctl::ACK}, 200, 2},
        {">", {ctl::ACK}, 200, 8},  // as long as the block before
        {">", {ctl::ACK}, 60, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letter) + " " + std::to_string(c.length));
        const std::string data = Text(c.length);
        const std::string frame = EncodeFrame(data);
        counting.pieces = 0;
        std::thread terminal([&] { AnswerAtLineSpeed(pty, c.request, frame); });
        const CommandResult r = control->SendCommand(c.letter, "");
        terminal.join();
        EXPECT_TRUE(r.Success) << r.Code;
        EXPECT_EQ(r.Answer, data);
        EXPECT_LT(counting.pieces * c.fewestBytesAPiece, frame.size());
        if (c.request.size() == 3) pty.Receive(1);  // the acknowledgement of the query
    }
}

TEST_F(PtyPortTest, FarEndVanishingRaisesInsteadOfHanging) {
    struct Use {
        const char* name;
        void (*run)(PosixSerialPort&);
    };
    const Use uses[] = {
        {"WaitForInput", [](PosixSerialPort& p) { p.WaitForInput(2000); }},
        {"InBufferCount", [](PosixSerialPort& p) { p.InBufferCount(); }},
        {"Output", [](PosixSerialPort& p) { p.Output("hello"); }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        PosixSerialPort port;
        port.SetDevicePath(pty.slavePath);
        port.SetPortOpen(true);
        pty.CloseMaster();

        double start = port.NowMs();
        std::string why = RaisedDescription(err::PortIo, [&] { use.run(port); });
        EXPECT_LT(port.NowMs() - start, 1000.0);
        EXPECT_NE(why.find(pty.slavePath), std::string::npos) << why;
        // The dead device is released, so a later open starts afresh.
        EXPECT_FALSE(port.PortOpen());
    }
}

TEST(PosixSerialPortOpen, MissingOrUnsuitableDeviceRaisesNamingIt) {
    struct Case {
        const char* path;
        const char* reason;
    };
    for (const Case& c : {Case{"/dev/kelo-no-such-device", "no such device"},
                          Case{"/dev/null", "not a serial device"}}) {
        SCOPED_TRACE(c.path);
        PosixSerialPort port;
        port.SetDevicePath(c.path);
        std::string why = RaisedDescription(err::PortUnavailable, [&] { port.SetPortOpen(true); });
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_FALSE(port.PortOpen());
    }
}

TEST(PosixSerialPortNumber, OnlyOneToSixteenAreAccepted) {
    PosixSerialPort port;
    for (int16_t bad : {0, 17, -1, 32767, -32768}) {
        SCOPED_TRACE(bad);
        RaisedDescription(err::PortInvalid, [&] { port.SetCommPort(bad); });
        RaisedDescription(err::PortInvalid, [&] { PosixSerialPort::DevicePathForPort(bad); });
        EXPECT_EQ(port.CommPort(), PosixSerialPort::kDefaultPort);
    }
    port.SetCommPort(16);
    EXPECT_EQ(port.CommPort(), 16);
    port.SetCommPort(1);
    EXPECT_EQ(port.CommPort(), 1);
}

TEST(PosixSerialPortNumber, EnvironmentOverridesTheDefaultDevice) {
    unsetenv("KELO_COM3");
    EXPECT_EQ(PosixSerialPort::DevicePathForPort(1), "/dev/ttyS0");
    EXPECT_EQ(PosixSerialPort::DevicePathForPort(3), "/dev/ttyS2");
    EXPECT_EQ(PosixSerialPort::DevicePathForPort(16), "/dev/ttyS15");

    Pty pty;
    ASSERT_TRUE(pty.Ok());
    setenv("KELO_COM3", pty.slavePath.c_str(), 1);
    EXPECT_EQ(PosixSerialPort::DevicePathForPort(3), pty.slavePath);
    EXPECT_EQ(PosixSerialPort::DevicePathForPort(2), "/dev/ttyS1");  // other ports keep theirs

    PosixSerialPort port;
    port.SetCommPort(3);
    EXPECT_EQ(port.DevicePath(), pty.slavePath);
    port.SetPortOpen(true);  // opens the device the variable names
    port.Output("k");
    EXPECT_EQ(pty.Receive(1), "k");
    port.SetPortOpen(false);

    // An explicit path wins over the variable until cleared.
    port.SetDevicePath("/dev/ttyUSB7");
    EXPECT_EQ(port.DevicePath(), "/dev/ttyUSB7");
    port.SetDevicePath("");
    EXPECT_EQ(port.DevicePath(), pty.slavePath);

    unsetenv("KELO_COM3");
    EXPECT_EQ(port.DevicePath(), "/dev/ttyS2");
}

}  // namespace
}  // namespace kelo
