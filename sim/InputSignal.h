// The value a simulated analog input shows at a given time: a slow sine
// through its whole range, so a person watching a live display can follow
// it, plus a little measurement noise.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "names/ObjectId.h"
#include "sim/Installation.h"

namespace vurn::sim {

// One full sweep min -> max -> min.
constexpr double kInputPeriodSeconds = 10.0;

// The noise-free value at `seconds`; each input starts at its own phase so
// that several inputs do not move in lockstep.
std::int32_t smoothInputValue(ObjectId id, std::int32_t min, std::int32_t max, double seconds);

// `value` moved by up to about 0.5 % of the range (at least 1), kept within
// [min, max].
std::int32_t addNoise(std::int32_t value, std::int32_t min, std::int32_t max, std::mt19937& rng);

// Inputs held still from the console, the way a hand holds an axis at its
// end while a wizard takes the value; the others sweep.
class InputHolds {
public:
    void hold(ObjectId id, std::int32_t value) { m_held[id] = value; }
    // False when it was not held.
    bool release(ObjectId id) { return m_held.erase(id) > 0; }
    std::optional<std::int32_t> find(ObjectId id) const {
        const auto it = m_held.find(id);
        return it == m_held.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
    }

private:
    std::map<ObjectId, std::int32_t> m_held;
};

// The console's "hold ID VALUE" and "sweep ID" on an analog input of the
// installation, VALUE within its range; returns the reply.
std::string holdCommand(InputHolds& holds, const Installation& installation, const std::string& line);

}  // namespace vurn::sim
