/*
 * Serial port over a TCP connection, either raw or through Telnet with RFC 2217 Com Port Control.
 * Opening connects, or reuses the socket kept from the last exchange; closing only marks the port
 * closed and starts an idle clock, and a watchdog thread closes the socket once it has been idle
 * longer than idleCloseMs_. Pump is the single reader: it empties the socket without blocking,
 * decodes Telnet, answers negotiations, keeps data only while the port is open, and reports parity
 * errors. Every member is guarded by impl_->mutex: the public methods lock it, and the helpers
 * Pump, SendAll, Connect, Disconnect and Queued run with it held.
 */
#include "link/NetworkSerialPort.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/KeloError.h"
#include "common/internal/MonotonicClock.h"
#include "link/internal/Rfc2217Codec.h"

namespace kelo {

namespace {

using detail::TelnetCodec;
namespace telnet = detail::telnet;
namespace rfc2217 = detail::rfc2217;

// StartsWithNoCase lower-cases only the text, so both schemes must stay written in lower case.
constexpr const char* kRfc2217Scheme = "rfc2217://";
constexpr const char* kTcpScheme = "tcp://";
// Output that makes no progress for this long means the connection is stuck.
constexpr double kStallMs = 5000.0;
// Longest single wait while watching our output leave.
constexpr double kDrainSliceMs = 5.0;
constexpr size_t kReadChunk = 4096;
// Most one look at the connection reads, and most it keeps unread by the
// control: a server that never stops sending is read no faster than the
// control takes the bytes (TCP then holds the server back), and every wait
// gets to look at its deadline between two looks.
constexpr int kChunksPerPump = 4;
// With 4096-byte chunks and four chunks per call, one Pump reads at most 16384 bytes, and it stops
// reading once 64 KiB are waiting.
constexpr size_t kMaxReceived = 64 * 1024;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Rounds up so that poll never wakes before the deadline: 0.2 ms becomes 1. Zero, negative values
// and NaN become 0, and values at or above INT_MAX are capped at INT_MAX.
int WholeMs(double ms) {
    if (!(ms > 0)) return 0;
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::ceil(ms));
}

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

struct NetworkSerialPort::Impl {
    std::optional<Address> address;
    // The codec is replaced with a fresh one on every connect, so no negotiation state survives
    // from an earlier connection.
    TelnetCodec codec{TelnetCodec::Role::Client};
    std::string received;  // data not yet taken
    // Everything above and the port's own members are shared with the
    // watchdog under this lock.
    mutable std::mutex mutex;
    std::condition_variable changed;  // the port closed, or the object ends
    bool ending = false;
    std::thread watchdog;
};

bool NetworkSerialPort::IsNetworkName(const std::string& name) {
    return StartsWithNoCase(name, kRfc2217Scheme) || StartsWithNoCase(name, kTcpScheme);
}

// Accepts "[::1]:2217" with brackets for an IPv6 host. An unbracketed host containing a second
// colon is refused. The port is rewritten without leading zeros, so "host:02217" and "host:2217"
// give the same address and the same lock key.
std::optional<NetworkSerialPort::Address> NetworkSerialPort::ParseAddress(const std::string& name) {
    Address a;
    std::string rest;
    if (StartsWithNoCase(name, kRfc2217Scheme)) {
        a.protocol = Protocol::Rfc2217;
        rest = name.substr(std::strlen(kRfc2217Scheme));
    } else if (StartsWithNoCase(name, kTcpScheme)) {
        a.protocol = Protocol::RawTcp;
        rest = name.substr(std::strlen(kTcpScheme));
    } else {
        return std::nullopt;
    }
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        a.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.find(':');
        if (colon == std::string::npos || rest.find(':', colon + 1) != std::string::npos)
            return std::nullopt;
        a.host = rest.substr(0, colon);
    }
    a.port = rest.substr(colon + 1);
    if (a.host.empty()) return std::nullopt;
    for (char c : a.host)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' ||
            c == '@')
            return std::nullopt;
    // At most five digits keep std::stoi in range; 0 and anything above 65535 are then refused.
    if (a.port.empty() || a.port.size() > 5) return std::nullopt;
    for (char c : a.port)
        if (c < '0' || c > '9') return std::nullopt;
    int number = std::stoi(a.port);
    if (number < 1 || number > 65535) return std::nullopt;
    a.port = std::to_string(number);
    return a;
}

