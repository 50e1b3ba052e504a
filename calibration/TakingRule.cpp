/*
 * Turns a gauge's state into one value and its wording. takeValue asks spreadAt whether the input
 * is noisy; only then does middleOfLast search the trace, and the spread kept in the result tells
 * takenWords which case it was.
 */
#include "calibration/TakingRule.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vurn {

std::optional<std::int64_t> middleOfLast(const LiveTrace& trace, std::int64_t sinceMs, std::size_t atLeast,
                                         std::int64_t notBeforeMs) {
    std::size_t since = 0, allowed = 0;
    trace.forEachSince(notBeforeMs, [&](const LiveTrace::Sample& sample) {
        ++allowed;
        if (sample.ms >= sinceMs) ++since;
    });
    // The last `count` values allowed, oldest first.
    const std::size_t count = std::min(allowed, std::max(since, atLeast));
    // Without this, size() - 1 below would wrap around on an empty vector.
    if (count == 0) return std::nullopt;
    std::vector<std::int64_t> values;
    values.reserve(count);
    // With 20 values allowed, 4 of them since sinceMs and atLeast 9, count is 9 and the oldest 11
    // are skipped.
    std::size_t skip = allowed - count;
    trace.forEachSince(notBeforeMs, [&](const LiveTrace::Sample& sample) {
        if (skip > 0)
            --skip;
        else
            values.push_back(sample.value);
    });
    // Four values give index 1, the lower middle; nth_element reorders only this copy, not the
    // trace.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::optional<TakenValue> takeValue(const GaugeState& state, std::int64_t nowMs) {
    if (!state.needle || state.trace.size() == 0) return std::nullopt;
    const auto spread = spreadAt(state, nowMs);
    // A missing spread counts as steady: the needle is taken as it stands.
    if (!spread || !spread->noisy) return TakenValue{*state.needle, std::nullopt};
    // Noisy means the input turned back on this page: values came on it.
    const auto middle = middleOfLast(state.trace, nowMs - kTakeWindowMs, kTakeAtLeast, state.pageMs);
    return TakenValue{middle.value_or(*state.needle), spread->spread};
}

std::string takenWords(const std::string& name, const TakenValue& taken) {
    std::string words = name + ": " + std::to_string(taken.value);
    if (taken.noisy)
        words += ", the middle of the last half second: the input was noisy, \xC2\xB1" + std::to_string(*taken.noisy);
    return words;
}

}  // namespace vurn
