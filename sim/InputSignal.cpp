/*
 * Makes values for simulated analog inputs and carries out the console's orders to hold or release
 * one. smoothInputValue() gives a point on a wave between two limits, and addNoise() shifts a
 * value a little without leaving its limits. holdCommand() checks the text, the object and the
 * number in turn before it touches `holds`, so a refused command changes nothing.
 */
#include "sim/InputSignal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "sim/Excerpt.h"

namespace vurn::sim {

std::int32_t smoothInputValue(ObjectId id, std::int32_t min, std::int32_t max, double seconds) {
    constexpr double pi = 3.14159265358979323846;
    // This fraction, 0 to 0.999, depends on the id alone, so an input keeps its place in the wave
    // from call to call.
    const double phase = (id * 2654435761u % 1000u) / 1000.0;
    // With phase 0 and limits 0 and 1000, a quarter period gives 500, a half 1000 and a whole one
    // 0 again.
    const double level = 0.5 - 0.5 * std::cos(2 * pi * (seconds / kInputPeriodSeconds + phase));
    const double span = static_cast<double>(max) - static_cast<double>(min);
    const double value = std::round(static_cast<double>(min) + level * span);
    return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(min), static_cast<double>(max)));
}

std::int32_t addNoise(std::int32_t value, std::int32_t min, std::int32_t max, std::mt19937& rng) {
    const std::int64_t span = std::int64_t{max} - min;
    // Limits 0 and 1023 give noise of up to 5 either way; a narrow range still gets 1.
    const std::int64_t amplitude = std::max<std::int64_t>(1, span / 200);
    std::uniform_int_distribution<std::int64_t> noise(-amplitude, amplitude);
    const std::int64_t noisy = std::int64_t{value} + noise(rng);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(noisy, min, max));
}

std::string holdCommand(InputHolds& holds, const Installation& installation, const std::string& line) {
    std::istringstream words(line);
    std::string command, idText, valueText, extra;
    words >> command >> idText >> valueText >> extra;
    const bool hold = command == "hold";
    // `hold` needs a value and `sweep` must have none, so either is refused when the two flags
    // agree.
    if (idText.empty() || !extra.empty() || (hold == valueText.empty()))
        return hold ? "usage: hold ID VALUE (as hold 0x12305300 1023)" : "usage: sweep ID (as sweep 0x12305300)";
    const LineResult parsed = parseInstallationLine(idText);
    if (!parsed.object) return "not an object identifier: " + excerpt(idText);
    const ObjectId id = parsed.object->id;
    // The binary search needs the installation sorted by id.
    const auto it = std::lower_bound(installation.begin(), installation.end(), id,
                                     [](const SimObject& o, ObjectId key) { return o.id < key; });
    if (it == installation.end() || it->id != id) return displayForm(id) + " is not in the installation";
    if (objectKind(id) != ObjectKind::AnalogInput) return displayForm(id) + " is not an analog input";
    if (!hold) return holds.release(id) ? displayForm(id) + " sweeps again" : displayForm(id) + " is not held";

    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(valueText.c_str(), &end, 10);
    const std::string range = std::to_string(it->inputMin) + ".." + std::to_string(it->inputMax);
    // Trailing text, as in `12x`, is refused, and the limits are tested before the cast to 32 bits
    // below.
    if (*end != '\0' || errno == ERANGE || value < it->inputMin || value > it->inputMax)
        return "the value of " + displayForm(id) + " is a number in " + range + ", not " + excerpt(valueText);
    holds.hold(id, static_cast<std::int32_t>(value));
    return displayForm(id) + " held at " + std::to_string(value) + " (sweep " + displayForm(id) + " lets it go)";
}

}  // namespace vurn::sim
