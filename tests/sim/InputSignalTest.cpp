/*
 * Samples simulated input values at chosen times and checks that they keep to their range, reach
 * both ends, move slowly and differ between objects. Time is passed in as seconds and generators
 * get fixed seeds, so no test waits for a clock.
 */
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "sim/InputSignal.h"

namespace vurn::sim {
namespace {

struct Range {
    std::int32_t min, max;
};

// Includes a range of the single value 7, and the full 32-bit range, whose width of 4294967295
// does not fit in std::int32_t.
const Range kRanges[] = {{0, 1023}, {-512, 511}, {0, 255}, {7, 7}, {-1, 0}, {INT32_MIN, INT32_MAX}};

TEST(InputSignal, StaysWithinRangeAndSweepsAllOfIt) {
    std::mt19937 rng(1);
    for (const Range r : kRanges) {
        SCOPED_TRACE(std::to_string(r.min) + ".." + std::to_string(r.max));
        std::int32_t lowest = r.max, highest = r.min;
        for (int step = 0; step <= 1000; ++step) {
            const double t = step * kInputPeriodSeconds / 1000;
            const std::int32_t smooth = smoothInputValue(0x12305300, r.min, r.max, t);
            const std::int32_t noisy = addNoise(smooth, r.min, r.max, rng);
            ASSERT_GE(smooth, r.min);
            ASSERT_LE(smooth, r.max);
            ASSERT_GE(noisy, r.min);
            ASSERT_LE(noisy, r.max);
            lowest = std::min(lowest, smooth);
            highest = std::max(highest, smooth);
        }
        // Exact equality: among the 1001 samples over one period, one must land on each end
        // itself, so rounding that stops one short fails.
        EXPECT_EQ(lowest, r.min);
        EXPECT_EQ(highest, r.max);
    }
}

TEST(InputSignal, MovesSlowlyEnoughToFollow) {
    // 50 ms apart, the value moves by no more than a few percent of the range
    const std::int32_t min = 0, max = 1000;
    for (int step = 0; step < 400; ++step) {
        const double t = step * 0.05;
        const int a = smoothInputValue(0x12305400, min, max, t);
        const int b = smoothInputValue(0x12305400, min, max, t + 0.05);
        ASSERT_LE(std::abs(a - b), 20) << "at " << t << " s";
    }
}

TEST(InputSignal, NoiseIsSmallButPresent) {
    std::mt19937 rng(2);
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        const int v = addNoise(500, 0, 1000, rng);
        ASSERT_LE(std::abs(v - 500), 5);
        moved = moved || v != 500;
    }
    EXPECT_TRUE(moved);
}

TEST(InputSignal, InputsDoNotMoveInLockstep) {
    int differ = 0;
    for (int step = 0; step < 20; ++step)
        differ += smoothInputValue(0x12305300, 0, 1023, step * 0.5) != smoothInputValue(0x12505401, 0, 1023, step * 0.5);
    // Two curves may meet at some instants, so 11 differing samples out of 20 are enough.
    EXPECT_GT(differ, 10);
}

}  // namespace
}  // namespace vurn::sim
