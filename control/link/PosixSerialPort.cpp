#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/KeloError.h"
#include "common/internal/MonotonicClock.h"
#include "link/internal/LineErrorJudge.h"
#include "link/internal/ParmrkDecoder.h"

namespace kelo {

namespace {

constexpr int16_t kMaxPort = 16;
// Output that makes no progress for this long means the line is stuck.
constexpr double kStallMs = 5000.0;
// Longest a close waits for queued output before discarding it.
constexpr double kCloseDrainCapMs = 2000.0;
// Longest single wait while watching the output queue empty.
constexpr double kDrainSliceMs = 50.0;
constexpr size_t kReadChunk = 4096;
// Most one look at the line reads, and most it keeps unread by the control. A
// device that never stops sending is then read no faster than the control
// takes the bytes, and the rest waits in the driver, which drops it when full.
constexpr int kChunksPerPump = 4;
constexpr size_t kMaxReceived = 64 * 1024;

// Unix98 pseudo-terminal slaves (136-143) and the old BSD ones (3).
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

speed_t SpeedFor(int baud) {
    static constexpr struct {
        int baud;
        speed_t speed;
    } kSpeeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                   {150, B150},      {200, B200},     {300, B300},     {600, B600},
                   {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                   {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                   {115200, B115200}};
    for (const auto& entry : kSpeeds)
        if (entry.baud == baud) return entry.speed;
    return B0;
}

tcflag_t SizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t ParityFlags(char parity) {
    switch (parity) {
        case 'E':
            return PARENB;
        case 'O':
            return PARENB | PARODD;
        case 'M':
            return PARENB | CMSPAR | PARODD;
        case 'S':
            return PARENB | CMSPAR;
        default:
            return 0;
    }
}

// Time one character takes on the line, start and stop bits included.
double CharTimeMs(const LineSettings& s) {
    int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
    return 1000.0 * bits / s.baud;
}

// A wait in whole milliseconds, never shorter than asked.
int WholeMs(double ms) {
    if (!(ms > 0)) return 0;
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::ceil(ms));
}

std::string OpenFailureReason(int error) {
    switch (error) {
        case ENOENT:
            return "no such device";
        case ENXIO:
        case ENODEV:
        case EIO:
            return "the device is not present (" + std::string(std::strerror(error)) + ")";
        case EACCES:
        case EPERM:
            return "permission denied; the user may need to be in the dialout group";
        default:
            return std::strerror(error);
    }
}

// The driver's receive error counts, where it keeps them (real serial
// ports; not pseudo-terminals, nor some USB adapters).
std::optional<detail::LineErrorCounts> DriverErrorCounts(int fd) {
    serial_icounter_struct c{};
    if (ioctl(fd, TIOCGICOUNT, &c) != 0) return std::nullopt;
    return detail::LineErrorCounts{c.parity, c.frame, c.brk};
}

}  // namespace

struct PosixSerialPort::Impl {
    detail::ParmrkDecoder decoder;
    detail::LineErrorJudge judge;
    std::string received;  // decoded bytes not yet taken
    std::string openPath;  // the device the descriptor belongs to
    bool pty = false;
    bool pumping = false;
};

PosixSerialPort::PosixSerialPort() : impl_(std::make_unique<Impl>()) {}

PosixSerialPort::~PosixSerialPort() {
    Close(true);
}

void PosixSerialPort::SetCommPort(int16_t port) {
    if (port < 1 || port > kMaxPort)
        Raise(err::PortInvalid, "Invalid port number " + std::to_string(port));
    if (PortOpen()) Raise(err::PortAlreadyOpen, "Port already open: " + impl_->openPath);
    port_ = port;
}

void PosixSerialPort::SetDevicePath(const std::string& path) {
    if (PortOpen()) Raise(err::PortAlreadyOpen, "Port already open: " + impl_->openPath);
    pathOverride_ = path;
}

std::string PosixSerialPort::DevicePathForPort(int16_t port) {
    if (port < 1 || port > kMaxPort)
        Raise(err::PortInvalid, "Invalid port number " + std::to_string(port));
    std::string variable = "KELO_COM" + std::to_string(port);
    if (const char* path = std::getenv(variable.c_str()); path && *path) return path;
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::string PosixSerialPort::DevicePath() const {
    return pathOverride_.empty() ? DevicePathForPort(port_) : pathOverride_;
}

void PosixSerialPort::SetSettings(const std::string& text) {
    LineSettings wanted = ParseLineSettingsOrRaise(text);
    if (!PortOpen() || wanted == settings_) {
        // Every exchange gives the settings again; an open line that already
        // has them is left alone.
        settings_ = wanted;
        return;
    }
    LineSettings previous = settings_;
    settings_ = wanted;
    try {
        ApplySettings();
    } catch (const KeloError&) {
        // Leave the line as it was rather than half changed.
        settings_ = previous;
        try {
            ApplySettings();
        } catch (const KeloError&) {
        }
        throw;
    }
}

void PosixSerialPort::SetPortOpen(bool open) {
    if (open == PortOpen()) return;
    if (open)
        Open();
    else
        Close(true);
}

void PosixSerialPort::Open() {
    std::string path = DevicePath();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == EBUSY)
            Raise(err::PortAlreadyOpen, "Cannot open " + path + ": in use by another program");
        Raise(err::PortUnavailable, "Cannot open " + path + ": " + OpenFailureReason(error));
    }
    if (!isatty(fd)) {
        ::close(fd);
        Raise(err::PortUnavailable, "Cannot open " + path + ": not a serial device");
    }
    // TIOCEXCL keeps other programs out but does not stop a privileged one;
    // the lock also covers that and a second port object in this process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            Raise(err::PortAlreadyOpen, "Cannot open " + path + ": in use by another program");
        Raise(err::PortUnavailable, "Cannot lock " + path + ": " + std::strerror(error));
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        int error = errno;
        ::close(fd);
        Raise(err::PortUnavailable,
              "Cannot open " + path + " exclusively: " + std::strerror(error));
    }

    fd_ = fd;
    impl_->openPath = path;
    impl_->pty = IsPseudoTerminal(fd);
    impl_->received.clear();
    impl_->decoder.Reset();
    impl_->judge.Reset(DriverErrorCounts(fd_));
    try {
        ApplySettings();
    } catch (const KeloError&) {
        Close(false);
        throw;
    }
    // Whatever the line carried before this open belongs to no exchange. (On a
    // pseudo-terminal an output flush would drop what the far end has not read yet.)
    tcflush(fd_, impl_->pty ? TCIFLUSH : TCIOFLUSH);
}

