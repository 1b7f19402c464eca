#pragma once
// A serving program (kelo-sim) as a child process: started with its
// arguments, ready once it has printed its first line (where it serves),
// and stopped with SIGTERM at the end at the latest.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelo::test {

class ServingProgram {
  public:
    // Starts `program` with `args`, its standard error going to the file
    // `errPath` when one is given, and waits up to `readyMs` for its first
    // line. The child never outlives the test.
    ServingProgram(const std::string& program, std::vector<std::string> args,
                   const std::string& errPath = "", int readyMs = 10000);
    ~ServingProgram() { Stop(); }
    ServingProgram(const ServingProgram&) = delete;
    ServingProgram& operator=(const ServingProgram&) = delete;

    // The first line the program printed; empty when it ended or kept
    // silent instead.
    const std::string& FirstLine() const { return firstLine_; }
    // Stops the program; its exit status (-1 when it did not exit normally).
    int Stop();

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string firstLine_;
};

}  // namespace kelo::test
