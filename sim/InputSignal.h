// The value a simulated analog input shows at a given time: a slow sine
// through its whole range, so a person watching a live display can follow
// it, plus a little measurement noise.
#pragma once

#include <cstdint>
#include <random>

#include "names/ObjectId.h"

namespace vurn::sim {

// One full sweep min -> max -> min.
constexpr double kInputPeriodSeconds = 10.0;

// The noise-free value at `seconds`; each input starts at its own phase so
// that several inputs do not move in lockstep.
std::int32_t smoothInputValue(ObjectId id, std::int32_t min, std::int32_t max, double seconds);

// `value` moved by up to about 0.5 % of the range (at least 1), kept within
// [min, max].
std::int32_t addNoise(std::int32_t value, std::int32_t min, std::int32_t max, std::mt19937& rng);

}  // namespace vurn::sim
