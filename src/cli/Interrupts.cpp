/*
 * Both handlers set one lock-free flag. Long commands poll it, through the returned reference or
 * interruptRequested(). sa_flags stays zero, so an interrupted system call fails with EINTR
 * instead of restarting.
 */
#include "cli/Interrupts.h"

#include <unistd.h>

#include <csignal>

#include "cli/CliCommand.h"

namespace vorenta::cli {

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

extern "C" void onInterruptSignal(int) {
    if (requested.exchange(true)) _exit(kExitCancelled);  // the second signal: no more waiting
}

}  // namespace

const std::atomic<bool>& installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    return requested;
}

bool interruptRequested() {
    return requested.load();
}

}  // namespace vorenta::cli
