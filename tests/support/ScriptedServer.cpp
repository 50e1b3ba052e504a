/*
 * Builds a responder that answers requests from a table of objects, calibrations and ranges. The
 * responder runs on the peer's thread while tests change the tables from their own, so both sides
 * take the same mutex. A calibration stored by the client replaces the table's entry and is what
 * the next state request returns.
 */
#include "tests/support/ScriptedServer.h"

namespace testsupport {

ScriptedServer::ScriptedServer(std::vector<std::uint32_t> objects, std::string namesStem)
    : m_state(std::make_shared<State>()) {
    m_state->objects = std::move(objects);
    m_state->namesStem = std::move(namesStem);
}

LoopbackPeer::Responder ScriptedServer::responder() {
    // Holds the state by shared pointer, so the responder stays usable after the ScriptedServer is
    // gone.
    return [state = m_state](const vurn::Message& m) -> std::vector<vurn::Bytes> {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Requests that carry no object id give 0 here; the cases that do not look up an object
        // ignore it.
        const std::uint32_t id = vurn::parseObjectId(m).value_or(0);
        switch (m.type) {
        case vurn::MsgVersionRequest: return {vurn::buildServerVersion(2, 5, 17)};
        case vurn::MsgNamesStemRequest: return {vurn::buildNamesStem(state->namesStem)};
        case vurn::MsgObjectListRequest: return {vurn::buildObjectList(state->objects)};
        case vurn::MsgCalStateRequest: {
            if (!state->answerStateRequests) return {};
            const auto found = state->calibrations.find(id);
            // An object without a calibration is still answered, with 0xFFFFFFFF in all three
            // fields; silence is kept for answerStateRequests being false.
            if (found == state->calibrations.end())
                return {vurn::buildCalState(id, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)};
            const Calibration& c = found->second;
            return {vurn::buildCalState(id, c.minimum, c.maximum, c.center)};
        }
        case vurn::MsgServoRangeRequest: {
            const auto found = state->ranges.find(id);
            // An object with no range set gets 0 to 0 instead of no reply.
            const Range range = found == state->ranges.end() ? Range{0, 0} : found->second;
            return {vurn::buildServoRange(id, range.outputMin, range.outputMax)};
        }
        case vurn::MsgCalStore:
            // A store that does not parse changes nothing, and neither case is answered. Tests see
            // the result through calibration().
            if (auto store = vurn::parseCalStore(m))
                state->calibrations[store->objectId] = {store->minimum, store->maximum, store->center};
            return {};
        default: return {};
        }
    };
}

void ScriptedServer::setObjects(std::vector<std::uint32_t> objects) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->objects = std::move(objects);
}

std::vector<std::uint32_t> ScriptedServer::objects() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->objects;
}

void ScriptedServer::setCalibration(std::uint32_t id, Calibration calibration) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Replaces an earlier entry for the same id, including one the client has stored.
    m_state->calibrations[id] = calibration;
}

std::optional<ScriptedServer::Calibration> ScriptedServer::calibration(std::uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto found = m_state->calibrations.find(id);
    if (found == m_state->calibrations.end()) return std::nullopt;
    return found->second;
}

void ScriptedServer::setRange(std::uint32_t id, Range range) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->ranges[id] = range;
}

void ScriptedServer::setAnswerStateRequests(bool answer) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->answerStateRequests = answer;
}

}  // namespace testsupport
