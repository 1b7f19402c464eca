#pragma once
// One program at a time on a line. A dialogue of several exchanges (a
// download, a table or configuration write, a scan) must not be broken into
// by another program between two of its exchanges, so the line is held for
// the whole dialogue, across every program on the machine: by an advisory
// lock (flock) on a file in the conventional lock folder named after the
// device or the network server. The system releases it when the holding
// process ends, however it ends, so no stale lock is ever left behind. The
// holder writes its program name and process id into the file, for the
// message another program shows while it is kept out.

#include <memory>
#include <string>

#include "KeloCtrlExport.h"

namespace kelo {

class KELO_API LineLock {
  public:
    // Takes the lock of the line `lineName` (a device path or a network
    // server's name), waiting up to `waitMs` for its holder to let go (0: not
    // at all). Still held after that: raises err::PortAlreadyOpen with
    // "busy: in use by PROGRAM (pid N)", naming the line.
    static std::unique_ptr<LineLock> Take(const std::string& lineName, double waitMs);
    ~LineLock();
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

    // The lock file for a line: in $KELO_LOCK_DIR when set, else /run/lock,
    // else /var/lock; named after the device the path leads to (so two paths
    // to one device share it), or after the server's host and port
    // (rfc2217:// and tcp:// alike). Raises err::PortUnavailable, naming
    // KELO_LOCK_DIR, when that folder cannot be written: a folder other
    // programs do not share would lock nothing.
    static std::string PathFor(const std::string& lineName);
    // The part of that name that stands for the line: the same for every
    // name of one line.
    static std::string KeyFor(const std::string& lineName);

  private:
    explicit LineLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kelo
