/*
 * Serves the shared line on a pseudo-terminal. The constructor opens the master, holds the slave
 * open in raw mode and can link a fixed path to it. Run then loops: it feeds due bytes, writes due
 * replies and polls. ReadLine checks each chunk against the settings that Seen reads back, through
 * HearsOnPty. WriteDue and Run share outBlocked_, so a full pseudo-terminal is waited on with
 * POLLOUT rather than retried at once.
 */
#include "simulator/PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kelo::sim {

namespace {

// Maps a termios speed constant to its baud; any constant not listed gives 0.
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

// Only 300 to 4800 have their own case; any other baud, 9600 included, gives B9600.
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

// Whether a terminal at `want` hears a byte sent with `seen`, which comes
// from the pseudo-terminal: there "N" stands for none or even parity.
bool HearsOnPty(const LineSettings& seen, const LineSettings& want) {
    // Data size is not compared. Suppose the terminal and the program both use even parity: the
    // pseudo-terminal shows 'N', which passes, and a terminal at none parity passes 'N' too.
    return seen.baud == want.baud &&
           (seen.parity == want.parity || (seen.parity == 'N' && want.parity == 'E'));
}

}  // namespace

PtyServer::PtyServer(std::vector<std::shared_ptr<Terminal>> terminals, ServerOptions options)
    : served_(std::move(terminals), std::move(options)) {
    // Replaces the default test, which compares parities that the pseudo-terminal cannot show.
    served_.SetHearing([](const LineSettings& seen, const Terminal& terminal) {
        return HearsOnPty(seen, terminal.Line());
    });
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) FailWithErrno("cannot open a pseudo-terminal");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0)
        FailWithErrno("cannot unlock the pseudo-terminal");
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0)
        FailWithErrno("cannot name the pseudo-terminal");
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) FailWithErrno("cannot open " + path_);
    // Raw until a program sets its own settings: no echo of the replies.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, SpeedFor(served_.Model().Line().baud));
    cfsetospeed(&t, SpeedFor(served_.Model().Line().baud));
    tcsetattr(slave_, TCSANOW, &t);

    const std::string& link = served_.Options().link;
    if (!link.empty()) {
        struct stat st {};
        // An existing symlink is replaced; anything else at that path is kept, and construction
        // fails.
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw std::runtime_error(link + " exists and is not a symlink");
            ::unlink(link.c_str());
        }
        if (symlink(path_.c_str(), link.c_str()) != 0) FailWithErrno("cannot link " + link);
    }
}

PtyServer::~PtyServer() {
    const std::string& link = served_.Options().link;
    if (!link.empty()) {
        char target[512];
        // Removes the link only while it still points at this pseudo-terminal, so a link repointed
        // elsewhere stays.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && path_ == std::string(target, static_cast<size_t>(n))) ::unlink(link.c_str());
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

LineSettings PtyServer::Seen() const {
    LineSettings seen;
    termios t{};
    if (tcgetattr(master_, &t) != 0) {
        seen.baud = 0;  // heard by none
        return seen;
    }
    // The output speed stands for the line; the input speed is not read.
    seen.baud = SpeedOf(cfgetospeed(&t));
    const tcflag_t c = t.c_cflag;
    // The parity as far as it can be told: a pseudo-terminal drops PARENB,
    // so "N" stands for none or even there.
    if (c & PARENB)
        seen.parity = (c & CMSPAR) ? ((c & PARODD) ? 'M' : 'S') : ((c & PARODD) ? 'O' : 'E');
    else
        seen.parity = (c & CMSPAR) ? ((c & PARODD) ? 'M' : 'S') : ((c & PARODD) ? 'O' : 'N');
    return seen;
}

void PtyServer::ReadLine() {
    char buf[1024];
    for (;;) {
        // Reads until the master would block, so one call takes everything the program has written
        // so far.
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) FailWithErrno("reading " + path_);
        std::string bytes(buf, static_cast<size_t>(n));
        // Settings are read once per chunk, so a change made between writes applies from the next
        // chunk, not byte by byte.
        const LineSettings seen = Seen();
        const bool heard = served_.AnyHears(seen);
        served_.Trace(
            "PC->T", bytes,
            heard ? "" : "  not heard: line " + std::to_string(seen.baud) + "," + seen.parity);
        if (!heard) continue;  // garbled at every terminal: no command
        if (size_t lost = served_.Hear(bytes, seen))
            served_.Trace("--", "", std::to_string(lost) + " bytes lost: the terminal is behind");
    }
}

void PtyServer::WriteDue(double nowMs) {
    auto& out = served_.ToComputer();
    std::string due;
    // Due bytes are copied but left queued, so only what write accepts is taken off below.
    for (const auto& [at, b] : out) {
        if (at > nowMs) break;
        due += b.byte;
    }
    outBlocked_ = false;
    if (due.empty()) return;
    ssize_t n = ::write(master_, due.data(), due.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // The pseudo-terminal is full: Run waits for POLLOUT, and the bytes stay queued for
            // the next round.
            outBlocked_ = true;
            return;
        }
        FailWithErrno("writing " + path_);
    }
    // One trace line for each run of bytes from the same terminal.
    std::string run;
    std::string sender;
    // The first n queued bytes are exactly the ones written, since the due bytes were copied from
    // the front in order.
    for (ssize_t i = 0; i < n; ++i) {
        const std::string from = served_.Sender(out.begin()->second);
        if (from != sender && !run.empty()) {
            served_.Trace("T->PC", run, sender.empty() ? "" : "  " + sender);
            run.clear();
        }
        sender = from;
        run += out.begin()->second.byte;
        out.erase(out.begin());
    }
    served_.Trace("T->PC", run, sender.empty() ? "" : "  " + sender);
    // A partial write also counts as blocked, so the rest waits for POLLOUT.
    outBlocked_ = static_cast<size_t>(n) < due.size();
}

void PtyServer::Run(int stopFd) {
    for (;;) {
        double now = served_.NowMs();
        served_.Feed(now);
        WriteDue(now);
        // While output is blocked, due replies do not shorten the timeout, which would otherwise
        // be 0 and spin; POLLOUT wakes the loop instead.
        int timeout = served_.PollTimeoutMs(!outBlocked_);
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (outBlocked_ ? POLLOUT : 0)), 0},
                         {stopFd, POLLIN, 0}};
        int n = poll(fds, 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWithErrno("waiting for the line");
        }
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) ReadLine();
    }
}

}  // namespace kelo::sim
