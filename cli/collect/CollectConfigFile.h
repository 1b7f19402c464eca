#pragma once
// The configuration file of `kelo collect`: the lines, the terminals on each,
// the policy, the store and the schedule, in TOML:
//
//   time_zone = "Europe/Berlin"        # optional: the computer's zone
//   store = "/var/lib/kelo/attendance.db"  # optional; or "postgresql://user@host/db"
//   # or, a database with standbys it fails over to (erased only after a
//   # synchronous standby confirmed; see the README):
//   # store = { location = "postgresql://kelo@db1,db2/attendance", replicated = true }
//   metrics_file = "/var/lib/prometheus/node-exporter/kelo.prom"  # optional
//   max_parallel_lines = 16            # lines collected at once (1-1024)
//   [schedule]                         # the service's rounds (without --once)
//   every = "15m"                      # or: at = ["06:00", "12:30", "18:00"]
//   [policy]
//   erase = true                       # erase each terminal after the commit
//   max_drift = 60                     # seconds; the clock is set beyond
//   retries = 3                        # per download block
//   [[line]]
//   device = "/dev/ttyUSB0"            # or rfc2217://HOST:PORT, tcp://HOST:PORT
//   baud = 9600
//   parity = "odd"
//   terminal = [ { number = 0, name = "front-door" } ]
//   [keys] and [hours]: how the readers count working time (AttendanceSettings.h)
//   [[push]]                           # optional: see collect/PushConfigFile.h
//   name = "hr"
//   kind = "webhook"
//   [serve]                            # optional: kelo serve, the web console
//   listen = "127.0.0.1:8080"          # another address takes TLS or behind_proxy
//   tls_cert = "/etc/kelo/web.pem"     # and tls_key; or:
//   behind_proxy = true                # a reverse proxy here terminates TLS
//
// Unknown keys are refused, so a misspelt setting never goes unnoticed. A
// file without a [[line]] is read as such (no terminal configured yet): it
// is up to the caller whether there is anything to do.

#include <string>

#include "collect/AttendanceSettings.h"
#include "collector/CollectConfig.h"
#include "store/TerminalName.h"

namespace kelo::cli {

using collector::CollectConfig;
using collector::CollectLine;
using collector::CollectTerminalEntry;

// [serve]: where and how kelo serve listens; its options win over these.
struct ServeConfig {
    std::string listen;  // "ADDR:PORT"; "" the default
    std::string tlsCert;
    std::string tlsKey;
    bool behindProxy = false;
};

// The whole file: what the collector collects, how the store's readers
// count working time, and how the web console is served.
struct ConfigFile {
    CollectConfig collect;
    AttendanceSettings attendance;
    ServeConfig serve;
};

// Raises collector::ConfigError naming the file, the line and what is wrong.
ConfigFile ParseConfigFile(const std::string& text, const std::string& source);
CollectConfig ParseCollectConfig(const std::string& text, const std::string& source);
// The file must be a regular file of at most 1 MiB: a FIFO or a link to a
// device is refused rather than read (collector::ConfigError).
ConfigFile ReadConfigFile(const std::string& path);
CollectConfig ReadCollectConfig(const std::string& path);

// The name a terminal gets when no file names it: "terminal-03".
using store::DefaultTerminalName;

}  // namespace kelo::cli
