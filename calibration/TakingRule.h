// What a wizard takes from an input as the user leaves a page: the live
// value when the input is steady; when it is noisy, the middle of its last
// values, as one stray reading would spoil the end it is taken for. Nothing
// before the first value came. No toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "calibration/GaugeState.h"

namespace vurn {

// A noisy input's value is the middle of the values of the last half
// second, or of the last kTakeAtLeast values when fewer came in it (the
// input sends seldom, or holds still and sends nothing); only values that
// came while the page showed.
constexpr std::int64_t kTakeWindowMs = 500;
constexpr std::size_t kTakeAtLeast = 9;

struct TakenValue {
    std::int64_t value = 0;
    // How far the input spread when it was noisy, and `value` is the middle
    // of its last values; none when it was steady and `value` the live one.
    std::optional<std::int64_t> noisy;

    bool operator==(const TakenValue& o) const { return value == o.value && noisy == o.noisy; }
};

// What is taken at `nowMs` from the input `state` shows; none before the
// first value came. The noise is judged as the gauge judges it at that
// moment, so what is taken agrees with the words on the page.
std::optional<TakenValue> takeValue(const GaugeState& state, std::int64_t nowMs);

// The middle of the values that came at `sinceMs` or later, or of the last
// `atLeast` values when fewer came since, but none from before
// `notBeforeMs`: of an even number, the lower of the two middle ones, so that
// it is always a value the input reported. None when no value is left.
std::optional<std::int64_t> middleOfLast(const LiveTrace& trace, std::int64_t sinceMs, std::size_t atLeast,
                                         std::int64_t notBeforeMs = std::numeric_limits<std::int64_t>::min());

// "Minimum: 3", or for a value taken by its middle "Minimum: 3, the middle
// of the last half second: the input was noisy, ±40". `name` starts the
// words as it is given.
std::string takenWords(const std::string& name, const TakenValue& taken);

}  // namespace vurn
