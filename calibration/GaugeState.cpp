#include "calibration/GaugeState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vurn {

namespace {
// Spread at or below this many counts is steady on any scale: a converter
// wanders by a count or two even on a sound potentiometer held still.
constexpr std::int64_t kSteadyCounts = 4;
// Beyond a hundredth of the scale the input is noisy: a worn track or a
// loose contact jumps by far more than that, and on a gauge some 300 pixels
// wide that is where the needle's shake starts to show.
constexpr std::int64_t kNoisyShareOfScale = 100;
// A side that grows gets this share of the grown span more.
constexpr std::int64_t kRoomShare = 8;

void cover(GaugeSpan& span, const std::optional<std::int64_t>& value, bool room) {
    if (value) span = room ? spanWithRoom(span, *value) : spanWith(span, *value);
}
void cover(GaugeSpan& span, const GaugeMarks& marks, bool room) {
    cover(span, marks.minimum, room);
    cover(span, marks.center, room);
    cover(span, marks.maximum, room);
}
}  // namespace

GaugeSpan spanWith(GaugeSpan span, std::int64_t value) {
    if (span.empty) return {value, value, false};
    span.low = std::min(span.low, value);
    span.high = std::max(span.high, value);
    return span;
}

GaugeSpan spanWithRoom(GaugeSpan span, std::int64_t value) {
    if (!span.empty && value >= span.low && value <= span.high) return span;
    GaugeSpan grown = spanWith(span, value);
    const std::int64_t room = std::max<std::int64_t>(1, (grown.high - grown.low) / kRoomShare);
    if (span.empty || value > span.high) grown.high += room;
    if (span.empty || value < span.low) grown.low -= room;
    return grown;
}

int gaugeX(const GaugeSpan& scale, std::int64_t value, int width) {
    if (width <= 1 || scale.empty || scale.high <= scale.low) return std::max(0, width / 2);
    const std::int64_t clamped = std::clamp(value, scale.low, scale.high);
    // The span of two 32-bit ends times a width stays far below 2^63.
    return static_cast<int>((clamped - scale.low) * (width - 1) / (scale.high - scale.low));
}

void LiveTrace::add(std::int64_t value, std::int64_t ms) {
    m_samples[m_next] = {ms, value};
    m_next = (m_next + 1) % kCapacity;
    m_count = std::min(m_count + 1, kCapacity);
}

std::optional<std::int64_t> spreadSince(const LiveTrace& trace, std::int64_t sinceMs) {
    if (trace.size() == 0) return std::nullopt;
    // The value judged is the middle one of the last three walked past; it
    // counts once it came at `sinceMs` or later.
    std::optional<LiveTrace::Sample> before, middle;
    double farthest = 0;
    trace.forEachSince(std::numeric_limits<std::int64_t>::min(), [&](const LiveTrace::Sample& after) {
        if (before && middle->ms >= sinceMs) {
            const auto lo = static_cast<double>(before->value);
            const auto hi = static_cast<double>(after.value);
            // Values that came in one millisecond are taken as evenly spaced.
            const double share = after.ms > before->ms ? static_cast<double>(middle->ms - before->ms) /
                                                             static_cast<double>(after.ms - before->ms)
                                                       : 0.5;
            farthest = std::max(farthest, std::abs(static_cast<double>(middle->value) - (lo + (hi - lo) * share)));
        }
        before = middle;
        middle = after;
    });
    return static_cast<std::int64_t>(std::ceil(farthest / 2));
}

std::int64_t spreadOf(const GaugeSpan& values) { return values.empty ? 0 : (values.high - values.low + 1) / 2; }

std::int64_t steadyLimit(const GaugeSpan& scale) {
    const std::int64_t span = scale.empty ? 0 : scale.high - scale.low;
    return std::max(kSteadyCounts, span / kNoisyShareOfScale);
}

bool isNoisy(std::int64_t spread, const GaugeSpan& scale) { return spread > steadyLimit(scale); }

std::string spreadText(std::int64_t spread, bool noisy) {
    return (noisy ? "noisy: \xC2\xB1" : "steady within \xC2\xB1") + std::to_string(spread);
}

GaugeMarks recordMarks(const CalRecord& record, RecordKind kind) {
    if (kind == RecordKind::ServoGauge) return {record.minimum, std::nullopt, record.maximum};
    GaugeMarks marks{signedWord(record.minimum), std::nullopt, signedWord(record.maximum)};
    if (kind == RecordKind::ThreePointInput) marks.center = signedWord(record.center);
    return marks;
}

void showOutputs(GaugeState& state, std::int64_t low, std::int64_t high) {
    state.outputs = spanWith(spanWith({}, low), high);
    state.scale = spanWith(spanWith(state.scale, low), high);
}

void showStored(GaugeState& state, const GaugeMarks& stored) {
    state.stored = stored;
    // With room, so that the marks do not sit on the scale's ends.
    cover(state.scale, stored, true);
}

void showTaken(GaugeState& state, const GaugeMarks& taken) {
    state.taken = taken;
    cover(state.scale, taken, true);
}

void showLive(GaugeState& state, std::int64_t value, std::int64_t ms) {
    state.needle = value;
    state.reached = spanWith(state.reached, value);
    state.trace.add(value, ms);
    state.scale = spanWithRoom(state.scale, value);
}

void showSent(GaugeState& state, std::int64_t value) {
    state.needle = value;
    state.scale = spanWithRoom(state.scale, value);
}

}  // namespace vurn
