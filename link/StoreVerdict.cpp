#include "link/StoreVerdict.h"

namespace vurn {

StoreVerdict judgeReadBack(const CalRecord& sent, const std::optional<CalRecord>& reported,
                           MinimumReport& minimums) {
    // A record that itself reads as none is reported as none when stored.
    if (!reported) return readsAsCalibrated(sent) ? StoreVerdict::NotStored : StoreVerdict::Stored;
    if (reported->maximum != sent.maximum || reported->center != sent.center) return StoreVerdict::NotStored;
    if (reported->minimum == sent.minimum) {
        if (minimums == MinimumReport::Unknown) minimums = MinimumReport::Reported;
        return StoreVerdict::Stored;
    }
    switch (minimums) {
    // A server seen to report minimums reports another one: not this record.
    case MinimumReport::Reported: return StoreVerdict::NotStored;
    case MinimumReport::NotReported: return StoreVerdict::Stored;
    case MinimumReport::Unknown: break;
    }
    minimums = MinimumReport::NotReported;
    return StoreVerdict::MinimumNotReported;
}

}  // namespace vurn
