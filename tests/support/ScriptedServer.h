// A responder for LoopbackPeer that answers like a small server: version,
// names stem, object list, calibration state and servo range. Tests change
// its installation while it runs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/CalRecord.h"
#include "link/OutputRange.h"
#include "tests/support/LoopbackPeer.h"

namespace testsupport {

class ScriptedServer {
public:
    using Calibration = vurn::CalRecord;
    using Range = vurn::OutputRange;

    ScriptedServer(std::vector<std::uint32_t> objects, std::string namesStem = "");

    // The responder to hand to LoopbackPeer::setResponder; it shares this
    // server's state, so later changes take effect at once.
    LoopbackPeer::Responder responder();

    void setObjects(std::vector<std::uint32_t> objects);
    std::vector<std::uint32_t> objects() const;
    void setCalibration(std::uint32_t id, Calibration calibration);
    // What the server holds for `id`, nothing when it holds no calibration.
    std::optional<Calibration> calibration(std::uint32_t id) const;
    void setRange(std::uint32_t id, Range range);
    // When false, state requests go unanswered (the query chain stalls).
    void setAnswerStateRequests(bool answer);

private:
    struct State {
        std::mutex mutex;
        std::vector<std::uint32_t> objects;
        std::string namesStem;
        std::map<std::uint32_t, Calibration> calibrations;
        std::map<std::uint32_t, Range> ranges;
        bool answerStateRequests = true;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace testsupport
