#include "sim/InputSignal.h"

#include <algorithm>
#include <cmath>

namespace vurn::sim {

std::int32_t smoothInputValue(ObjectId id, std::int32_t min, std::int32_t max, double seconds) {
    constexpr double pi = 3.14159265358979323846;
    const double phase = (id * 2654435761u % 1000u) / 1000.0;
    const double level = 0.5 - 0.5 * std::cos(2 * pi * (seconds / kInputPeriodSeconds + phase));
    const double span = static_cast<double>(max) - static_cast<double>(min);
    const double value = std::round(static_cast<double>(min) + level * span);
    return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(min), static_cast<double>(max)));
}

std::int32_t addNoise(std::int32_t value, std::int32_t min, std::int32_t max, std::mt19937& rng) {
    const std::int64_t span = std::int64_t{max} - min;
    const std::int64_t amplitude = std::max<std::int64_t>(1, span / 200);
    std::uniform_int_distribution<std::int64_t> noise(-amplitude, amplitude);
    const std::int64_t noisy = std::int64_t{value} + noise(rng);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(noisy, min, max));
}

}  // namespace vurn::sim
