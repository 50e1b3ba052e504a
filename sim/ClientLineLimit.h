// Lines that clients cause (bad lengths, comings and goings) are let through
// at most kClientLinesPerWindow per client address in each window, so that
// a flood of connections cannot flood the console. The lines held back are
// counted and said with the next line let through.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace vurn::sim {

constexpr unsigned kClientLinesPerWindow = 10;
constexpr std::chrono::seconds kClientLineWindow{10};
// Addresses followed one by one; past this, new ones share one allowance.
constexpr std::size_t kMaxClientAddresses = 1024;

class ClientLineLimit {
public:
    using Clock = std::chrono::steady_clock;
    // The line to print for a client at `address`, or nothing when it is
    // held back.
    std::optional<std::string> admit(const std::string& address, const std::string& line, Clock::time_point now);

private:
    struct Window {
        Clock::time_point start;
        unsigned shown = 0;
        std::size_t held = 0;
    };
    Window& windowOf(const std::string& address, Clock::time_point now);

    std::map<std::string, Window> m_windows;
};

}  // namespace vurn::sim