NetworkSerialPort::NetworkSerialPort(std::string name)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
    // An unparseable name leaves the address empty; the error is raised only at open, and it names
    // the expected form.
    impl_->address = ParseAddress(name_);
}

// ending is set and the socket closed under the lock, and the notify comes after the lock is
// released, so the watchdog wakes, sees ending and returns. The join then ensures the thread no
// longer touches impl_ before impl_ is freed.
NetworkSerialPort::~NetworkSerialPort() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->ending = true;
        Disconnect();
    }
    impl_->changed.notify_all();
    if (impl_->watchdog.joinable()) impl_->watchdog.join();
}

bool NetworkSerialPort::Connected() const {
    std::lock_guard lock(impl_->mutex);
    return fd_ >= 0;
}

bool NetworkSerialPort::PortOpen() const {
    std::lock_guard lock(impl_->mutex);
    return open_;
}

void NetworkSerialPort::SetIdleCloseMs(double ms) {
    {
        std::lock_guard lock(impl_->mutex);
        idleCloseMs_ = ms;
    }
    impl_->changed.notify_all();
}

void NetworkSerialPort::StartWatchdog() {
    // The thread is started at the first open only, and the object has at most one such thread.
    if (!impl_->watchdog.joinable()) impl_->watchdog = std::thread([this] { WatchIdle(); });
}

// While there is no socket, or the port is open, the thread sleeps until notified. Otherwise it
// sleeps until closedAtMs_ + idleCloseMs_: a close at 1000 ms with an idle limit of 30000 ms drops
// the socket at 31000 ms. A reopen, a close or a new limit wakes it early, and it recomputes the
// wait.
void NetworkSerialPort::WatchIdle() {
    std::unique_lock lock(impl_->mutex);
    while (!impl_->ending) {
        if (fd_ < 0 || open_) {
            impl_->changed.wait(lock);
            continue;
        }
        const double rest = closedAtMs_ + idleCloseMs_ - NowMs();
        if (rest <= 0) {
            // Only the socket goes; the server sees the client leave.
            ::close(fd_);
            fd_ = -1;
            impl_->received.clear();
            continue;
        }
        impl_->changed.wait_for(lock, std::chrono::duration<double, std::milli>(rest));
    }
}

double NetworkSerialPort::NowMs() {
    return detail::MonotonicMs();
}

double NetworkSerialPort::ConnectTimeoutMs() const {
    // One budget covers every connection attempt and the Telnet negotiation: at 9600 baud it is
    // about 2001 ms.
    return ReplyTimeoutMs(settings_.baud);
}

void NetworkSerialPort::SetSettings(const std::string& text) {
    std::lock_guard lock(impl_->mutex);
    settings_ = ParseLineSettingsOrRaise(text);
    // A connection the server ended between exchanges is noticed here.
    Pump();
    // Pump may have disconnected, so fd_ is checked after it. Raw TCP has no way to carry
    // settings, so they reach only an RFC 2217 server, and they are sent even while the port is
    // closed if a socket is kept.
    if (fd_ >= 0 && impl_->address->protocol == Protocol::Rfc2217)
        SendAll(rfc2217::SettingsCommands(settings_));
}

void NetworkSerialPort::SetPortOpen(bool open) {
    std::unique_lock lock(impl_->mutex);
    // Opening an open port and closing a closed one do nothing.
    if (open == open_) return;
    if (!open) {
        open_ = false;
        impl_->received.clear();
        // The socket stays; only the idle clock starts.
        closedAtMs_ = NowMs();
        lock.unlock();
        impl_->changed.notify_all();  // the watchdog's idle clock starts
        return;
    }
    if (!impl_->address)
        Raise(err::PortUnavailable, "Cannot open " + name_ +
                                        ": a network serial server is named rfc2217://HOST:PORT "
                                        "or tcp://HOST:PORT");
    // Whatever the server said while the port was closed, the end of the
    // connection included, is seen now.
    Pump();
    // Past the idle limit the watchdog may not have run yet (a suspended
    // process): the connection is made afresh all the same.
    if (fd_ >= 0 && NowMs() - closedAtMs_ > idleCloseMs_) Disconnect();
    // Connect runs only when no socket remains after the checks above.
    if (fd_ < 0) Connect();
    StartWatchdog();
    // Pump keeps no data while the port is closed; the buffer is also cleared so the exchange
    // starts empty.
    impl_->received.clear();
    open_ = true;
}

