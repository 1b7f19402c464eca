#include "link/LineLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/KeloError.h"
#include "common/internal/MonotonicClock.h"
#include "link/NetworkSerialPort.h"

namespace kelo {

namespace {

// How often a program kept out looks again whether the line is free.
constexpr int kRetryMs = 50;

// Empty when `path` is a folder this process can make files in; else why not.
std::string WhyNotWritable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    if (access(path.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return "";
}

// The folder every program on the machine keeps the lines' locks in:
// $KELO_LOCK_DIR when set, else /run/lock (or /var/lock). Never one of this
// process's own, such as the private /tmp of a service's sandbox: a lock
// that other programs cannot see keeps nobody out, so without a writable
// lock folder the line is not used at all.
std::string LockFolder(const std::string& lineName) {
    const char* chosen = std::getenv("KELO_LOCK_DIR");
    if (chosen && *chosen) {
        const std::string why = WhyNotWritable(chosen);
        if (why.empty()) return chosen;
        Raise(err::PortUnavailable, "Cannot use " + lineName + ": its lock folder KELO_LOCK_DIR=" +
                                        chosen + " cannot be written: " + why);
    }
    std::string why;
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        const std::string whyNot = WhyNotWritable(folder);
        if (whyNot.empty()) return folder;
        if (why.empty()) why = std::string(folder) + ": " + whyNot;
    }
    Raise(err::PortUnavailable,
          "Cannot use " + lineName + ": no lock folder to hold the line in (" + why +
              "); set KELO_LOCK_DIR to a folder that every program using the line can write");
}

// Letters, digits, '.', '-' stay; anything else becomes '_'.
std::string SafeName(const std::string& text) {
    std::string safe;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        safe += std::isalnum(u) || c == '.' || c == '-' ? static_cast<char>(std::tolower(u)) : '_';
    }
    return safe;
}

std::string LineKey(const std::string& lineName) {
    if (auto server = NetworkSerialPort::ParseAddress(lineName))
        return "net_" + SafeName(server->host) + "_" + server->port;
    std::string path = lineName;
    if (char* real = realpath(lineName.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    if (path.rfind("/dev/", 0) == 0) path.erase(0, 5);
    // Device names keep their letter case: ttyS0 and ttys0 are two devices.
    std::string safe;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        safe += std::isalnum(u) || c == '.' || c == '-' ? c : '_';
    }
    return safe;
}

// "PROGRAM (pid N)" from the holder's note, or a plain description. The
// note may be any user's text: what is not printable ASCII is shown as '?',
// so that no escape sequence reaches the terminal that shows the message.
std::string Holder(int fd) {
    char note[256] = {};
    ssize_t n = pread(fd, note, sizeof note - 1, 0);
    std::string text(note, n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    for (char& c : text)
        if (c < 0x20 || c > 0x7e) c = '?';
    const size_t space = text.find(' ');
    if (space == std::string::npos) return "another program";
    return text.substr(space + 1) + " (pid " + text.substr(0, space) + ")";
}

}  // namespace

std::string LineLock::PathFor(const std::string& lineName) {
    return LockFolder(lineName) + "/kelo-" + LineKey(lineName) + ".lock";
}

std::string LineLock::KeyFor(const std::string& lineName) {
    return LineKey(lineName);
}

std::unique_ptr<LineLock> LineLock::Take(const std::string& lineName, double waitMs) {
    const std::string path = PathFor(lineName);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        Raise(err::PortUnavailable, "Cannot use " + lineName + ": cannot open its lock file " +
                                        path + ": " + std::strerror(errno));
    // Every user of the line must be able to take the lock, whoever made the file.
    fchmod(fd, 0666);

    const double deadline = detail::MonotonicMs() + std::max(waitMs, 0.0);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            Raise(err::PortUnavailable,
                  "Cannot use " + lineName + ": cannot lock " + path + ": " + std::strerror(error));
        }
        const double rest = deadline - detail::MonotonicMs();
        if (rest <= 0) {
            std::string holder = Holder(fd);
            ::close(fd);
            Raise(err::PortAlreadyOpen, "Cannot use " + lineName + ": busy: in use by " + holder);
        }
        poll(nullptr, 0, static_cast<int>(std::min<double>(rest, kRetryMs)) + 1);
    }

    const std::string note = std::to_string(getpid()) + " " + program_invocation_short_name + "\n";
    if (ftruncate(fd, 0) == 0 && pwrite(fd, note.data(), note.size(), 0) < 0) {
        // A read-only lock file still locks; only the holder's name is lost.
    }
    return std::unique_ptr<LineLock>(new LineLock(fd));
}

LineLock::~LineLock() {
    // The note stays: the next holder writes its own. Closing lets go.
    ::close(fd_);
}

}  // namespace kelo
