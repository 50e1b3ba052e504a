// What the gauge under a wizard's value box shows, as numbers: the scale and
// where each thing lies on it, the trace of the latest live values and how
// far they spread. No toolkit: the control that draws it is VURN_Gauge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
// How far the input jumps off its course: for each value since `sinceMs`
// (the one before them included as a neighbour), how far it lies from the
// straight line between the values before and after it, halved, at most. An
// axis turned smoothly follows that line, a worn track or a loose contact
// does not; and it does not depend on how often values come. None in an
// empty trace, 0 for one value.
std::optional<std::int64_t> spreadSince(const LiveTrace& trace, std::int64_t sinceMs);
// The most an input may wander by on `scale` and count as steady.
std::int64_t steadyLimit(const GaugeSpan& scale);
// Whether an input wandering by ±`spread` on `scale` is noisy rather than
// steady.
bool isNoisy(std::int64_t spread, const GaugeSpan& scale);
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
// runs.
struct GaugeState {
    GaugeSpan scale;
    // A servo gauge's output range; empty for an input.
    GaugeSpan outputs;
    // The span the live input has reached since the wizard opened.
    GaugeSpan reached;
    // The live value of an input, the value sent to a servo.
    std::optional<std::int64_t> needle;
    GaugeMarks stored;
    GaugeMarks taken;
    LiveTrace trace;
};

void showOutputs(GaugeState& state, std::int64_t low, std::int64_t high);
void showStored(GaugeState& state, const GaugeMarks& stored);
void showTaken(GaugeState& state, const GaugeMarks& taken);
// A live value of an input that came at `ms`.
void showLive(GaugeState& state, std::int64_t value, std::int64_t ms);
// The value sent to a servo.
void showSent(GaugeState& state, std::int64_t value);

}  // namespace vurn