void NetworkSerialPort::Connect() {
    const Address& a = *impl_->address;
    // Each address from getaddrinfo is tried in order with a non-blocking socket, all under one
    // deadline. The first address that connects is used; if none does, the error from the last
    // failure is reported.
    const double deadline = NowMs() + ConnectTimeoutMs();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV matches ParseAddress, which leaves only digits in the port; AI_ADDRCONFIG
    // keeps out address families the machine has no address for.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (int r = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &found); r != 0) {
        std::string why = r == EAI_SYSTEM ? Reason(errno) : gai_strerror(r);
        Raise(err::PortUnavailable, "Cannot connect to " + name_ + ": " + why);
    }
    // ETIMEDOUT is the error reported when the loop ends without any attempt failing with a reason
    // of its own.
    int lastError = ETIMEDOUT;
    int fd = -1;
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
        int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         ai->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        int r = ::connect(s, ai->ai_addr, ai->ai_addrlen);
        // A pending connect is settled by waiting for the socket to become writable and then
        // reading SO_ERROR. A poll that times out or fails leaves the error at ETIMEDOUT.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&p, 1, WholeMs(deadline - NowMs()));
            } while (ready < 0 && errno == EINTR);
            int error = ETIMEDOUT;
            socklen_t len = sizeof error;
            if (ready > 0) getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
            r = error == 0 ? 0 : -1;
            errno = error;
        }
        if (r == 0) {
            fd = s;
        } else {
            lastError = errno;
            ::close(s);
        }
        // Once the deadline has passed, the remaining addresses are not tried.
        if (NowMs() >= deadline) break;
    }
    freeaddrinfo(found);
    if (fd < 0)
        Raise(err::PortUnavailable, "Cannot connect to " + name_ + ": " + Reason(lastError));

    // Commands are a few bytes each and wait for their answer: send at once.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // fd_ is set before any sending because SendAll and Pump work through it.
    fd_ = fd;
    impl_->received.clear();
    if (a.protocol == Protocol::RawTcp) return;

    impl_->codec = TelnetCodec(TelnetCodec::Role::Client);
    // open_ is still false during the negotiation, so a failed send or a hang-up only disconnects;
    // the fd_ checks in this loop and after the commands turn that into an error.
    SendAll(impl_->codec.Greeting());
    // The settings mean nothing until the server has taken on Com Port Control.
    while (!impl_->codec.Answered(telnet::kComPort, true)) {
        if (fd_ < 0)
            Raise(err::PortUnavailable,
                  "Cannot open " + name_ +
                      ": the server hung up at once (busy with another client?)");
        double rest = deadline - NowMs();
        if (rest <= 0) {
            Disconnect();
            Raise(err::PortUnavailable,
                  "Cannot open " + name_ +
                      ": no Telnet answer from the server (for a server without RFC 2217 "
                      "use tcp://)");
        }
        pollfd p{fd_, POLLIN, 0};
        // A poll failure other than an interruption raises PortIo through LoseConnection.
        if (poll(&p, 1, WholeMs(rest)) < 0 && errno != EINTR)
            LoseConnection("waiting for the server failed", errno);
        Pump();
    }
    if (!impl_->codec.Us(telnet::kComPort)) {
        Disconnect();
        Raise(err::PortUnavailable,
              "Cannot open " + name_ +
                  ": the server refuses Com Port Control (RFC 2217); use tcp:// if its port is "
                  "set up for the terminal");
    }
    // No flow control is set, and the server is asked to report only parity errors in its
    // line-state notices, which Pump counts; then the line settings are sent.
    SendAll(rfc2217::Command(rfc2217::kSetControl, std::string(1, rfc2217::kControlNoFlow)) +
            rfc2217::Command(rfc2217::kSetLineStateMask,
                             std::string(1, static_cast<char>(rfc2217::kLineParityError))) +
            rfc2217::SettingsCommands(settings_));
    if (fd_ < 0) Raise(err::PortUnavailable, "Cannot open " + name_ + ": the server hung up");
}

