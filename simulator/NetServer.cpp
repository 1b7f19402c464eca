/*
 * Serves the shared line over the network. The constructor binds a listening socket, and Run
 * loops: it feeds due bytes to the terminals, writes due replies, and then polls. Over Telnet,
 * ReadClient passes each byte through the codec, whose Com Port subnegotiations go to ComPort
 * (which keeps clientLine_ and lineStateMask_) and whose data goes to Heard. WriteDue sends only
 * the replies that went out at clientLine_. Accept and Drop reset this state for each client.
 */
#include "simulator/NetServer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kelo::sim {

namespace {

namespace telnet = detail::telnet;
namespace rfc2217 = detail::rfc2217;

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
    // The last colon splits host from port, so "[::1]:8000" gives host "[::1]" and port "8000"; a
    // colon at position 0 means an empty host, which is refused.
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
    // Allowing at most five digits keeps std::stoi from overflowing, and the bound then rejects
    // 65536 to 99999.
    if (a.port.empty() || a.port.size() > 5 ||
        !std::all_of(a.port.begin(), a.port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(a.port) > 65535)
        return bad();
    return a;
}

}  // namespace

NetServer::NetServer(std::vector<std::shared_ptr<Terminal>> terminals, const std::string& address,
                     ServerOptions options)
    : served_(std::move(terminals), std::move(options)) {
    ListenAddress a = ParseListen(address);
    telnet_ = a.telnet;
    // Raw TCP carries no settings: every terminal hears every byte.
    if (!telnet_) served_.SetHearing([](const LineSettings&, const Terminal&) { return true; });
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int r = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &found); r != 0)
        throw std::runtime_error("--listen " + address + ": " + gai_strerror(r));
    int error = 0;
    // Tries each resolved address in turn until one binds and listens; error keeps the last
    // failure for the message if none does.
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
        // Restores the saved failure, since close and freeaddrinfo may have changed errno before
        // FailWithErrno reads it.
        errno = error;
        FailWithErrno("cannot listen on " + address);
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Reads back the port actually bound, so port 0 in the address becomes the one the system
    // chose.
    getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &len);
    int port = bound.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
    address_ = std::string(telnet_ ? "rfc2217://" : "tcp://") + host + ":" + std::to_string(port);
}

NetServer::~NetServer() {
    if (client_ >= 0) ::close(client_);
    if (listen_ >= 0) ::close(listen_);
}

void NetServer::Accept() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (client_ >= 0) {
        // The line has one user at a time, as a device server's port has.
        ::close(fd);
        served_.Trace("--", "", "a second client turned away");
        return;
    }
    client_ = fd;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that stops reading must not hang the terminal for good.
    timeval limit{2, 0};
    // With a two-second send timeout, a blocked send fails and Send drops the client instead of
    // stalling the loop.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // A fresh codec, line and mask for each client, so nothing a previous client negotiated
    // carries over.
    codec_ = detail::TelnetCodec(detail::TelnetCodec::Role::Server);
    clientLine_ = LineSettings{};
    lineStateMask_ = 0;
    served_.Purge(true, true);  // nothing of the last client's is still on its way
    served_.Trace("--", "", "client connected");
    if (telnet_) Send(codec_.Greeting());
}

void NetServer::Drop(const std::string& why) {
    if (client_ < 0) return;
    ::close(client_);
    client_ = -1;
    served_.Purge(true, true);
    served_.Trace("--", "", "client gone: " + why);
}

void NetServer::Send(const std::string& bytes) {
    size_t done = 0;
    // Loops until every byte is out; a failed send drops the client, which sets client_ to -1 and
    // ends the loop with the rest unsent.
    while (client_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failure comes back as a
        // return value instead.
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
        // A failed send here drops the client, and the loop condition then leaves the rest of buf
        // unread.
        if (!out.reply.empty()) Send(out.reply);
        for (const auto& sub : out.subneg)
            if (sub.option == telnet::kComPort && !sub.payload.empty()) ComPort(sub.payload);
        if (!out.data.empty()) Heard(out.data);
    }
}

