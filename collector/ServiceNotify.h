#pragma once
// What the collector service tells systemd when its unit is Type=notify:
// that it is ready, reloading its configuration or stopping, a status line
// for `systemctl status`, and that it is alive (the watchdog). Without
// NOTIFY_SOCKET (run by hand, from cron, in a test) every call does nothing,
// and Alive() does nothing unless the unit asks for a watchdog.

#include <string>

namespace kelo::collector::service {

// READY=1, with `status` as the unit's status line.
void Ready(const std::string& status);
// RELOADING=1: the configuration is being read again; Ready() ends it.
void Reloading();
// STOPPING=1: the service is on its way out.
void Stopping();
// WATCHDOG=1. Safe from any thread; the download's blocks call it too, so a
// long download is not taken for a hang.
void Alive();
// How long the service may wait before it must call Alive() again: half the
// watchdog's interval, in seconds; 0 without a watchdog.
double AliveIntervalSeconds();

}  // namespace kelo::collector::service
