#include "calibration/GaugeState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vurn {

namespace {
// Spread at or below this many counts is steady on any scale: a converter
// wanders by a count or two even on a sound potentiometer held still.
constexpr std::int64_t kSteadyCounts = 4;
// Beyond a hundredth of its range the input is noisy: a worn track or a
// loose contact jumps by far more than that, and on a gauge some 300 pixels
// wide that is where the needle's shake starts to show.
constexpr std::int64_t kNoisyShareOfRange = 100;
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
    // Walks the changes from value to value; where the input turns back at a
    // value that came at `sinceMs` or later, it went out by the smaller of
    // the change into that value and the change out of it, and came back.
    std::optional<std::int64_t> previous;
    std::int64_t previousMs = 0, lastChange = 0, farthest = 0;
    trace.forEachSince(std::numeric_limits<std::int64_t>::min(), [&](const LiveTrace::Sample& sample) {
        if (previous) {
            const std::int64_t change = sample.value - *previous;
            if (change != 0) {
                if (previousMs >= sinceMs && (lastChange > 0) != (change > 0) && lastChange != 0)
                    farthest = std::max(farthest, std::min(std::abs(lastChange), std::abs(change)));
                lastChange = change;
            }
        }
        previous = sample.value;
        previousMs = sample.ms;
    });
    // There and back is twice the ±: halved, rounded up.
    return (farthest + 1) / 2;
}

std::int64_t spreadOf(const GaugeSpan& values) { return values.empty ? 0 : (values.high - values.low + 1) / 2; }

std::int64_t steadyLimit(std::int64_t range) { return std::max(kSteadyCounts, range / kNoisyShareOfRange); }

bool isNoisy(std::int64_t spread, std::int64_t range) { return spread > steadyLimit(range); }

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
    state.storedRange.reset();
    if (stored.minimum && stored.maximum) state.storedRange = std::abs(*stored.maximum - *stored.minimum);
    // With room, so that the marks do not sit on the scale's ends.
    cover(state.scale, stored, true);
}

void showTaken(GaugeState& state, const GaugeMarks& taken) {
    state.taken = taken;
    cover(state.scale, taken, true);
}

void showLive(GaugeState& state, std::int64_t value, std::int64_t ms) {
    if (state.scale.empty) state.scale = spanWith(spanWith({}, 0), kJudgedRangeFloor);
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

namespace vurn {

std::int64_t judgedRange(const GaugeState& state) {
    if (state.storedRange) return *state.storedRange;
    const std::int64_t reached = state.reached.empty ? 0 : state.reached.high - state.reached.low;
    return std::max(kJudgedRangeFloor, reached);
}

void showPage(GaugeState& state, std::int64_t ms) { state.pageMs = ms; }

std::int64_t spreadStart(const GaugeState& state, std::int64_t nowMs) {
    return std::max(nowMs - kSpreadMs, state.pageMs);
}

std::optional<Spread> spreadAt(const GaugeState& state, std::int64_t nowMs) {
    const auto spread = spreadSince(state.trace, spreadStart(state, nowMs));
    if (!spread) return std::nullopt;
    return Spread{*spread, isNoisy(*spread, judgedRange(state))};
}

std::vector<GaugeSpan> traceColumns(const LiveTrace& trace, std::int64_t nowMs, int width) {
    std::vector<GaugeSpan> columns(static_cast<std::size_t>(std::max(0, width)));
    if (columns.empty()) return columns;
    const GaugeSpan time{nowMs - kTraceMs, nowMs, false};
    std::optional<std::int64_t> held;
    int column = 0;
    const auto holdUpTo = [&](int end) {
        for (; column < end; ++column)
            if (held) columns[column] = spanWith(columns[column], *held);
    };
    trace.forEachSince(std::numeric_limits<std::int64_t>::min(), [&](const LiveTrace::Sample& sample) {
        if (sample.ms >= time.low) {
            const int c = gaugeX(time, sample.ms, width);
            holdUpTo(c);
            // The step from the value held to this one.
            if (held) columns[c] = spanWith(columns[c], *held);
            columns[c] = spanWith(columns[c], sample.value);
        }
        held = sample.value;
    });
    holdUpTo(width);
    return columns;
}

GaugeSpan traceHeight(const LiveTrace& trace, std::int64_t sinceMs, std::int64_t limit) {
    GaugeSpan seen;
    std::optional<std::int64_t> held;
    trace.forEachSince(std::numeric_limits<std::int64_t>::min(), [&](const LiveTrace::Sample& sample) {
        if (sample.ms < sinceMs)
            held = sample.value;
        else
            seen = spanWith(seen, sample.value);
    });
    if (held) seen = spanWith(seen, *held);
    if (seen.empty) return seen;
    const std::int64_t middle = seen.low + (seen.high - seen.low) / 2;
    const std::int64_t half = std::max(spreadOf(seen), kTraceHeightLimits * limit);
    return {middle - half, middle + half, false};
}

}  // namespace vurn
