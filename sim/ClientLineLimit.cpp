/*
 * Rations lines per client address: admit() finds the address's window, starts it afresh once its
 * time is up, then counts the line as shown or held back.
 */
#include "sim/ClientLineLimit.h"

namespace vurn::sim {

namespace {

// Where the addresses beyond kMaxClientAddresses are counted.
const std::string kOtherAddresses = "other addresses";

}  // namespace

ClientLineLimit::Window& ClientLineLimit::windowOf(const std::string& address, Clock::time_point now) {
    if (const auto it = m_windows.find(address); it != m_windows.end()) return it->second;
    if (m_windows.size() >= kMaxClientAddresses) {
        // Windows that have ended with nothing held back tell nothing more.
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = now - it->second.start >= kClientLineWindow && it->second.held == 0 ? m_windows.erase(it)
                                                                                     : std::next(it);
    }
    const bool room = m_windows.size() < kMaxClientAddresses;
    // emplace() leaves an existing shared entry as it is, so its counts carry on; with that entry
    // the map can reach 1025.
    return m_windows.emplace(room ? address : kOtherAddresses, Window{now}).first->second;
}

std::optional<std::string> ClientLineLimit::admit(const std::string& address, const std::string& line,
                                                  Clock::time_point now) {
    Window& w = windowOf(address, now);
    std::size_t heldBefore = 0;
    if (now - w.start >= kClientLineWindow) {
        // Read before the reset below wipes it: after 25 lines in one window, 10 of them shown,
        // the next line let through reports 15.
        heldBefore = w.held;
        w = Window{now};
    }
    if (w.shown >= kClientLinesPerWindow) {
        ++w.held;
        return std::nullopt;
    }
    ++w.shown;
    if (heldBefore == 0) return line;
    return line + " (" + std::to_string(heldBefore) + " more lines caused by " + address + " not shown)";
}

}  // namespace vurn::sim
