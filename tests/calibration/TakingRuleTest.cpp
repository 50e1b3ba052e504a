// What the gauge shows and what a wizard takes from an input, as the user
// leaves a page, without the toolkit: nothing before a value came, a held
// value as steady as it is, a steady input taken exactly, a noisy one by its
// middle, and the same verdict whatever the page and however the values
// bunch on their way.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/GaugeState.h"
#include "calibration/TakingRule.h"

using vurn::GaugeSpan;
using vurn::GaugeState;
using vurn::TakenValue;

namespace {

// When the values come: evenly, or in the bunches seen under Wine (at 200
// values a second, four arrive within 2 ms, then none for 18 ms).
enum class Timing { Even, Bunched };

std::int64_t arrivalMs(std::int64_t startMs, int k, int perSecond, Timing timing) {
    const std::int64_t periodMs = 1000 / perSecond;
    if (timing == Timing::Even) return startMs + k * periodMs;
    return startMs + (k / 4) * 4 * periodMs + (k % 4) * 2 / 3;
}

// A noise that wanders ±`amplitude` around `middle`, the same on each run:
// its middle is `middle`, it jumps the full ±`amplitude` once in five
// values, and the last value of a run of 5k + 2 is the top.
std::int64_t noisy(std::int64_t middle, std::int64_t amplitude, int k) {
    const std::int64_t pattern[] = {-amplitude, amplitude, -amplitude, amplitude / 2, 0};
    return middle + pattern[k % 5];
}

struct Run {
    std::int64_t startMs;
    int count;
    int perSecond;
    std::function<std::int64_t(int)> value;
};

// Feeds the runs into `state`; returns when the last value came.
std::int64_t feed(GaugeState& state, const std::vector<Run>& runs, Timing timing) {
    std::int64_t last = 0;
    for (const Run& run : runs)
        for (int k = 0; k < run.count; ++k) {
            last = arrivalMs(run.startMs, k, run.perSecond, timing);
            vurn::showLive(state, run.value(k), last);
        }
    return last;
}

struct TakeCase {
    const char* name;
    // The stored record's range, when there is one.
    std::optional<std::int64_t> storedRange;
    // When the page came up.
    std::int64_t pageMs;
    std::vector<Run> runs;
    // How long after the last value the page is left.
    std::int64_t afterMs;
    // None: nothing taken.
    std::optional<TakenValue> taken;
    const char* words;  // what the gauge says of the spread then, "" for nothing
};

const std::int64_t kMax = 1000;
const char* const kSteady0 = "steady within \xC2\xB1" "0";

std::vector<TakeCase> takeCases() {
    const auto held = [](std::int64_t v) { return [v](int) { return v; }; };
    const auto noise = [](std::int64_t middle, std::int64_t amplitude) {
        return [=](int k) { return noisy(middle, amplitude, k); };
    };
    // A first calibration: a signal like the stand-in's, a slow sweep from 0
    // with a little noise, for the first second of the run, while the span
    // reached is still narrow.
    const auto sweep = [](int k) { return std::int64_t{k} * 2 + (k % 3 - 1) * 8; };
    const auto fastMove = [](int k) { return std::int64_t{k < 4 ? k * 300 : 1000 + k % 2}; };
    return {
        {"no value yet", std::nullopt, 0, {}, 100, std::nullopt, ""},
        {"a hold of 10 s", std::nullopt, 0, {{0, 1, 100, held(kMax)}}, 10000, TakenValue{kMax, {}}, kSteady0},
        {"a hold after noise", std::nullopt, 0,
         {{0, 202, 200, noise(kMax, 40)}, {1500, 1, 100, held(kMax - 3)}}, 10000, TakenValue{kMax - 3, {}}, kSteady0},
        {"a jump after a hold", std::nullopt, 0, {{0, 1, 100, held(0)}, {10000, 1, 100, held(700)}}, 0,
         TakenValue{700, {}}, kSteady0},
        {"steady taken exactly", std::nullopt, 0, {{0, 202, 200, noise(kMax, 4)}}, 0, TakenValue{kMax + 4, {}},
         "steady within \xC2\xB1" "4"},
        {"noisy taken by its middle", std::nullopt, 0, {{0, 202, 200, noise(kMax, 40)}}, 0, TakenValue{kMax, 40},
         "noisy: \xC2\xB1" "40"},
        {"noisy, then held a moment", std::nullopt, 0, {{0, 202, 200, noise(kMax, 40)}}, 600, TakenValue{kMax, 40},
         "noisy: \xC2\xB1" "40"},
        {"few values, noisy", std::nullopt, 0, {{0, 12, 10, noise(0, 40)}}, 0, TakenValue{0, 40}, "noisy: \xC2\xB1" "40"},
        // An axis moved across its range in a few big changes, as a server
        // that samples seldom sends them, then held with a count of jitter.
        {"moved fast, then held", std::nullopt, 0, {{0, 12, 100, fastMove}}, 0, TakenValue{1001, {}},
         "steady within \xC2\xB1" "1"},
        // Noise on the page before, one value on this one: that value.
        {"only this page's values", std::nullopt, 1100, {{0, 202, 200, noise(kMax, 40)}, {1200, 1, 100, held(3)}},
         0, TakenValue{3, {}}, kSteady0},
        {"noise on this page only", std::nullopt, 600, {{0, 202, 200, noise(kMax, 40)}}, 0, TakenValue{kMax, 40},
         "noisy: \xC2\xB1" "40"},
        // The same noise on the ranges of two stored records.
        {"\xC2\xB1" "10 on a range of 100", 100, 0, {{0, 202, 200, noise(50, 10)}}, 0, TakenValue{50, 10},
         "noisy: \xC2\xB1" "10"},
        {"\xC2\xB1" "40 on a range of 100", 100, 0, {{0, 202, 200, noise(50, 40)}}, 0, TakenValue{50, 40},
         "noisy: \xC2\xB1" "40"},
        {"\xC2\xB1" "10 on a range of 4000", 4000, 0, {{0, 202, 200, noise(4000, 10)}}, 0, TakenValue{4010, {}},
         "steady within \xC2\xB1" "10"},
        {"\xC2\xB1" "40 on a range of 4000", 4000, 0, {{0, 202, 200, noise(4000, 40)}}, 0, TakenValue{4040, {}},
         "steady within \xC2\xB1" "40"},
        {"\xC2\xB1" "50 on a range of 4000", 4000, 0, {{0, 202, 200, noise(4000, 50)}}, 0, TakenValue{4000, 50},
         "noisy: \xC2\xB1" "50"},
        // No record: the span reached, at least kJudgedRangeFloor.
        {"\xC2\xB1" "10, first calibration", std::nullopt, 0, {{0, 202, 200, noise(0, 10)}}, 0, TakenValue{10, {}},
         "steady within \xC2\xB1" "10"},
        {"the first second of a run", std::nullopt, 0, {{0, 200, 200, sweep}}, 0, TakenValue{sweep(199), {}},
         "steady within \xC2\xB1" "5"},
    };
}

TEST(TakingRule, WhatLeavingAPageTakes) {
    for (const Timing timing : {Timing::Even, Timing::Bunched})
        for (const TakeCase& c : takeCases()) {
            SCOPED_TRACE(std::string(c.name) + (timing == Timing::Bunched ? ", bunched" : ", even"));
            GaugeState state;
            if (c.storedRange) vurn::showStored(state, {0, std::nullopt, *c.storedRange});
            vurn::showPage(state, c.pageMs);
            const std::int64_t now = feed(state, c.runs, timing) + c.afterMs;
            EXPECT_EQ(vurn::takeValue(state, now), c.taken);
            const auto spread = vurn::spreadAt(state, now);
            EXPECT_EQ(spread ? vurn::spreadText(spread->spread, spread->noisy) : "", c.words);
            EXPECT_EQ(state.needle.has_value(), !c.runs.empty()) << "a needle only once a value came";
        }
}

// The words of a value taken, as the next page shows them.
TEST(TakingRule, WordsSayHowTheValueWasTaken) {
    EXPECT_EQ(vurn::takenWords("Minimum", {3, std::nullopt}), "Minimum: 3");
    EXPECT_EQ(vurn::takenWords("Minimum", {3, 40}),
              "Minimum: 3, the middle of the last half second: the input was noisy, \xC2\xB1" "40");
    EXPECT_EQ(vurn::takenWords("Center", {-512, 7}),
              "Center: -512, the middle of the last half second: the input was noisy, \xC2\xB1" "7");
}

TEST(TakingRule, MiddleIsAValueTheInputGave) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> values;  // one each 100 ms, the last at 1000
        std::int64_t sinceMs;
        std::size_t atLeast;
        std::optional<std::int64_t> middle;
        std::int64_t notBeforeMs = 0;
    };
    const Case cases[] = {
        {"none", {}, 0, 9, std::nullopt},
        {"odd", {1, 9, 5, 7, 3}, 0, 1, 5},
        {"even: the lower middle", {1, 9, 5, 7}, 0, 1, 5},
        {"only the window", {100, 100, 100, 1, 2, 3}, 800, 1, 2},
        {"at least the last three", {100, 100, 100, 1, 2, 3}, 1000, 3, 2},
        {"fewer than asked for", {4, 8}, 2000, 9, 4},
        {"none from before", {100, 100, 100, 1, 2, 3}, 1000, 9, 2, 800},
        {"none left", {100, 100}, 1000, 9, std::nullopt, 2000},
        {"32-bit ends", {-2147483648LL, 2147483647LL, -2147483648LL}, 0, 1, -2147483648LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vurn::LiveTrace trace;
        std::int64_t ms = 1000 - 100 * static_cast<std::int64_t>(c.values.size() - 1);
        for (const std::int64_t value : c.values) trace.add(value, (ms += 100) - 100);
        EXPECT_EQ(vurn::middleOfLast(trace, c.sinceMs, c.atLeast, c.notBeforeMs), c.middle);
    }
}

