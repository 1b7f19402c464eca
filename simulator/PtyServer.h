#pragma once
// Serves simulated terminals on a pseudo-terminal: a program opens the
// device path (the slave side) as its serial port and talks to the
// terminals, which share it as they would share one serial line.
//
// A pseudo-terminal carries no parity: the kernel keeps the slave at 8 data
// bits without parity, and only the speed, PARODD and CMSPAR of the
// program's settings can be read back. The server checks them before every
// byte it lets a terminal hear, so a wrong speed, or odd, mark or space
// parity where the terminal runs otherwise, is not heard; none and even
// parity look the same and both pass.

#include <memory>
#include <string>
#include <vector>

#include "simulator/ServedTerminal.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

class PtyServer {
  public:
    // Opens the pseudo-terminal (and the link). Raises std::runtime_error.
    PtyServer(std::vector<std::shared_ptr<Terminal>> terminals, ServerOptions options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& DevicePath() const { return path_; }
    // Model time: milliseconds since the server was made.
    double NowMs() const { return served_.NowMs(); }
    // Serves until `stopFd` becomes readable. Raises std::runtime_error when
    // the pseudo-terminal fails.
    void Run(int stopFd);

  private:
    void ReadLine();
    void WriteDue(double nowMs);
    // The program's settings as far as the pseudo-terminal shows them.
    LineSettings Seen() const;

    ServedTerminal served_;
    int master_ = -1;
    int slave_ = -1;  // held open so the line keeps its settings between users
    std::string path_;
    bool outBlocked_ = false;
};

}  // namespace kelo::sim
