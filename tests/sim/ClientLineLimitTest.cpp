#include <gtest/gtest.h>

#include "sim/ClientLineLimit.h"

namespace vurn::sim {
namespace {

using Clock = ClientLineLimit::Clock;

// Each address has its own allowance per window; what was held back is
// said with the first line of a later window.
TEST(ClientLineLimit, LimitsEachAddressAndSaysWhatItHeldBack) {
    const Clock::time_point t0{};
    const auto later = t0 + kClientLineWindow;
    ClientLineLimit limit;
    for (unsigned i = 0; i < kClientLinesPerWindow; ++i) ASSERT_TRUE(limit.admit("10.0.0.1", "bad", t0));
    const struct {
        const char* address;
        Clock::time_point at;
        std::optional<std::string> want;
    } steps[] = {
        {"10.0.0.1", t0, std::nullopt},
        {"10.0.0.1", t0 + kClientLineWindow / 2, std::nullopt},
        {"10.0.0.2", t0, "bad"},  // another address has its own share
        {"10.0.0.1", later, "bad (2 more lines caused by 10.0.0.1 not shown)"},
        {"10.0.0.1", later, "bad"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(limit.admit(step.address, "bad", step.at), step.want) << step.address;
}

// Past the addresses it follows one by one, new ones share one allowance:
// memory stays bounded whatever the number of clients.
TEST(ClientLineLimit, ManyAddressesShareOneAllowance) {
    const Clock::time_point t0{};
    ClientLineLimit limit;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < kMaxClientAddresses + 100; ++i)
        if (limit.admit("10.1." + std::to_string(i), "bad", t0)) ++shown;
    EXPECT_EQ(shown, kMaxClientAddresses + kClientLinesPerWindow);
    // Once their windows have ended, addresses are followed one by one again.
    EXPECT_TRUE(limit.admit("10.2.0.1", "bad", t0 + kClientLineWindow));
}

}  // namespace
}  // namespace vurn::sim
