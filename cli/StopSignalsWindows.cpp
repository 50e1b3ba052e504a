#include "cli/StopSignals.h"

#include <windows.h>

namespace vurn::cli {

namespace {

std::atomic<bool> g_stop{false};

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        g_stop = true;
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

StopSignals::StopSignals() {
    g_stop = false;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() { ::SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

const std::atomic<bool>& StopSignals::stopRequested() const { return g_stop; }

}  // namespace vurn::cli
