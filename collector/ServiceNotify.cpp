#include "collector/ServiceNotify.h"

#include <systemd/sd-daemon.h>
#include <time.h>

#include <cstdint>

namespace kelo::collector::service {

namespace {

// Errors are left alone: the service runs on whether or not the manager
// listens, and systemd itself notices a service that never becomes ready.
void Notify(const std::string& text) {
    sd_notify(0, text.c_str());
}

}  // namespace

void Ready(const std::string& status) {
    Notify("READY=1\nSTATUS=" + status);
}

void Reloading() {
    // The time of the reload lets systemd tell this reload from an older one.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t micros =
        static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    Notify("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(micros));
}

void Stopping() {
    Notify("STOPPING=1");
}

void Alive() {
    if (AliveIntervalSeconds() > 0) Notify("WATCHDOG=1");
}

double AliveIntervalSeconds() {
    uint64_t micros = 0;
    if (sd_watchdog_enabled(0, &micros) <= 0) return 0;
    return static_cast<double>(micros) / 2e6;
}

}  // namespace kelo::collector::service
