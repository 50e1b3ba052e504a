// The objects the calibration tests' installations are made of, one name for
// each identifier.
#pragma once

#include <cstdint>

namespace testids {

constexpr std::uint32_t kTwoPoint = 0x12305300;      // analog input, two points
constexpr std::uint32_t kThreePoint = 0x12305400;    // analog input with a center
constexpr std::uint32_t kPoweredServo = 0x12384201;  // servo gauge with a power section
constexpr std::uint32_t kPlainServo = 0x12381001;    // servo gauge without one
constexpr std::uint32_t kPower = 0x12389001;         // power object on the powered servo's panel

}  // namespace testids
