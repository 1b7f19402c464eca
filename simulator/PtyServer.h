#pragma once
// Serves a simulated terminal on a pseudo-terminal: a program opens the
// device path (the slave side) as its serial port and talks to the terminal.
//
// A pseudo-terminal carries no parity: the kernel keeps the slave at 8 data
// bits without parity, and only the speed, PARODD and CMSPAR of the
// program's settings can be read back. The server checks them before every
// byte it lets the terminal hear, so a wrong speed, or odd, mark or space
// parity where the terminal runs otherwise, is not heard; none and even
// parity look the same and both pass.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "simulator/Terminal.h"

namespace kelo::sim {

struct PtyServerOptions {
    bool realtime = false;          // pace bytes at the line speed
    std::ostream* trace = nullptr;  // every byte each way, with a timestamp
    std::string link;               // a symlink to the device, made and removed
    // Called whenever the terminal's lasting state changed (see
    // Terminal::Revision), with the model time.
    std::function<void(double nowMs)> onChange;
};

class PtyServer {
  public:
    // Opens the pseudo-terminal (and the link). Raises std::runtime_error.
    PtyServer(std::shared_ptr<Terminal> terminal, PtyServerOptions options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& DevicePath() const { return path_; }
    // Model time: milliseconds since the server was made.
    double NowMs() const;
    // Serves until `stopFd` becomes readable. Raises std::runtime_error when
    // the pseudo-terminal fails.
    void Run(int stopFd);

  private:
    struct Timed {
        double dueMs;
        char byte;
    };
    void ReadLine();
    void Feed(double nowMs);
    void Schedule(const Response& r, double atMs);
    void WriteDue(double nowMs);
    void Trace(const char* direction, const std::string& bytes, const std::string& note = "");
    bool Hears(std::string* seen) const;

    std::shared_ptr<Terminal> terminal_;
    PtyServerOptions options_;
    int master_ = -1;
    int slave_ = -1;  // held open so the line keeps its settings between users
    std::string path_;
    double startMs_ = 0;
    std::deque<Timed> in_;
    std::deque<Timed> out_;
    double inFreeMs_ = 0;
    double outFreeMs_ = 0;
    bool outBlocked_ = false;
    uint64_t revision_ = 0;
};

}  // namespace kelo::sim
