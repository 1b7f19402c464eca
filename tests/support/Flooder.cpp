#include "Flooder.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kelo::test {

namespace {
// How often the flooder looks at its stop flag while the other side is slow.
constexpr int kStopCheckMs = 10;
}  // namespace

Flooder::Flooder(int fd, std::string bytes)
    : fd_(fd), bytes_(std::move(bytes)), thread_([this] { Run(); }) {}

Flooder::~Flooder() {
    stop_ = true;
    thread_.join();
}

void Flooder::Run() {
    char drop[4096];
    size_t offset = 0;
    while (!stop_) {
        pollfd p{fd_, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, kStopCheckMs) <= 0) continue;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        if (p.revents & POLLIN) {
            if (::read(fd_, drop, sizeof drop) <= 0) return;
        }
        if (p.revents & POLLOUT) {
            const char* from = bytes_.data() + offset;
            const size_t count = bytes_.size() - offset;
            // A socket the other side closed must not raise SIGPIPE.
            ssize_t n = ::send(fd_, from, count, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, from, count);
            if (n <= 0) continue;
            sent_ += static_cast<size_t>(n);
            offset = (offset + static_cast<size_t>(n)) % bytes_.size();
        }
    }
}

}  // namespace kelo::test