// Also marks the port closed and drops any buffered data; without a socket it does nothing.
void NetworkSerialPort::Disconnect() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    open_ = false;
    impl_->received.clear();
}

// Always raises PortIo after disconnecting, so code after a call to it never runs.
void NetworkSerialPort::LoseConnection(const std::string& what, int error) {
    std::string text = name_ + ": " + what;
    if (error != 0) text += ": " + Reason(error);
    Disconnect();
    Raise(err::PortIo, text);
}

// Reads until the socket is empty, a chunk limit is reached or 64 KiB are buffered. A read shorter
// than the buffer means the socket had no more. Bytes arriving while the port is closed are
// decoded and answered but not kept.
void NetworkSerialPort::Pump() {
    if (fd_ < 0) return;
    const bool telnet = impl_->address->protocol == Protocol::Rfc2217;
    int parityErrors = 0;
    char buffer[kReadChunk];
    for (int chunks = 0; chunks < kChunksPerPump && impl_->received.size() < kMaxReceived;
         ++chunks) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            std::string_view chunk(buffer, static_cast<size_t>(n));
            // A read that did not fill the buffer took all there was.
            const bool drained = static_cast<size_t>(n) < sizeof buffer;
            if (!telnet) {
                if (open_) impl_->received.append(chunk);
                if (drained) break;
                continue;
            }
            TelnetCodec::Output out;
            impl_->codec.Feed(chunk, out);
            if (open_) impl_->received += out.data;
            for (const auto& sub : out.subneg) {
                // Only two-byte Com Port notices are examined; the server's codes are the client's
                // codes plus kServerOffset.
                if (sub.option != telnet::kComPort || sub.payload.size() != 2) continue;
                auto code = static_cast<unsigned char>(sub.payload[0]);
                auto value = static_cast<unsigned char>(sub.payload[1]);
                if (code == rfc2217::kNotifyLineState + rfc2217::kServerOffset &&
                    (value & rfc2217::kLineParityError))
                    ++parityErrors;
            }
            if (!out.reply.empty()) SendAll(out.reply);
            if (drained) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The server ended the connection. Between exchanges that is no
        // failure: the next open connects again.
        int error = n < 0 ? errno : 0;
        // While closed, an end or error of the connection only disconnects, and the next open
        // connects again.
        if (!open_) {
            Disconnect();
            return;
        }
        // LoseConnection raises, so the line after it runs only when the read failed with an
        // error.
        if (error == 0) LoseConnection("the server closed the connection");
        LoseConnection("the connection failed", error);
    }
    // Any number of parity notices in one Pump give a single event.
    if (parityErrors > 0 && open_) {
        commEvent_ = kEventParityError;
        NotifyComm();
    }
}

// Keeps sending until every byte has gone. When the socket is full it waits for room, failing once
// 5000 ms pass without any byte sent.
void NetworkSerialPort::SendAll(const std::string& bytes) {
    // Between exchanges a failure only ends the connection (the next open
    // makes a new one); during one it is the exchange's failure.
    auto fail = [this](const std::string& what, int error = 0) {
        // While open, LoseConnection raises, so the Disconnect below runs only for a closed port.
        if (open_) LoseConnection(what, error);
        Disconnect();
    };
    size_t done = 0;
    double lastProgress = NowMs();
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastProgress = NowMs();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            fail("the connection failed", errno);
            return;
        }
        double rest = lastProgress + kStallMs - NowMs();
        if (rest <= 0) {
            fail("output stalled");
            return;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, WholeMs(rest)) < 0 && errno != EINTR) {
            fail("waiting to send failed", errno);
            return;
        }
    }
}

