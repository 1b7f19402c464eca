#pragma once
// Serves simulated terminals as a network serial server: a program
// connects to rfc2217://host:port (Telnet with Com Port Control) or
// tcp://host:port (the bytes alone) and talks to the terminals as if through
// a device server on their shared line.
//
// Over RFC 2217 the client's speed, data size and parity arrive in full, so
// unlike on a pseudo-terminal every parity can be told apart: the terminal
// hears a byte only when the client's settings match its own, and the
// client receives a reply only while its settings match those the reply
// went out with. Receive parity errors (the "parity" fault) reach the client
// as NOTIFY-LINESTATE. Over raw TCP there are no settings and every byte is
// heard.
//
// One client at a time; another that connects meanwhile is turned away.

#include <memory>
#include <string>
#include <vector>

#include "link/LineSettings.h"
#include "link/internal/Rfc2217Codec.h"
#include "simulator/ServedTerminal.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

class NetServer {
  public:
    // Listens on `address` (port 0: any free port). Only the host given is
    // listened on. Raises std::runtime_error or std::invalid_argument.
    NetServer(std::vector<std::shared_ptr<Terminal>> terminals, const std::string& address,
              ServerOptions options);
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // The address to connect to, with the port actually bound.
    const std::string& Address() const { return address_; }
    // Model time: milliseconds since the server was made.
    double NowMs() const { return served_.NowMs(); }
    // Serves until `stopFd` becomes readable.
    void Run(int stopFd);

  private:
    void Accept();
    void Drop(const std::string& why);
    void ReadClient();
    void Heard(const std::string& data);
    void ComPort(const std::string& payload);
    void WriteDue(double nowMs);
    void Send(const std::string& bytes);

    ServedTerminal served_;
    bool telnet_ = true;
    std::string address_;
    int listen_ = -1;
    int client_ = -1;
    detail::TelnetCodec codec_{detail::TelnetCodec::Role::Server};
    LineSettings clientLine_;
    unsigned char lineStateMask_ = 0;
};

}  // namespace kelo::sim