void PosixSerialPort::Close(bool drainFirst) noexcept {
    if (fd_ < 0) return;
    if (drainFirst) {
        // Give queued output the time it needs on the line, within a cap; a
        // close must not hang on a stuck line.
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
            double limit = std::min(queued * CharTimeMs(settings_) + 100.0, kCloseDrainCapMs);
            double end = NowMs() + limit;
            while (queued > 0 && NowMs() < end) {
                poll(nullptr, 0, WholeMs(std::min(end - NowMs(), kDrainSliceMs)));
                if (ioctl(fd_, TIOCOUTQ, &queued) != 0) break;
            }
        }
    }
    // A pseudo-terminal counts no output queue, and flushing its output drops what
    // the far end has not read yet (the last EOT of a table write): flush input only.
    tcflush(fd_, impl_->pty ? TCIFLUSH : TCIOFLUSH);
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also drops the lock
    fd_ = -1;
    impl_->received.clear();
    impl_->decoder.Reset();
    impl_->pty = false;
}

void PosixSerialPort::LoseDevice(const std::string& what, int error) {
    std::string text = impl_->openPath + ": " + what;
    if (error != 0) text += ": " + std::string(std::strerror(error));
    Close(false);
    Raise(err::PortIo, text);
}

void PosixSerialPort::ApplySettings() {
    const std::string& path = impl_->openPath;
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        Raise(err::PortSettingsFailed,
              path + ": cannot read the line settings: " + std::strerror(errno));
    speed_t speed = SpeedFor(settings_.baud);
    tcflag_t size = SizeFlag(settings_.dataBits);
    tcflag_t parity = ParityFlags(settings_.parity);
    tcflag_t stop = settings_.stopBits == 2 ? CSTOPB : 0;

    cfmakeraw(&t);
    // Receive errors arrive in-band (FF 00 x), real 0xFF bytes doubled; no
    // break signal, no flow control, nothing stripped or translated.
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | IMAXBEL);
    t.c_iflag |= INPCK | PARMRK;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= size | parity | stop | CLOCAL | CREAD;
    // Reads never block (the descriptor is non-blocking); with VMIN 1 an empty
    // line reads as EAGAIN and a read of 0 bytes means the device hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // On a pseudo-terminal the C library reports EINVAL for the parity it drops; the
    // read-back below judges what the line took.
    if (tcsetattr(fd_, TCSANOW, &t) != 0 && !(impl_->pty && errno == EINVAL))
        Raise(err::PortSettingsFailed,
              path + ": cannot apply " + settings_.ToText() + ": " + std::strerror(errno));

    // tcsetattr reports success when any part of the change applied: check
    // that the line took every part that matters.
    termios r{};
    if (tcgetattr(fd_, &r) != 0)
        Raise(err::PortSettingsFailed,
              path + ": cannot read the line settings back: " + std::strerror(errno));
    std::string refused;
    auto refuse = [&refused](const char* what) {
        refused += refused.empty() ? what : std::string(", ") + what;
    };
    if (cfgetospeed(&r) != speed || cfgetispeed(&r) != speed) refuse("speed");
    // A pseudo-terminal always reports 8 data bits without parity; that says
    // nothing about the data, which never crosses a real line.
    bool ptyLoosened = impl_->pty && (r.c_cflag & CSIZE) == CS8 && !(r.c_cflag & PARENB);
    if (!ptyLoosened) {
        if ((r.c_cflag & CSIZE) != size) refuse("data bits");
        tcflag_t gotParity = r.c_cflag & (PARENB | PARODD | CMSPAR);
        if (!(gotParity & PARENB)) gotParity = 0;
        if (gotParity != parity) refuse("parity");
    }
    if ((r.c_cflag & CSTOPB) != stop) refuse("stop bits");
    if ((r.c_cflag & CRTSCTS) || (r.c_iflag & (IXON | IXOFF))) refuse("no flow control");
    if ((r.c_iflag & (INPCK | PARMRK | ISTRIP | IGNPAR)) != (INPCK | PARMRK))
        refuse("error marking");
    if (r.c_lflag & (ICANON | ECHO | ISIG)) refuse("raw mode");
    if (!refused.empty())
        Raise(err::PortSettingsFailed,
              path + ": the line did not take " + settings_.ToText() + " (" + refused + ")");

    impl_->decoder.SetDataBits(settings_.dataBits);
}