void NetServer::ComPort(const std::string& payload) {
    // The first byte is the Com Port command code and the rest is its value; the caller passes
    // only non-empty payloads.
    const auto code = static_cast<unsigned char>(payload[0]);
    const std::string value = payload.substr(1);
    switch (code) {
        case rfc2217::kSetBaudRate:
        case rfc2217::kSetDataSize:
        case rfc2217::kSetParity:
        case rfc2217::kSetStopSize:
            // Traced only when the request was applied and changed something. The answer is sent
            // either way and reports clientLine_ as it now stands, so a request that is not
            // applied tells the client the setting kept.
            if (LineSettings before = clientLine_;
                rfc2217::ApplySetting(code, value, clientLine_) && !(before == clientLine_))
                served_.Trace("--", "", "client line " + clientLine_.ToText());
            Send(rfc2217::Answer(code, clientLine_));
            break;
        case rfc2217::kSetLineStateMask:
            if (!value.empty()) lineStateMask_ = static_cast<unsigned char>(value[0]);
            // WriteDue reads the stored mask and reports parity errors only when the client has
            // asked for them; the value is echoed back under the server's code.
            Send(rfc2217::Command(code + rfc2217::kServerOffset, value));
            break;
        case rfc2217::kSignature:
            Send(rfc2217::Command(code + rfc2217::kServerOffset, "kelo-sim"));
            break;
        case rfc2217::kPurgeData:
            // 1: what came from the terminal, 2: what goes to it, 3: both.
            if (!value.empty()) served_.Purge(value[0] & 1, value[0] & 2);
            Send(rfc2217::Command(code + rfc2217::kServerOffset, value));
            break;
        default:
            // Flow control, modem lines and the like: taken as asked.
            Send(rfc2217::Command(code + rfc2217::kServerOffset, value));
            break;
    }
}

void NetServer::Heard(const std::string& data) {
    const bool heard = served_.AnyHears(clientLine_);
    served_.Trace("PC->T", data, heard ? "" : "  not heard: line " + clientLine_.ToText());
    if (!heard) return;  // garbled at the terminal: no command
    if (size_t lost = served_.Hear(data, clientLine_))
        served_.Trace("--", "", std::to_string(lost) + " bytes lost: the terminal is behind");
}

void NetServer::WriteDue(double nowMs) {
    std::string data;
    std::string lost;
    std::string sender;  // of the bytes in `data` and `lost`, for the trace
    // flush traces the bytes that were not received, then traces and sends the received ones,
    // adding the sender's name when several terminals share the line.
    auto flush = [&] {
        const std::string from = sender.empty() ? "" : "  " + sender;
        if (!lost.empty())
            served_.Trace("T->PC", lost,
                          "  not received: client line " + clientLine_.ToText() + from);
        lost.clear();
        if (data.empty()) return;
        served_.Trace("T->PC", data, from);
        Send(telnet_ ? codec_.EncodeData(data) : data);
        data.clear();
    };
    auto& out = served_.ToComputer();
    while (!out.empty() && out.begin()->first <= nowMs && client_ >= 0) {
        const WireByte t = out.begin()->second;
        out.erase(out.begin());
        // A change of sender flushes first, so each trace line and each send holds the bytes of
        // one terminal.
        if (const std::string from = served_.Sender(t); from != sender) {
            flush();
            sender = from;
        }
        // Over raw TCP there are no client settings, so every due byte is sent.
        if (telnet_ && !SameLine(clientLine_, t.settings)) {
            lost += t.byte;  // sent at settings the client's port is not at
            continue;
        }
        if (telnet_ && t.parityError && (lineStateMask_ & rfc2217::kLineParityError)) {
            // Flushing first places the notification after the bytes that came before the flagged
            // one, and just ahead of it.
            flush();
            served_.Trace("--", "", "parity error reported");
            Send(rfc2217::Command(rfc2217::kNotifyLineState + rfc2217::kServerOffset,
                                  std::string(1, static_cast<char>(rfc2217::kLineParityError))));
        }
        data += t.byte;
    }
    // With the client gone, the bytes already taken from the queue are neither traced nor sent.
    if (client_ >= 0) flush();
}

void NetServer::Run(int stopFd) {
    for (;;) {
        // Feeding before writing lets a reply to a byte just delivered go out in the same round if
        // it is already due.
        double now = served_.NowMs();
        served_.Feed(now);
        WriteDue(now);
        // The timeout runs to the next due byte in either direction, or is -1 to wait with no
        // limit.
        int timeout = served_.PollTimeoutMs(true);
        // With no client, client_ is -1; poll ignores that entry and leaves its revents at zero.
        pollfd fds[3] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int n = poll(fds, 3, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWithErrno("waiting for the network");
        }
        if (fds[2].revents) return;
        // The client first: one that has left makes room for a newcomer that
        // connected just after it, rather than having it turned away.
        if (fds[1].fd >= 0 && fds[1].revents) ReadClient();
        if (fds[0].revents & POLLIN) Accept();
    }
}

}  // namespace kelo::sim
