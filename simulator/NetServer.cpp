#include "simulator/NetServer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kelo::sim {

namespace {

namespace telnet = detail::telnet;
namespace rfc2217 = detail::rfc2217;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool SameLine(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits;
}

struct ListenAddress {
    bool telnet;
    std::string host;
    std::string port;
};

// "rfc2217://host:port" or "tcp://host:port", an IPv6 host in brackets,
// port 0 for any free one.
ListenAddress ParseListen(const std::string& text) {
    auto bad = [&text]() -> ListenAddress {
        throw std::invalid_argument("--listen " + text +
                                    ": expected rfc2217://HOST:PORT or tcp://HOST:PORT");
    };
    ListenAddress a;
    std::string rest;
    if (text.rfind("rfc2217://", 0) == 0) {
        a.telnet = true;
        rest = text.substr(10);
    } else if (text.rfind("tcp://", 0) == 0) {
        a.telnet = false;
        rest = text.substr(6);
    } else {
        return bad();
    }
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return bad();
    a.host = rest.substr(0, colon);
    a.port = rest.substr(colon + 1);
    if (a.host.front() == '[') {
        if (a.host.size() < 3 || a.host.back() != ']') return bad();
        a.host = a.host.substr(1, a.host.size() - 2);
    } else if (a.host.find(':') != std::string::npos) {
        return bad();
    }
    if (a.port.empty() || a.port.size() > 5 ||
        !std::all_of(a.port.begin(), a.port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(a.port) > 65535)
        return bad();
    return a;
}

std::string Hex(unsigned char value) {
    char h[8];
    std::snprintf(h, sizeof h, "%02X", value);
    return h;
}

}  // namespace

NetServer::NetServer(std::shared_ptr<Terminal> terminal, const std::string& address,
                     PtyServerOptions options)
    : terminal_(std::move(terminal)), options_(std::move(options)), startMs_(SteadyMs()) {
    ListenAddress a = ParseListen(address);
    telnet_ = a.telnet;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int r = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &found); r != 0)
        throw std::runtime_error("--listen " + address + ": " + gai_strerror(r));
    int error = 0;
    for (addrinfo* ai = found; ai && listen_ < 0; ai = ai->ai_next) {
        int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(s, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(s, 4) == 0) {
            listen_ = s;
        } else {
            error = errno;
            ::close(s);
        }
    }
    freeaddrinfo(found);
    if (listen_ < 0) {
        errno = error;
        Fail("cannot listen on " + address);
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &len);
    int port = bound.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
    address_ = std::string(telnet_ ? "rfc2217://" : "tcp://") + host + ":" + std::to_string(port);
    revision_ = terminal_->Revision();
}

NetServer::~NetServer() {
    if (client_ >= 0) ::close(client_);
    if (listen_ >= 0) ::close(listen_);
}

double NetServer::NowMs() const {
    return SteadyMs() - startMs_;
}

void NetServer::Trace(const char* direction, const std::string& bytes, const std::string& note) {
    if (!options_.trace || (bytes.empty() && note.empty())) return;
    char head[48];
    std::snprintf(head, sizeof head, "%12.3f %s ", NowMs() / 1000.0, direction);
    std::string hex, text;
    for (unsigned char b : bytes) {
        hex += Hex(b) + " ";
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    *options_.trace << head << hex << "|" << text << "|" << note << '\n';
    options_.trace->flush();
}

void NetServer::Accept() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (client_ >= 0) {
        // The line has one user at a time, as a device server's port has.
        ::close(fd);
        Trace("--", "", "a second client turned away");
        return;
    }
    client_ = fd;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that stops reading must not hang the terminal for good.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    codec_ = detail::TelnetCodec(detail::TelnetCodec::Role::Server);
    clientLine_ = LineSettings{};
    lineStateMask_ = 0;
    in_.clear();
    out_.clear();
    Trace("--", "", "client connected");
    if (telnet_) Send(codec_.Greeting());
}

void NetServer::Drop(const std::string& why) {
    if (client_ < 0) return;
    ::close(client_);
    client_ = -1;
    in_.clear();
    out_.clear();
    Trace("--", "", "client gone: " + why);
}

void NetServer::Send(const std::string& bytes) {
    size_t done = 0;
    while (client_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            Drop(std::strerror(errno));
        }
    }
}

void NetServer::ReadClient() {
    char buf[1024];
    ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        Drop(n == 0 ? "closed" : std::strerror(errno));
        return;
    }
    if (!telnet_) {
        Heard(std::string(buf, static_cast<size_t>(n)));
        return;
    }
    // Byte by byte, so that settings and data take effect in the order sent.
    for (ssize_t i = 0; i < n && client_ >= 0; ++i) {
        detail::TelnetCodec::Output out;
        codec_.Feed(std::string_view(buf + i, 1), out);
        if (!out.reply.empty()) Send(out.reply);
        for (const auto& sub : out.subneg)
            if (sub.option == telnet::kComPort && !sub.payload.empty()) ComPort(sub.payload);
        if (!out.data.empty()) Heard(out.data);
    }
}