void PosixSerialPort::Pump() {
    if (fd_ < 0 || impl_->pumping) return;
    impl_->pumping = true;
    int marked = 0;
    char buffer[kReadChunk];
    for (int chunks = 0; chunks < kChunksPerPump && impl_->received.size() < kMaxReceived;
         ++chunks) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            marked += impl_->decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)),
                                          impl_->received);
            // A read that did not fill the buffer took all the driver had:
            // another would only come back empty.
            if (static_cast<size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        impl_->pumping = false;
        if (n == 0) LoseDevice("the device hung up");
        LoseDevice("read failed", errno);
    }
    impl_->pumping = false;
    if (marked > 0 && impl_->judge.ParityAmong(marked, DriverErrorCounts(fd_))) {
        commEvent_ = kEventParityError;
        NotifyComm();
    }
}

void PosixSerialPort::Output(const std::string& bytes) {
    if (fd_ < 0) Raise(err::PortIo, DevicePath() + ": the port is not open");
    size_t done = 0;
    double lastProgress = NowMs();
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastProgress = NowMs();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) LoseDevice("write failed", errno);
        // The driver's buffer is full: wait for room.
        double rest = lastProgress + kStallMs - NowMs();
        if (rest <= 0) LoseDevice("output stalled");
        pollfd p{fd_, POLLOUT, 0};
        int r = poll(&p, 1, WholeMs(rest));
        if (r < 0 && errno != EINTR) LoseDevice("waiting to write failed", errno);
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) LoseDevice("the device hung up");
    }
}

