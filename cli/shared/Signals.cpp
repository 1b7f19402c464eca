#include "shared/Signals.h"

#include <poll.h>
#include <signal.h>

#include <initializer_list>

namespace kelo::cli {

namespace {

volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t reload = 0;
volatile sig_atomic_t serviceMode = 0;

extern "C" void Note(int signal) {
    if (serviceMode && signal == SIGHUP) {
        reload = 1;
    } else {
        stopSignal = signal;
    }
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void CatchSignals(SignalMode mode) {
    stopSignal = 0;
    reload = 0;
    serviceMode = mode == SignalMode::Service;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    // A command: no SA_RESTART, so a wait on the line returns early and the
    // stop is seen sooner; SA_RESETHAND, so the second signal has its
    // default action. The service's waits end at a signal anyway, and it
    // stops or reloads however many come.
    action.sa_flags = mode == SignalMode::Service ? SA_RESTART : SA_RESETHAND;
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

int StopRequested() {
    return stopSignal;
}

bool TakeReload() {
    if (!reload) return false;
    reload = 0;
    return true;
}

void WaitForSignal(int64_t ms) {
    sigset_t signals, before;
    sigemptyset(&signals);
    for (int s : kSignals) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    if (!stopSignal && !reload) {
        const timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
        ppoll(nullptr, 0, &wait, &before);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace kelo::cli
