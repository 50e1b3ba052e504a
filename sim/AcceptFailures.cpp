/*
 * Turns a run of accept failures into few lines: failed() counts each one and speaks at most once
 * per interval, and accepted() reports the rest and resets the state.
 */
#include "sim/AcceptFailures.h"

#include <utility>

namespace vurn::sim {

std::optional<std::string> AcceptFailures::failed(const std::string& reason, Clock::time_point now) {
    ++m_unsaid;
    ++m_total;
    m_reason = reason;
    if (m_lastSaid && now - *m_lastSaid < kAcceptReportInterval) return std::nullopt;
    m_lastSaid = now;
    // Failures at 0, 0.2, 0.5 and 1 s print at 0 and at 1, the latter saying "3 times".
    const std::size_t count = std::exchange(m_unsaid, 0);
    return "accept failed" + (count > 1 ? " " + std::to_string(count) + " times" : std::string()) + ": " + reason;
}

std::optional<std::string> AcceptFailures::accepted() {
    if (m_total == 0) return std::nullopt;
    std::string line = "accepting clients again";
    if (m_unsaid > 0) line += " (accept failed " + std::to_string(m_unsaid) + " more times: " + m_reason + ")";
    *this = AcceptFailures();
    return line;
}

}  // namespace vurn::sim
