// How `vurn-cal watch` is asked to stop: SIGINT or SIGTERM, or on Windows
// the console's Ctrl-C, Ctrl-Break and close.
#pragma once

#include <atomic>

namespace vurn::cli {

// While one lives, a stop request sets stopRequested() instead of ending
// the process; the handlers before it come back when it goes.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const std::atomic<bool>& stopRequested() const;
};

}  // namespace vurn::cli