void NetServer::ComPort(const std::string& payload) {
    const auto code = static_cast<unsigned char>(payload[0]);
    const std::string value = payload.substr(1);
    switch (code) {
        case rfc2217::kSetBaudRate:
        case rfc2217::kSetDataSize:
        case rfc2217::kSetParity:
        case rfc2217::kSetStopSize:
            if (LineSettings before = clientLine_;
                rfc2217::ApplySetting(code, value, clientLine_) && !(before == clientLine_))
                Trace("--", "", "client line " + clientLine_.ToText());
            Send(rfc2217::Answer(code, clientLine_));
            break;
        case rfc2217::kSetLineStateMask:
            if (!value.empty()) lineStateMask_ = static_cast<unsigned char>(value[0]);
            Send(rfc2217::Command(code + rfc2217::kServerOffset, value));
            break;
        case rfc2217::kSignature:
            Send(rfc2217::Command(code + rfc2217::kServerOffset, "kelo-sim"));
            break;
        case rfc2217::kPurgeData:
            // 1: what came from the terminal, 2: what goes to it, 3: both.
            if (!value.empty() && (value[0] & 1)) out_.clear();
            if (!value.empty() && (value[0] & 2)) in_.clear();
            Send(rfc2217::Command(code + rfc2217::kServerOffset, value));
            break;
        default:
            // Flow control, modem lines and the like: taken as asked.
            Send(rfc2217::Command(code + rfc2217::kServerOffset, value));
            break;
    }
}

void NetServer::Heard(const std::string& data) {
    const bool heard = !telnet_ || SameLine(clientLine_, terminal_->Line());
    Trace("PC->T", data, heard ? "" : "  not heard: line " + clientLine_.ToText());
    if (!heard) return;  // garbled at the terminal: no command
    const double now = NowMs();
    const double byteMs = options_.realtime ? 10000.0 / terminal_->Line().baud : 0;
    for (char b : data) {
        inFreeMs_ = std::max(now, inFreeMs_) + byteMs;
        in_.push_back({inFreeMs_, b, clientLine_});
    }
}

void NetServer::Feed(double nowMs) {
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

void NetServer::Schedule(const Response& r, double atMs) {
    if (r.stopTalking) {
        while (!out_.empty() && out_.back().dueMs > atMs) out_.pop_back();
        outFreeMs_ = out_.empty() ? atMs : out_.back().dueMs;
    }
    const double byteMs = options_.realtime ? 10000.0 / r.line.baud : 0;
    double t = atMs;
    for (const ReplyPiece& p : r.pieces) {
        t = std::max(t + p.delayMs, outFreeMs_);
        for (size_t i = 0; i < p.bytes.size(); ++i) {
            t += byteMs;
            out_.push_back({t, p.bytes[i], r.line, p.parityError && i == 0});
        }
        outFreeMs_ = t;
    }
}

void NetServer::WriteDue(double nowMs) {
    std::string data;
    std::string lost;
    auto flush = [&] {
        if (!lost.empty())
            Trace("T->PC", lost, "  not received: client line " + clientLine_.ToText());
        lost.clear();
        if (data.empty()) return;
        Trace("T->PC", data);
        Send(telnet_ ? codec_.EncodeData(data) : data);
        data.clear();
    };
    while (!out_.empty() && out_.front().dueMs <= nowMs && client_ >= 0) {
        Timed t = out_.front();
        out_.pop_front();
        if (telnet_ && !SameLine(clientLine_, t.line)) {
            lost += t.byte;  // sent at settings the client's port is not at
            continue;
        }
        if (telnet_ && t.parityError && (lineStateMask_ & rfc2217::kLineParityError)) {
            flush();
            Trace("--", "", "parity error reported");
            Send(rfc2217::Command(rfc2217::kNotifyLineState + rfc2217::kServerOffset,
                                  std::string(1, static_cast<char>(rfc2217::kLineParityError))));
        }
        data += t.byte;
    }
    if (client_ >= 0) flush();
}

void NetServer::Run(int stopFd) {
    for (;;) {
        double now = NowMs();
        Feed(now);
        WriteDue(now);
        double next = std::numeric_limits<double>::infinity();
        if (!in_.empty()) next = in_.front().dueMs;
        if (!out_.empty()) next = std::min(next, out_.front().dueMs);
        int timeout = -1;
        if (next != std::numeric_limits<double>::infinity())
            timeout = static_cast<int>(std::ceil(std::max(0.0, next - NowMs())));
        pollfd fds[3] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int n = poll(fds, 3, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("waiting for the network");
        }
        if (fds[2].revents) return;
        if (fds[0].revents & POLLIN) Accept();
        if (fds[1].fd >= 0 && fds[1].revents) ReadClient();
    }
}

}  // namespace kelo::sim
