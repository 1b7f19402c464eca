#include "StopSignals.h"

#include <signal.h>

#include <initializer_list>

namespace kelo::cli {

namespace {

volatile sig_atomic_t requested = 0;

void Note(int signal) {
    requested = signal;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait on the line returns early, so the stop is seen
    // sooner. SA_RESETHAND: the second signal has its default action.
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopRequested() {
    return requested;
}

}  // namespace kelo::cli