// The trace: a value holds until the next comes, so a hold draws a flat line
// to now, and the value after it a step in one column, not a ramp.
TEST(GaugeTraceColumns, HoldsDrawFlatAndJumpsDrawSteps) {
    const int width = 100;  // 40 ms a column
    struct Case {
        const char* name;
        std::vector<vurn::LiveTrace::Sample> samples;  // ms, value
        std::int64_t nowMs;
        // Columns from the first that holds a value: the span each shows.
        std::vector<std::pair<int, GaugeSpan>> expected;
        int firstFilled;  // -1: none
    };
    const Case cases[] = {
        {"nothing yet", {}, 10000, {}, -1},
        {"held for 10 s", {{0, 700}}, 10000, {{0, {700, 700, false}}, {99, {700, 700, false}}}, 0},
        {"a jump after a hold", {{0, 700}, {10000, 100}}, 10000,
         {{0, {700, 700, false}}, {98, {700, 700, false}}, {99, {100, 700, false}}}, 0},
        {"from the first value on", {{8000, 5}}, 10000,
         {{48, {}}, {49, {5, 5, false}}, {99, {5, 5, false}}}, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vurn::LiveTrace trace;
        for (const auto& s : c.samples) trace.add(s.value, s.ms);
        const std::vector<GaugeSpan> columns = vurn::traceColumns(trace, c.nowMs, width);
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(width));
        int firstFilled = -1;
        for (int k = 0; k < width && firstFilled < 0; ++k)
            if (!columns[k].empty) firstFilled = k;
        EXPECT_EQ(firstFilled, c.firstFilled);
        for (const auto& [column, span] : c.expected) EXPECT_EQ(columns[column], span) << "column " << column;
        // Every column after the first holds a value: the line goes on.
        for (int k = firstFilled < 0 ? width : firstFilled; k < width; ++k) EXPECT_FALSE(columns[k].empty) << "column " << k;
    }
}

