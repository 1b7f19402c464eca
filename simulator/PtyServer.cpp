#include "simulator/PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kelo::sim {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int SpeedOf(speed_t s) {
    switch (s) {
        case B50:
            return 50;
        case B75:
            return 75;
        case B110:
            return 110;
        case B134:
            return 134;
        case B150:
            return 150;
        case B200:
            return 200;
        case B300:
            return 300;
        case B600:
            return 600;
        case B1200:
            return 1200;
        case B1800:
            return 1800;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return 0;
    }
}

speed_t SpeedFor(int baud) {
    switch (baud) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        default:
            return B9600;
    }
}

}  // namespace

PtyServer::PtyServer(std::shared_ptr<Terminal> terminal, PtyServerOptions options)
    : terminal_(std::move(terminal)), options_(std::move(options)), startMs_(SteadyMs()) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) Fail("cannot open a pseudo-terminal");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("cannot unlock the pseudo-terminal");
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) Fail("cannot name the pseudo-terminal");
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) Fail("cannot open " + path_);
    // Raw until a program sets its own settings: no echo of the replies.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, SpeedFor(terminal_->Line().baud));
    cfsetospeed(&t, SpeedFor(terminal_->Line().baud));
    tcsetattr(slave_, TCSANOW, &t);

    if (!options_.link.empty()) {
        struct stat st {};
        if (lstat(options_.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw std::runtime_error(options_.link + " exists and is not a symlink");
            ::unlink(options_.link.c_str());
        }
        if (symlink(path_.c_str(), options_.link.c_str()) != 0)
            Fail("cannot link " + options_.link);
    }
    revision_ = terminal_->Revision();
}

PtyServer::~PtyServer() {
    if (!options_.link.empty()) {
        char target[512];
        ssize_t n = readlink(options_.link.c_str(), target, sizeof target - 1);
        if (n > 0 && path_ == std::string(target, static_cast<size_t>(n)))
            ::unlink(options_.link.c_str());
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

double PtyServer::NowMs() const {
    return SteadyMs() - startMs_;
}

bool PtyServer::Hears(std::string* seen) const {
    termios t{};
    if (tcgetattr(master_, &t) != 0) return false;
    const int baud = SpeedOf(cfgetospeed(&t));
    const tcflag_t c = t.c_cflag;
    // The parity as far as it can be told: a pseudo-terminal drops PARENB,
    // so "N" stands for none or even there.
    char parity;
    if (c & PARENB)
        parity = (c & CMSPAR) ? ((c & PARODD) ? 'M' : 'S') : ((c & PARODD) ? 'O' : 'E');
    else
        parity = (c & CMSPAR) ? ((c & PARODD) ? 'M' : 'S') : ((c & PARODD) ? 'O' : 'N');
    const LineSettings want = terminal_->Line();
    bool same = baud == want.baud;
    if (c & PARENB)
        same = same && parity == want.parity;
    else if (want.parity == 'N' || want.parity == 'E')
        same = same && parity == 'N';
    else
        same = same && parity == want.parity;
    if (seen) *seen = std::to_string(baud) + "," + parity;
    return same;
}

void PtyServer::Trace(const char* direction, const std::string& bytes, const std::string& note) {
    if (!options_.trace || bytes.empty()) return;
    char head[48];
    std::snprintf(head, sizeof head, "%12.3f %s ", NowMs() / 1000.0, direction);
    std::string hex, text;
    for (unsigned char b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", b);
        hex += h;
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    *options_.trace << head << hex << "|" << text << "|" << note << '\n';
    options_.trace->flush();
}

void PtyServer::ReadLine() {
    char buf[1024];
    for (;;) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) Fail("reading " + path_);
        std::string bytes(buf, static_cast<size_t>(n));
        std::string seen;
        const bool heard = Hears(&seen);
        Trace("PC->T", bytes, heard ? "" : "  not heard: line " + seen);
        if (!heard) continue;  // garbled at the terminal: no command
        const double now = NowMs();
        const double byteMs = options_.realtime ? 10000.0 / terminal_->Line().baud : 0;
        for (char b : bytes) {
            inFreeMs_ = std::max(now, inFreeMs_) + byteMs;
            in_.push_back({inFreeMs_, b});
        }
    }
}

void PtyServer::Feed(double nowMs) {
    while (!in_.empty() && in_.front().dueMs <= nowMs) {
        Timed t = in_.front();
        in_.pop_front();
        Schedule(terminal_->Receive(t.byte, t.dueMs), t.dueMs);
    }
    if (terminal_->Revision() != revision_) {
        revision_ = terminal_->Revision();
        if (options_.onChange) options_.onChange(nowMs);
    }
}

void PtyServer::Schedule(const Response& r, double atMs) {
    if (r.stopTalking) {
        while (!out_.empty() && out_.back().dueMs > atMs) out_.pop_back();
        outFreeMs_ = out_.empty() ? atMs : out_.back().dueMs;
    }
    const double byteMs = options_.realtime ? 10000.0 / r.line.baud : 0;
    double t = atMs;
    for (const ReplyPiece& p : r.pieces) {
        t = std::max(t + p.delayMs, outFreeMs_);
        for (char c : p.bytes) {
            t += byteMs;
            out_.push_back({t, c});
        }
        outFreeMs_ = t;
    }
}

void PtyServer::WriteDue(double nowMs) {
    std::string due;
    for (const Timed& t : out_) {
        if (t.dueMs > nowMs) break;
        due += t.byte;
    }
    outBlocked_ = false;
    if (due.empty()) return;
    ssize_t n = ::write(master_, due.data(), due.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            outBlocked_ = true;
            return;
        }
        Fail("writing " + path_);
    }
    Trace("T->PC", due.substr(0, static_cast<size_t>(n)));
    out_.erase(out_.begin(), out_.begin() + n);
    outBlocked_ = static_cast<size_t>(n) < due.size();
}

void PtyServer::Run(int stopFd) {
    for (;;) {
        double now = NowMs();
        Feed(now);
        WriteDue(now);
        double next = std::numeric_limits<double>::infinity();
        if (!in_.empty()) next = in_.front().dueMs;
        if (!out_.empty() && !outBlocked_) next = std::min(next, out_.front().dueMs);
        int timeout = -1;
        if (next != std::numeric_limits<double>::infinity())
            timeout = static_cast<int>(std::ceil(std::max(0.0, next - NowMs())));
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (outBlocked_ ? POLLOUT : 0)), 0},
                         {stopFd, POLLIN, 0}};
        int n = poll(fds, 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("waiting for the line");
        }
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) ReadLine();
    }
}

}  // namespace kelo::sim
