// The kelo-sim program's command line: bad usage is status 2 with the reason
// and serves nothing; the help gives the defaults of the options.

#include <gtest/gtest.h>

#include "RunProgram.h"

namespace kelo::sim {
namespace {

using kelo::test::Outcome;
using kelo::test::RunProgram;

// True when `part` occurs anywhere in `text`; an empty `part` always matches, since find gives
// position 0 for it.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each case is one refused command line paired with a fragment of the reason that standard error
// must carry; status 2 alone would not tell the cases apart.
TEST(SimProgram, UsageErrorsAreStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--baud", "1234"}, "--baud: 1234 not in"},
        {{"--id", "40"}, "terminal numbers are 0 to 31"},
        {{"--parity", "space"}, "unknown parity space"},
        {{"--fault", "nonsense"}, "fault \"nonsense\": unknown kind"},
        {{"--fault", "parity:at=1"}, "parity errors can only be reported over rfc2217"},
        {{"--id", "0-3", "--state", "/nonexistent/x.json"}, "a state file holds one terminal"},
        {{"--link", "/tmp/x", "--listen", "tcp://127.0.0.1:0"}, "excludes"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's first argument, which differs between most of the
        // cases.
        SCOPED_TRACE(c.args[0]);
        Outcome o = RunProgram(KELO_SIM_PROGRAM, c.args, "", 10000);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_TRUE(Contains(o.err, c.reason)) << o.err;
        // A program that got as far as serving would print its device or address here, so empty
        // output shows it stopped at the arguments.
        EXPECT_EQ(o.out, "");  // no device or address: nothing was served
    }
}

// Fragments are matched as substrings, so "(default 9600" passes however the rest of that help
// line reads.
TEST(SimProgram, HelpShowsTheDefaults) {
    Outcome o = RunProgram(KELO_SIM_PROGRAM, {"--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* shown :
         {"Usage: kelo-sim [OPTIONS]", "(default 0, or as the state file", "(default 9600",
          "(default odd", "--block-size INT:INT in [1 - 1000]=16", "=1",
          "default: a pseudo-terminal", "2 bad usage"})
        EXPECT_TRUE(Contains(o.out, shown)) << shown << "\n" << o.out;
}

}  // namespace
}  // namespace kelo::sim
