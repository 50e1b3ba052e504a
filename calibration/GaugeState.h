// What the gauge under a wizard's value box shows, as numbers: the scale and
// where each thing lies on it, the trace of the latest live values and how
// far they spread. No toolkit: the control that draws it is VURN_Gauge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "link/CalRecord.h"
#include "link/CalRecordCheck.h"

namespace vurn {

// A span of values, both ends included; empty until a value is put in.
struct GaugeSpan {
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool empty = true;

    bool operator==(const GaugeSpan& o) const {
        return empty == o.empty && (empty || (low == o.low && high == o.high));
    }
};

// `span` grown just enough to hold `value`.
GaugeSpan spanWith(GaugeSpan span, std::int64_t value);
// `span` grown to hold `value` and, on the side that grew, an eighth of the
// grown span more: a value that keeps moving outwards moves the end now and
// then, not on each value.
GaugeSpan spanWithRoom(GaugeSpan span, std::int64_t value);

// The pixel column of `value` on a scale drawn `width` pixels wide, from 0
// to width - 1; values beyond the scale are put at its ends.
int gaugeX(const GaugeSpan& scale, std::int64_t value, int width);

// The latest live values with the time each came, in a ring of fixed size:
// at 1,000 values a second it holds the last four seconds, whatever the rate
// it never holds more.
class LiveTrace {
public:
    static constexpr std::size_t kCapacity = 4096;
    struct Sample {
        std::int64_t ms;
        std::int64_t value;
    };

    void add(std::int64_t value, std::int64_t ms);
    std::size_t size() const { return m_count; }
    // Calls `visit(sample)` for each sample that came at `sinceMs` or later,
    // oldest first.
    template <typename Visit>
    void forEachSince(std::int64_t sinceMs, Visit visit) const {
        for (std::size_t k = 0; k < m_count; ++k) {
            const Sample& sample = m_samples[(m_next + kCapacity - m_count + k) % kCapacity];
            if (sample.ms >= sinceMs) visit(sample);
        }
    }

private:
    std::array<Sample, kCapacity> m_samples{};
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

// How long the trace the gauge draws reaches back, and how far back the
// values its spread judges came.
constexpr std::int64_t kTraceMs = 4000;
constexpr std::int64_t kSpreadMs = 1000;

// Half of `values`, rounded up: the ± an input wanders by within it.
std::int64_t spreadOf(const GaugeSpan& values);
// How far the input wanders back and forth: where it turns back at a value
// that came at `sinceMs` or later, the smaller of the change into that value
// and the change out of it, halved, at most. An axis turned one way, fast or
// slow, or moved and then held, never turns back; a worn track or a loose
// contact jumps out and back. Only the order of the values counts, not when
// they came: values sent evenly can arrive in bunches. A value held since
// before `sinceMs` is steady: 0. None in an empty trace.
std::optional<std::int64_t> spreadSince(const LiveTrace& trace, std::int64_t sinceMs);

// The narrowest range an input's noise is judged against: a 10-bit
// converter's, the narrowest in use. On a first calibration the values seen
// in the first seconds span far less than the input's range.
constexpr std::int64_t kJudgedRangeFloor = 1024;
// The most an input with a range of `range` counts may wander by and count
// as steady.
std::int64_t steadyLimit(std::int64_t range);
// Whether an input wandering by ±`spread` over a range of `range` counts is
// noisy rather than steady.
bool isNoisy(std::int64_t spread, std::int64_t range);
// "steady within ±3" or "noisy: ±40".
std::string spreadText(std::int64_t spread, bool noisy);

// Minimum, center and maximum on the gauge; any may be missing.
struct GaugeMarks {
    std::optional<std::int64_t> minimum;
    std::optional<std::int64_t> center;
    std::optional<std::int64_t> maximum;
};

// The marks of a record of `kind`: signed numbers for an input, as it
// reports them, unsigned for a servo gauge; a center only for a three-point
// input.
GaugeMarks recordMarks(const CalRecord& record, RecordKind kind);

// Everything a gauge shows. The scale widens, never narrows, while a wizard
// runs. For an input never calibrated it starts at 0..kJudgedRangeFloor,
// widened to the first value: a scale built around the first values seen
// would be filled by the reached band at once.
struct GaugeState {
    GaugeSpan scale;
    // A servo gauge's output range; empty for an input.
    GaugeSpan outputs;
    // The span the live input has reached since the wizard opened.
    GaugeSpan reached;
    // The live value of an input, the value sent to a servo.
    std::optional<std::int64_t> needle;
    GaugeMarks stored;
    // The stored record's range, minimum to maximum; none without a record.
    std::optional<std::int64_t> storedRange;
    // When the page now shown came up: the spread and what is taken look at
    // the values since, never at those of an earlier page.
    std::int64_t pageMs = std::numeric_limits<std::int64_t>::min();
    GaugeMarks taken;
    LiveTrace trace;
};

// The range the input's noise is judged against: the stored record's, where
// there is one, otherwise the span reached in this run; never less than
// kJudgedRangeFloor. One range for every page: the same input gets the same
// words wherever it shows.
std::int64_t judgedRange(const GaugeState& state);

// A page came up at `ms`.
void showPage(GaugeState& state, std::int64_t ms);
// Where the spread at `nowMs` starts: kSpreadMs before, or when the page
// came up, the later.
std::int64_t spreadStart(const GaugeState& state, std::int64_t nowMs);

// How far the input spreads at `nowMs` on the page shown, and whether that
// is noisy.
struct Spread {
    std::int64_t spread = 0;
    bool noisy = false;
};
std::optional<Spread> spreadAt(const GaugeState& state, std::int64_t nowMs);

// The trace in `width` columns of time, oldest first, the last ending at
// `nowMs`: the values each column covers. A value holds until the next one
// comes, as a server sends a value only when it changes: a held value draws
// a flat line, and a value after a hold a step. Empty before the first value.
std::vector<GaugeSpan> traceColumns(const LiveTrace& trace, std::int64_t nowMs, int width);
// The values the trace's height shows: centred on those of the last second
// since `sinceMs` (the value held then included), and at least
// kTraceHeightLimits times the steady limit either side, so that the height
// is one scale for the input and twice the noise draws twice as high.
// Older values beyond it, before a move, are drawn at its edge.
constexpr std::int64_t kTraceHeightLimits = 8;
GaugeSpan traceHeight(const LiveTrace& trace, std::int64_t sinceMs, std::int64_t steadyLimit);

void showOutputs(GaugeState& state, std::int64_t low, std::int64_t high);
void showStored(GaugeState& state, const GaugeMarks& stored);
void showTaken(GaugeState& state, const GaugeMarks& taken);
// A live value of an input that came at `ms`.
void showLive(GaugeState& state, std::int64_t value, std::int64_t ms);
// The value sent to a servo.
void showSent(GaugeState& state, std::int64_t value);

}  // namespace vurn
