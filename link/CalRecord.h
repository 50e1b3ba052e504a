// One calibration: minimum, maximum and center, each the 32-bit word as it
// goes over the wire in MsgCalStore and MsgCalState, as the stand-in server
// stores it and as the command line's backup file holds it.
#pragma once

#include <cstdint>

namespace vurn {

// The center word of a calibration that has none. The wizards hold it as
// the signed -1: the same 32 bits.
constexpr std::uint32_t kNoCenter = 0xFFFFFFFFu;

struct CalRecord {
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::uint32_t center = kNoCenter;

    bool operator==(const CalRecord& o) const {
        return minimum == o.minimum && maximum == o.maximum && center == o.center;
    }
    bool operator!=(const CalRecord& o) const { return !(*this == o); }
};

// What a server reports for an object with no calibration stored: every
// word empty.
constexpr CalRecord kNoCalibration{kNoCenter, kNoCenter, kNoCenter};

// Whether a state answer carrying this record says "calibrated": not when
// the maximum and the center are both empty, whatever the minimum.
constexpr bool readsAsCalibrated(const CalRecord& record) {
    return !(record.maximum == kNoCenter && record.center == kNoCenter);
}

// A word read as the wizards and analog inputs hold it: two's complement.
constexpr std::int32_t signedWord(std::uint32_t word) { return static_cast<std::int32_t>(word); }
constexpr std::uint32_t wordOf(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// The record of a wizard's three signed results (center -1 for none).
constexpr CalRecord wizardRecord(std::int32_t minimum, std::int32_t maximum, std::int32_t center) {
    return {wordOf(minimum), wordOf(maximum), wordOf(center)};
}

}  // namespace vurn
