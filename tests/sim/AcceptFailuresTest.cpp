#include <gtest/gtest.h>

#include "sim/AcceptFailures.h"

namespace vurn::sim {
namespace {

using namespace std::chrono_literals;

// A failing accept is retried every 100 ms: one line a second says how many
// failures it stands for, and the first client accepted after says the rest.
TEST(AcceptFailures, SaysAFailureAtMostOnceASecondWithItsCount) {
    AcceptFailures failures;
    const auto start = AcceptFailures::Clock::time_point{};
    EXPECT_EQ(failures.accepted(), std::nullopt) << "nothing failed";
    std::vector<std::string> said;
    for (int i = 0; i < 25; ++i)
        if (auto line = failures.failed("Too many open files", start + i * 100ms)) said.push_back(*line);
    EXPECT_EQ(said, (std::vector<std::string>{"accept failed: Too many open files",
                                              "accept failed 10 times: Too many open files",
                                              "accept failed 10 times: Too many open files"}));
    EXPECT_EQ(failures.accepted(), "accepting clients again (accept failed 4 more times: Too many open files)");
    EXPECT_EQ(failures.accepted(), std::nullopt);
    // A new run of failures is said at once.
    EXPECT_EQ(failures.failed("No buffer space available", start + 2600ms), "accept failed: No buffer space available");
    EXPECT_EQ(failures.accepted(), "accepting clients again");
}

}  // namespace
}  // namespace vurn::sim
