#pragma once
// The global options of `kelo`: the line, its terminals, and how the line is
// used. Every command that talks to terminals gets them; `kelo collect`
// makes its one line of them when no configuration file is given.

#include <string>
#include <vector>

namespace kelo::cli {

struct LinkOptions {
    std::string device;  // a device path or network server, or empty: the port number
    int port = 1;        // COM number, mapped as the serial component maps it
    int baud = 9600;
    std::string parity = "odd";  // none, even, mark, odd
    std::vector<int> ids{0};
    bool trace = false;
    int retries = 3;
    double waitSeconds = 30;  // for another program to let go of the line; 0: not at all
    bool progress = false;    // a progress line on standard error during downloads and scans
    bool quiet = false;       // not even the settings a scan tries
};

}  // namespace kelo::cli
