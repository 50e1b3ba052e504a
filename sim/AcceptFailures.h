// A failing accept (out of descriptors, say) fails again at every retry:
// it is said at most once a second, with how many failures the line stands
// for, and once more when accepting works again.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace vurn::sim {

constexpr std::chrono::seconds kAcceptReportInterval{1};

class AcceptFailures {
public:
    using Clock = std::chrono::steady_clock;
    // The line to print for a failure for `reason` at `now`, or nothing
    // while one was printed within the last kAcceptReportInterval.
    std::optional<std::string> failed(const std::string& reason, Clock::time_point now);
    // A client was accepted: the line that ends a run of failures, or
    // nothing when there was none.
    std::optional<std::string> accepted();

private:
    std::optional<Clock::time_point> m_lastSaid;
    std::size_t m_unsaid = 0;  // failures since the last line
    std::size_t m_total = 0;   // failures since accepting last worked
    std::string m_reason;
};

}  // namespace vurn::sim
