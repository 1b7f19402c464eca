#pragma once
// What the collector collects: the lines, the terminals on each, the policy,
// the store and the schedule, and the destinations the service hands the
// clockings on to. `kelo collect` reads it from its TOML file or makes it of
// the global line options.

#include <stdexcept>
#include <string>
#include <vector>

#include "attendance/KeyMeanings.h"
#include "collector/CollectSchedule.h"
#include "collector/Collector.h"
#include "collector/PushTarget.h"

namespace kelo::collector {

// A configuration that cannot be used: the text names the file, the line
// and what is wrong.
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CollectTerminalEntry {
    int number = 0;
    std::string name;
};

struct CollectLine {
    std::string device;
    int baud = 9600;
    std::string parity = "odd";
    std::vector<CollectTerminalEntry> terminals;
};

// Lines collected at once by default: each holds a connection to the
// store, and a PostgreSQL server takes 100 by default, for every client.
constexpr int kDefaultParallelLines = 16;

struct CollectConfig {
    std::string file;   // the file it was read from; "" when made of the options
    std::string store;  // as --store gives it; "" for the default file
    bool storeReplicated = false;
    std::string metricsFile;  // "" for none
    int maxParallelLines = kDefaultParallelLines;
    CollectSchedule schedule;
    CollectPolicy policy;
    std::vector<CollectLine> lines;
    std::vector<PushTarget> push;  // [[push]]: where clockings are handed on
    // [keys]: what the function keys mean; the destinations' IN and OUT.
    attendance::KeyMeanings keys;
};

}  // namespace kelo::collector
