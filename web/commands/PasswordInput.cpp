/*
 * Reads a new password either as one line of standard input or typed twice at a terminal with echo
 * off, and throws a usage error when neither can be done or the two typed entries differ.
 */
#include "web/commands/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "shared/UsageError.h"

namespace kelo::web {

namespace {

// One line from standard input, without its end.
std::string ReadLine() {
    std::string line;
    std::getline(std::cin, line);
    // A trailing '\r' from CRLF input is dropped so it never ends up in the password; at end of
    // input the line is empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The terminal's echo off while the password is typed, and back on however
// the reading ends.
class EchoOff {
  public:
    EchoOff() {
        // When standard input is not a terminal, tcgetattr fails and nothing changes, so restore_
        // stays false and the destructor leaves the terminal alone.
        if (tcgetattr(STDIN_FILENO, &before_) != 0) return;
        termios quiet = before_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed but not yet read.
        restore_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (restore_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios before_{};
    bool restore_ = false;
};

std::string Typed(const std::string& question, std::ostream& prompt) {
    prompt << question << std::flush;
    EchoOff quiet;
    std::string line = ReadLine();
    // With echo off the typed Enter is not shown either, so the line is ended here.
    prompt << '\n' << std::flush;
    return line;
}

}  // namespace

std::string ReadNewPassword(bool fromStdin, const std::string& user, std::ostream& prompt) {
    if (fromStdin) return ReadLine();
    if (!isatty(STDIN_FILENO))
        throw cli::UsageError(
            "user: standard input is not a terminal to type the password at; give "
            "--password-stdin to read it from there");
    const std::string password = Typed("New password for " + user + ": ", prompt);
    if (Typed("The same again: ", prompt) != password)
        throw cli::UsageError("user: the two passwords differ; nothing was changed");
    return password;
}

}  // namespace kelo::web
