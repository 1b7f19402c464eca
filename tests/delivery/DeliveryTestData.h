#pragma once
// Clockings and files the delivery tests share.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "delivery/Clocking.h"

namespace kelo::delivery::testing {

// `count` clockings numbered from `first`: ids "c-N", a minute apart, cards
// of seven people, alternately IN and OUT.
inline std::vector<Clocking> SampleClockings(int count, int first = 1) {
    std::vector<Clocking> clockings;
    for (int n = first; n < first + count; ++n) {
        char timestamp[32];
        std::snprintf(timestamp, sizeof timestamp, "2024-03-%02dT%02d:%02d:00", 1 + n / 1440 % 28,
                      n / 60 % 24, n % 60);
        Clocking c;
        c.id = "c-" + std::to_string(n);
        c.timestamp = timestamp;
        c.zone = "Europe/Berlin";
        c.card = "10000" + std::to_string(n % 7);
        c.key = n % 2;
        c.terminal = "front-door";
        c.employee = "E" + std::to_string(n % 7);
        c.name = "Person " + std::to_string(n % 7);
        c.logType = n % 2 == 1 ? LogType::In : LogType::Out;
        clockings.push_back(c);
    }
    return clockings;
}

// Writes `content` to `path` with exactly `mode`; returns `path`.
inline std::string WriteFile(const std::string& path, const std::string& content,
                             mode_t mode = 0600) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        fchmod(fd, mode) != 0 || close(fd) != 0)
        throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace kelo::delivery::testing
