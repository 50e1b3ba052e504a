// A servo gauge's output range as the server reports it in MsgServoRange: the
// lowest and the highest value its servo takes, unsigned.
#pragma once

#include <cstdint>

namespace vurn {

struct OutputRange {
    std::uint32_t outputMin = 0;
    std::uint32_t outputMax = 0;

    bool operator==(const OutputRange& o) const { return outputMin == o.outputMin && outputMax == o.outputMax; }
    bool operator!=(const OutputRange& o) const { return !(*this == o); }
};

}  // namespace vurn