int32_t PosixSerialPort::OutBufferCount() {
    if (fd_ < 0) return 0;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) LoseDevice("cannot read the output count", errno);
    return queued;
}

// Counting reads the driver only when the port holds nothing: bytes it holds
// are waiting already, so looking does not cost a read for every call.
int32_t PosixSerialPort::InBufferCount() {
    if (impl_->received.empty()) Pump();
    return static_cast<int32_t>(
        std::min<size_t>(impl_->received.size(), static_cast<size_t>(INT32_MAX)));
}

// Taking reads the driver first all the same: a caller that drops whatever
// is waiting (a late answer before a new command) must get all of it, not
// just what an earlier count happened to read.
std::string PosixSerialPort::Input() {
    Pump();
    std::string taken;
    taken.swap(impl_->received);
    return taken;
}

double PosixSerialPort::NowMs() {
    return detail::MonotonicMs();
}

void PosixSerialPort::WaitForInput(double timeoutMs) {
    double deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0.0);
    if (fd_ < 0) {
        // Nothing can arrive on a closed port: the wait is only time.
        for (double rest = deadline - NowMs(); rest > 0; rest = deadline - NowMs())
            poll(nullptr, 0, WholeMs(rest));
        return;
    }
    // The port holds nothing: the driver is read only once poll says it has
    // something (or hung up), never on the chance. A wait of 0 polls once.
    while (impl_->received.empty()) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, WholeMs(deadline - NowMs()));
        if (r < 0) {
            if (errno == EINTR) continue;
            LoseDevice("waiting for input failed", errno);
        }
        if (r > 0) {
            if (p.revents & POLLNVAL) LoseDevice("the device is no longer open");
            // Take what is there first: a device that hangs up may leave bytes.
            Pump();
            if (impl_->received.empty() && (p.revents & (POLLERR | POLLHUP)))
                LoseDevice("the device hung up");
        }
        if (NowMs() >= deadline) return;
    }
}

void PosixSerialPort::WaitForMoreInput(double timeoutMs, double gatherMs) {
    if (fd_ < 0 || !impl_->received.empty() || !(gatherMs > 0)) {
        WaitForInput(timeoutMs);
        return;
    }
    const double deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0.0);
    // The rest follows at the line's speed. Pausing before looking lets it
    // pile up in the driver, to be taken in one read, rather than waking for
    // every byte; only a line that fell silent meanwhile is then waited for.
    detail::PauseMs(std::min(gatherMs, deadline - NowMs()));
    Pump();
    if (impl_->received.empty()) WaitForInput(deadline - NowMs());
}

void PosixSerialPort::WaitForDrain() {
    if (fd_ < 0) return;
    if (!WaitOutputEmpty(kStallMs)) LoseDevice("output stalled");
    // The queue is empty; on a real line tcdrain now only waits for the last
    // character to leave the transmitter. A pseudo-terminal has none.
    if (!impl_->pty) {
        while (tcdrain(fd_) != 0) {
            if (errno != EINTR) LoseDevice("waiting for output failed", errno);
        }
    }
}

bool PosixSerialPort::WaitOutputEmpty(double stallMs) {
    int queued = OutBufferCount();
    int lowest = queued;
    double lastProgress = NowMs();
    while (queued > 0) {
        double stalledFor = NowMs() - lastProgress;
        if (stalledFor >= stallMs) return false;
        double slice = std::clamp(queued * CharTimeMs(settings_), 1.0, kDrainSliceMs);
        poll(nullptr, 0, WholeMs(std::min(slice, stallMs - stalledFor)));
        queued = OutBufferCount();
        if (queued < lowest) {
            lowest = queued;
            lastProgress = NowMs();
        }
    }
    return true;
}

}  // namespace kelo
