// The gauge's numbers, without the toolkit: the scale that widens and never
// narrows, where values fall on it, the ring of live values and their spread.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/GaugeState.h"

using vurn::GaugeSpan;

namespace {

// The limits are held in 64 bits because the cases below go past them: -kInt32Min is 2147483648,
// one more than a 32-bit integer holds.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

TEST(GaugeScale, WidensWithRoomOnTheSideThatGrew) {
    struct Case {
        const char* name;
        GaugeSpan before;
        std::int64_t value;
        GaugeSpan after;
    };
    // The room added is an eighth of the new width, on the side that grew. For 1200 on 0..1000 the
    // width becomes 1200 and the room 150, so the high end is 1350; for -200 the low end becomes
    // -200 - 150 = -350. A first value gets one count on each side, and a value exactly on an end
    // changes nothing.
    const Case cases[] = {
        {"first value", {}, 500, {499, 501, false}},
        {"inside", {0, 1000, false}, 500, {0, 1000, false}},
        {"on an end", {0, 1000, false}, 1000, {0, 1000, false}},
        {"above", {0, 1000, false}, 1200, {0, 1350, false}},
        {"below", {0, 1000, false}, -200, {-350, 1000, false}},
        {"32-bit ends", {0, 0, false}, kInt32Min, {kInt32Min - (-kInt32Min / 8), 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GaugeSpan after = vurn::spanWithRoom(c.before, c.value);
        EXPECT_EQ(after.low, c.after.low);
        EXPECT_EQ(after.high, c.after.high);
        EXPECT_FALSE(after.empty);
    }
}

// A sweep with noise on top, then a jump far out and back: every value lies
// on the scale, the scale never narrows, and it moves its ends on few values.
TEST(GaugeScale, NeverNarrowsAndMovesOnFewValues) {
    vurn::GaugeState state;
    std::vector<std::int64_t> values;
    // The noise term runs from -9 to 9 in a cycle of seven, so the sweep keeps stepping back by up
    // to 17 counts while it climbs.
    for (int k = 0; k <= 1000; ++k) values.push_back(k + (k % 7) * 3 - 9);
    values.push_back(50000);
    for (int k = 1000; k >= -1000; --k) values.push_back(k);
    GaugeSpan before = state.scale;
    int moves = 0;
    std::int64_t ms = 0;
    for (const std::int64_t value : values) {
        vurn::showLive(state, value, ++ms);
        const GaugeSpan& now = state.scale;
        ASSERT_LE(now.low, value);
        ASSERT_GE(now.high, value);
        // The ends of an empty scale mean nothing, so the comparison starts with the second value.
        // Filling the scale the first time still counts as a move below.
        if (!before.empty) {
            ASSERT_LE(now.low, before.low) << "narrowed at " << value;
            ASSERT_GE(now.high, before.high) << "narrowed at " << value;
        }
        if (!(now == before)) ++moves;
        before = now;
    }
    // Room in proportion to the width lets each move cover many later values. Without it, nearly
    // every new extreme of the sweep would move an end.
    EXPECT_LT(moves, 60) << "of " << values.size() << " values";
    // The reached span holds the exact extremes, without the room that the scale adds.
    EXPECT_EQ(state.reached.low, -1000);
    EXPECT_EQ(state.reached.high, 50000);
    EXPECT_EQ(state.needle, -1000);
}

TEST(GaugeScale, ColumnOfAValue) {
    struct Case {
        GaugeSpan scale;
        std::int64_t value;
        int width;
        int x;
    };
    // Columns run from 0 to width - 1, and values off the scale are held at the nearest end. For 0
    // on -512..511 with 300 columns, 512 * 299 / 1023 is 149.6, rounded down to 149. The full
    // 32-bit scale needs 64-bit products. An empty scale or one of zero width puts the value in
    // the middle, 300 / 2 = 150, and a width of 0 gives column 0.
    const Case cases[] = {
        {{0, 100, false}, 0, 101, 0},
        {{0, 100, false}, 100, 101, 100},
        {{0, 100, false}, 50, 101, 50},
        {{0, 100, false}, -5, 101, 0},
        {{0, 100, false}, 500, 101, 100},
        {{-512, 511, false}, 0, 300, 149},
        {{kInt32Min, kInt32Max, false}, kInt32Max, 300, 299},
        {{kInt32Min, kInt32Max, false}, kInt32Min, 300, 0},
        {{}, 7, 300, 150},
        {{5, 5, false}, 5, 300, 150},
        {{0, 100, false}, 50, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vurn::gaugeX(c.scale, c.value, c.width), c.x)
            << c.scale.low << ".." << c.scale.high << " value " << c.value << " width " << c.width;
}

TEST(GaugeTrace, RingKeepsTheLatestInOrder) {
    vurn::LiveTrace trace;
    // Three full rounds and five more leave the oldest kept sample in the middle of the ring, so a
    // walk that started at slot 0 would come out in the wrong order.
    const std::int64_t total = 3 * static_cast<std::int64_t>(vurn::LiveTrace::kCapacity) + 5;
    for (std::int64_t k = 0; k < total; ++k) trace.add(k * 10, k);
    EXPECT_EQ(trace.size(), vurn::LiveTrace::kCapacity);
    std::vector<std::int64_t> seen;
    trace.forEachSince(0, [&](const vurn::LiveTrace::Sample& s) { seen.push_back(s.value); });
    ASSERT_EQ(seen.size(), vurn::LiveTrace::kCapacity);
    // Sample k has the value k * 10, so the oldest one left is k = total - kCapacity.
    EXPECT_EQ(seen.front(), (total - static_cast<std::int64_t>(vurn::LiveTrace::kCapacity)) * 10);
    EXPECT_EQ(seen.back(), (total - 1) * 10);
    seen.clear();
    // The start time is inclusive: the sample at total - 3 is itself visited, which makes three
    // values.
    trace.forEachSince(total - 3, [&](const vurn::LiveTrace::Sample& s) { seen.push_back(s.value); });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{(total - 3) * 10, (total - 2) * 10, (total - 1) * 10}));
}

// Only the last second counts, and the value held at its start; the threshold is a hundredth of the scale,
// and never below 4 counts.
namespace {
// Both ends are included, so 0 to 1023 by 1 gives 1024 values. The step must be positive or the
// loop does not end.
std::vector<std::int64_t> ramp(std::int64_t from, std::int64_t to, std::int64_t step) {
    std::vector<std::int64_t> values;
    for (std::int64_t v = from; v <= to; v += step) values.push_back(v);
    return values;
}
// Only the one element is moved, so the series returns to its course right after it; the index
// must lie within the series.
std::vector<std::int64_t> withJump(std::vector<std::int64_t> values, std::size_t at, std::int64_t by) {
    values[at] += by;
    return values;
}
}  // namespace

TEST(GaugeTrace, SpreadSaysSteadyOrNoisy) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> values;  // one a millisecond, the last at 5000
        std::int64_t range;                // what the noise is judged against
        const char* text;
    };
    // With a range of 1023 the threshold is about 10, so 80 counts to and fro, shown as 40, is
    // noisy. With 4095 it is about 40, and 30 is steady. For 255 a hundredth is under 3, so the
    // floor of 4 applies: 5 is noisy, while 4 itself is still steady. The climb from 0 to 705 adds
    // nothing, since travel in one direction is not noise. The literals are split because a hex
    // escape would otherwise take in the digit after it.
    const Case cases[] = {
        {"held still", {500, 501, 502, 503, 500}, 1023, "steady within \xC2\xB1" "1"},
        {"one value", {500}, 1023, "steady within \xC2\xB1" "0"},
        {"one count apart", {500, 501}, 1023, "steady within \xC2\xB1" "0"},
        {"moved fast, then held", {0, 350, 700, 705, 703}, 1023, "steady within \xC2\xB1" "1"},
        {"loose wire", {460, 540, 460, 540, 460, 540}, 1023, "noisy: \xC2\xB1" "40"},
        {"wide range", {1000, 1060, 1000, 1060}, 4095, "steady within \xC2\xB1" "30"},
        {"narrower range", {1000, 1060, 1000, 1060}, 1000, "noisy: \xC2\xB1" "30"},
        {"small range", {100, 110, 100, 110}, 255, "noisy: \xC2\xB1" "5"},
        {"at the floor", {100, 108, 100, 108}, 255, "steady within \xC2\xB1" "4"},
        // Turned across the range in about a second: no jump, however far it went.
        {"turned by hand", ramp(0, 1023, 1), 1023, "steady within \xC2\xB1" "0"},
        {"turned with a jump", withJump(ramp(0, 1023, 1), 600, 80), 1023, "noisy: \xC2\xB1" "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vurn::LiveTrace trace;
        // A wild value long before, then the first value: the one before the
        // spread's second held until the next came.
        trace.add(-100000, 0);
        trace.add(c.values.front(), 100);
        // The start time is counted back so that the last value lands on 5000: five values run
        // from 4996 to 5000.
        std::int64_t ms = 5000 - static_cast<std::int64_t>(c.values.size()) + 1;
        for (const std::int64_t value : c.values) trace.add(value, ms++);
        const auto spread = vurn::spreadSince(trace, 5000 - vurn::kSpreadMs);
        ASSERT_TRUE(spread.has_value());
        EXPECT_EQ(vurn::spreadText(*spread, vurn::isNoisy(*spread, c.range)), c.text);
    }
    vurn::LiveTrace held;
    EXPECT_FALSE(vurn::spreadSince(held, 1).has_value()) << "no value yet";
    held.add(5, 0);
    held.add(9, 1);
    // No sample falls after 2000, so the last value, 9, is taken as held throughout and the spread
    // is 0. The step from 5 to 9 came earlier and does not count.
    EXPECT_EQ(vurn::spreadSince(held, 2000), 0) << "held still since long before, sent once";
}

TEST(GaugeMarks, OfARecordByKind) {
    using vurn::RecordKind;
    struct Case {
        const char* name;
        vurn::CalRecord record;
        RecordKind kind;
        // An empty optional means that the record has no such mark; 0 and -1 are real positions.
        std::optional<std::int64_t> minimum, center, maximum;
    };
    // The kind decides how the same 32 bits are read: 0xFFFFFE00 is -512 for an input, while
    // 0xFFFFFFFF stays 4294967295 for a servo. Only the three-point kind has a center, and there
    // kNoCenter is read as a plain -1 instead of being left out.
    const Case cases[] = {
        {"two-point, negative", {0xFFFFFE00u, 511, vurn::kNoCenter}, RecordKind::TwoPointInput, -512, std::nullopt, 511},
        {"three-point", {0, 1023, 512}, RecordKind::ThreePointInput, 0, 512, 1023},
        {"three-point, center none", {0, 1023, vurn::kNoCenter}, RecordKind::ThreePointInput, 0, -1, 1023},
        {"servo, unsigned", {1000, 0xFFFFFFFFu, vurn::kNoCenter}, RecordKind::ServoGauge, 1000, std::nullopt,
         4294967295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vurn::GaugeMarks marks = vurn::recordMarks(c.record, c.kind);
        EXPECT_EQ(marks.minimum, c.minimum);
        EXPECT_EQ(marks.center, c.center);
        EXPECT_EQ(marks.maximum, c.maximum);
    }
}

// A servo's scale is its output range, widened for stored ends beyond it;
// the value sent moves the needle only.
TEST(GaugeMarks, ServoScaleIsTheOutputRangeAndWhatLiesBeyond) {
    // The steps share one state, so their order matters: each check rests on the scale left by the
    // calls before it.
    vurn::GaugeState state;
    vurn::showOutputs(state, 0, 255);
    EXPECT_EQ(state.scale, (GaugeSpan{0, 255, false}));
    vurn::showSent(state, 127);
    EXPECT_EQ(state.scale, (GaugeSpan{0, 255, false}));
    EXPECT_EQ(state.needle, 127);
    vurn::showStored(state, {100, std::nullopt, 600});
    EXPECT_EQ(state.outputs, (GaugeSpan{0, 255, false}));
    EXPECT_EQ(state.scale.low, 0);
    // The stored 600 lies beyond 255 and widens the scale with room to spare, hence greater than
    // and not equal. The output range itself stays 0..255.
    EXPECT_GT(state.scale.high, 600);
    vurn::showTaken(state, {20, std::nullopt, std::nullopt});
    EXPECT_EQ(state.taken.minimum, 20);
    EXPECT_EQ(state.scale.low, 0) << "a taken value inside does not move the scale";
}

}  // namespace
