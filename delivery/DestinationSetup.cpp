/*
 * Holds setup checks shared by destinations: it joins collected problems into one DeliveryError
 * and checks a CA file before any client uses it.
 */
#include "delivery/DestinationSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "delivery/Destination.h"

namespace kelo::delivery {

void ThrowProblems(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text;
    // The problems are joined with "; ", so "a" and "b" give "a; b".
    for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
    throw DeliveryError(text);
}

std::string CheckedCaFile(const std::string& caFile) {
    if (caFile.empty()) return caFile;
    // O_NONBLOCK keeps open from waiting on a FIFO or device. The descriptor serves only fstat and
    // is closed before the result is acted on.
    const int fd = open(caFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw DeliveryError("ca_file " + caFile + ": cannot open: " + std::strerror(errno));
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    if (!regular) throw DeliveryError("ca_file " + caFile + ": not a regular file");
    return caFile;
}

}  // namespace kelo::delivery
