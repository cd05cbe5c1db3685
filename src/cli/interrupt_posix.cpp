// Interrupt requests on POSIX systems: SIGINT, SIGTERM, SIGQUIT and SIGUSR1, and SIGHUP when
// the terminal or the SSH session goes away.
#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "cli/cli.h"
#include "cli/interrupt.h"

namespace talpir::cli {

namespace {

std::atomic<int> g_signal{0};  // the first request's signal
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onSignal(int number) {
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
}

void catchSignal(int number) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(number, &action, nullptr);
}

}  // namespace

void installInterruptHandler() {
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    catchSignal(SIGHUP);
    // Their default would end the program mid-block, with no record and the lock file left.
    catchSignal(SIGQUIT);
    catchSignal(SIGUSR1);
}

bool interrupted() {
    return g_signal.load() != 0;
}

int interruptExit() {
    return g_signal.load() == SIGHUP ? kExitHangUp : kExitInterrupted;
}

void joinHoldingStops(std::vector<std::thread>& threads) {
    // The kernel hands a signal to the main thread first: taken here, it would leave a port
    // thread asleep in poll until its wait ends. Held back, it cuts that wait short.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
        sigaddset(&stops, number);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    for (std::thread& thread : threads) {
        thread.join();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace talpir::cli
