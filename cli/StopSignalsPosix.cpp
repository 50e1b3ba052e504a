/*
 * Turns SIGINT and SIGTERM into one flag for the whole process; the saved handlers are shared too,
 * so one StopSignals lives at a time.
 */
#include "cli/StopSignals.h"

#include <csignal>

namespace vurn::cli {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal's handler");

struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

void onStopSignal(int) { g_stop = true; }

}  // namespace

StopSignals::StopSignals() {
    g_stop = false;
    // Zeroed, so without SA_RESTART: a blocking system call may return with EINTR.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
}

const std::atomic<bool>& StopSignals::stopRequested() const { return g_stop; }

}  // namespace vurn::cli