// The trace's height is one scale for the input, wider than its noise: ±40
// draws four times as high as ±10.
TEST(GaugeTraceColumns, HeightShowsTheAmplitude) {
    const auto height = [](std::int64_t amplitude, std::int64_t range) {
        GaugeState state;
        vurn::showStored(state, {0, std::nullopt, range});
        for (int k = 0; k < 200; ++k) vurn::showLive(state, noisy(500, amplitude, k), 5 * k);
        return vurn::traceHeight(state.trace, 0, vurn::steadyLimit(vurn::judgedRange(state)));
    };
    for (const std::int64_t range : {1000, 4000}) {
        SCOPED_TRACE(range);
        const GaugeSpan forTen = height(10, range);
        EXPECT_EQ(forTen, height(40, range));
        EXPECT_GE(forTen.high, 540);
        EXPECT_LE(forTen.low, 460);
    }
    // Noise wider than that widens the height to hold it.
    EXPECT_EQ(height(400, 1000), (GaugeSpan{100, 900, false}));
    EXPECT_TRUE(vurn::traceHeight(vurn::LiveTrace{}, 0, 10).empty);
    // After a move, the height follows the last second: the noise at the
    // new end shows at the same scale, the old end lies beyond it.
    vurn::LiveTrace moved;
    for (int k = 0; k < 200; ++k) moved.add(noisy(0, 40, k), 5 * k);
    for (int k = 0; k < 200; ++k) moved.add(noisy(1000, 40, k), 2000 + 5 * k);
    EXPECT_EQ(vurn::traceHeight(moved, 2500, 10), (GaugeSpan{920, 1080, false}));
    EXPECT_EQ(vurn::traceHeight(moved, 3500, 10), (GaugeSpan{920, 1080, false})) << "held since 2995";
}

// The words for one input at one moment are the same on every page: the
// range they are judged against is the input's, not the page's scale.
TEST(GaugeTraceColumns, TheVerdictFollowsTheInputsRange) {
    GaugeState state;
    for (int k = 0; k < 200; ++k) vurn::showLive(state, noisy(0, 10, k), 5 * k);
    EXPECT_EQ(vurn::judgedRange(state), vurn::kJudgedRangeFloor) << "a first calibration, the axis at its minimum";
    for (int k = 0; k < 200; ++k) vurn::showLive(state, 1180 + noisy(0, 10, k), 1000 + 5 * k);
    EXPECT_EQ(vurn::judgedRange(state), 1180 + 20);
    vurn::showStored(state, {-100, std::nullopt, 4000});
    EXPECT_EQ(vurn::judgedRange(state), 4100) << "a stored record's range counts, not the span reached";
}

// On a first calibration the scale is not built around the first values:
// they would fill it, and the reached band could not show how far the axis
// went.
TEST(GaugeTraceColumns, FirstCalibrationScaleStartsWide) {
    GaugeState state;
    vurn::showLive(state, 30, 0);
    vurn::showLive(state, 74, 1);
    EXPECT_EQ(state.scale, (GaugeSpan{0, vurn::kJudgedRangeFloor, false}));
    GaugeState signedInput;
    vurn::showLive(signedInput, -512, 0);
    EXPECT_LE(signedInput.scale.low, -512);
    EXPECT_EQ(signedInput.scale.high, vurn::kJudgedRangeFloor);
}

}  // namespace