void NetworkSerialPort::Output(const std::string& bytes) {
    std::lock_guard lock(impl_->mutex);
    if (!open_) Raise(err::PortIo, name_ + ": the port is not open");
    const bool telnet = impl_->address->protocol == Protocol::Rfc2217;
    // With RFC 2217 the data goes through the codec's encoding before sending; raw TCP sends the
    // bytes as given.
    SendAll(telnet ? impl_->codec.EncodeData(bytes) : bytes);
}

int32_t NetworkSerialPort::OutBufferCount() {
    std::lock_guard lock(impl_->mutex);
    return Queued();
}

// SIOCOUTQNSD counts bytes not yet sent. If it fails, LoseConnection raises PortIo.
int32_t NetworkSerialPort::Queued() {
    if (fd_ < 0) return 0;
    int queued = 0;
    // Not yet sent, rather than not yet acknowledged: the server's delayed
    // acknowledgement would add its delay to every exchange.
    if (ioctl(fd_, SIOCOUTQNSD, &queued) != 0)
        LoseConnection("cannot read the output count", errno);
    return queued;
}

int32_t NetworkSerialPort::InBufferCount() {
    std::lock_guard lock(impl_->mutex);
    Pump();
    // The count is capped at INT32_MAX to fit the return type.
    return static_cast<int32_t>(
        std::min<size_t>(impl_->received.size(), static_cast<size_t>(INT32_MAX)));
}

std::string NetworkSerialPort::Input() {
    std::lock_guard lock(impl_->mutex);
    Pump();
    std::string taken;
    // The swap hands over everything buffered and leaves the buffer empty.
    taken.swap(impl_->received);
    return taken;
}

// Returns as soon as any data is buffered or the deadline passes; a zero or negative timeout
// allows one Pump only. The lock is held throughout, so other callers and the watchdog wait
// meanwhile.
void NetworkSerialPort::WaitForInput(double timeoutMs) {
    std::lock_guard lock(impl_->mutex);
    const double deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0.0);
    Pump();
    while (impl_->received.empty()) {
        double rest = deadline - NowMs();
        if (rest <= 0) return;
        // While open, a lost connection raises inside Pump, so this case covers a port that is not
        // connected.
        if (fd_ < 0) {
            // Nothing can arrive without a connection: the wait is only time.
            poll(nullptr, 0, WholeMs(rest));
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, WholeMs(rest));
        if (r < 0 && errno != EINTR) LoseConnection("waiting for input failed", errno);
        if (r > 0) Pump();
    }
}

void NetworkSerialPort::WaitForMoreInput(double timeoutMs, double gatherMs) {
    // The deadline is fixed before the pause, so the pause counts against the timeout. The lock is
    // released before WaitForInput, which takes the same non-recursive mutex itself.
    const double deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0.0);
    {
        std::lock_guard lock(impl_->mutex);
        // The rest follows at the line's speed: pausing before looking lets
        // it arrive in a few pieces rather than a wake-up for every byte.
        if (fd_ >= 0 && impl_->received.empty() && gatherMs > 0) {
            detail::PauseMs(std::min(gatherMs, deadline - NowMs()));
            Pump();
        }
    }
    WaitForInput(deadline - NowMs());
}

// Polls in slices of at most 5 ms until nothing is queued. Progress means the queue reached a new
// low, so a queue that shrinks slowly never fails, while 5000 ms without a new low raises.
void NetworkSerialPort::WaitForDrain() {
    std::lock_guard lock(impl_->mutex);
    if (fd_ < 0) return;
    int queued = Queued();
    int lowest = queued;
    double lastProgress = NowMs();
    while (queued > 0) {
        double stalledFor = NowMs() - lastProgress;
        if (stalledFor >= kStallMs) LoseConnection("output stalled");
        // Near the limit the slice shrinks: with 4998 ms stalled it waits min(5, 2) = 2 ms.
        poll(nullptr, 0, WholeMs(std::min(kDrainSliceMs, kStallMs - stalledFor)));
        queued = Queued();
        if (queued < lowest) {
            lowest = queued;
            lastProgress = NowMs();
        }
    }
}

}  // namespace kelo
