/*
 * Applies server messages to the table of calibration objects and walks that table to decide what
 * to ask next. handle changes the table where it can and returns a Reaction; a state answer takes
 * effect only when the caller passes it to advance, which records it and names the next object,
 * whose messages stateQuery builds. Table, cursor and held entry are tied together: clear has to
 * reset the cursor along with the table, and hold must come before clear to preserve what an entry
 * holds.
 */
#include "link/CalTableModel.h"

#include "names/ObjectId.h"

namespace vurn {

// Looks up before testing the limit, so a full table still updates its existing entries; null only
// for a new identifier. Inserting into a std::map leaves m_cursor valid.
CVURN_CalObject* CalTableModel::entry(unsigned long objectId) {
    const auto found = m_calObjects.find(objectId);
    if (found != m_calObjects.end()) return &found->second;
    if (m_calObjects.size() >= kMaxCalObjects) return nullptr;
    return &m_calObjects[objectId];
}

Reaction CalTableModel::handle(const Message& message, unsigned long calObjectId) {
    Reaction reaction;
    switch (message.type) {
    case MsgInputValue:
        if (auto input = parseInputValue(message)) {
            if (calObjectId != 0 && input->objectId == calObjectId) {
                reaction.kind = Reaction::Kind::InputValue;
                reaction.value = input->value;
            }
        }
        break;
    case MsgConnectNotice:
    case MsgDisconnectNotice: reaction.kind = Reaction::Kind::ReRead; break;
    case MsgObjectList:
        reaction.kind = Reaction::Kind::ObjectList;
        // Can be true outside a run as well, so the caller checks for a run before acting on it.
        reaction.deviceLost = !takeObjectList(message, calObjectId);
        break;
    case MsgServerVersion:
        if (auto version = parseServerVersion(message)) {
            reaction.kind = Reaction::Kind::ServerVersion;
            reaction.version = *version;
        }
        break;
    case MsgNamesStem:
        reaction.kind = Reaction::Kind::NamesStem;
        reaction.stem = parseNamesStem(message);
        break;
    case MsgCalState:
        if (auto state = parseCalState(message)) {
            reaction.kind = Reaction::Kind::CalState;
            reaction.objectId = state->objectId;
            reaction.calibrated = state->calibrated();
            if (reaction.calibrated) reaction.stored = state->record();
        }
        break;
    case MsgServoRange:
        if (auto range = parseServoRange(message)) {
            if (CVURN_CalObject* object = entry(range->objectId)) {
                object->outputMin = range->outputMin;
                object->outputMax = range->outputMax;
            }
        }
        break;
    default:
        // MsgValueNotice and types outside the catalogue: consumed, no effect.
        break;
    }
    return reaction;
}

// Adds or resets entries but removes none; an existing entry keeps its output range.
bool CalTableModel::takeObjectList(const Message& message, unsigned long calObjectId) {
    bool seen = false;
    for (const std::uint32_t id : parseObjectList(message)) {
        switch (objectKind(id)) {
        case ObjectKind::AnalogInput:
        case ObjectKind::ServoGauge:
            // Noted before the entry is made, so a full table does not make the object look lost.
            if (id == calObjectId) seen = true;
            if (m_held && m_held->first == id) {
                // A re-read emptied the table: the entry comes back whole.
                const bool kept = m_calObjects.count(id) != 0;
                if (CVURN_CalObject* object = entry(id)) {
                    if (!kept) *object = m_held->second;
                    object->calibrated = m_held->second.calibrated;
                    object->stored = m_held->second.stored;
                }
            } else if (CVURN_CalObject* object = entry(id)) {
                object->calibrated = false;
                object->stored.reset();
            }
            break;
        case ObjectKind::Power:
            if (m_powerObjects.size() < kMaxPowerObjects) m_powerObjects.push_back(id);
            break;
        case ObjectKind::Other: break;
        }
    }
    return seen;
}

ChainStep CalTableModel::advance(unsigned long objectId, bool calibrated, unsigned long calObjectId,
                                 const std::optional<CalRecord>& stored) {
    // With the table just emptied, a late answer is dropped here instead of creating an entry.
    if (m_calObjects.empty()) return {};
    if (objectId == 0) {
        m_cursor = m_calObjects.begin();
    } else {
        // The answer is almost always the one the chain waits for: its entry
        // is at the cursor, no search needed.
        const bool atCursor = m_cursor != m_calObjects.end() && m_cursor->first == objectId;
        if (CVURN_CalObject* object = atCursor ? &m_cursor->second : entry(objectId)) {
            object->calibrated = calibrated;
            object->stored = calibrated ? stored : std::nullopt;
        }
        // An answer outside a query chain only records the state.
        if (m_cursor == m_calObjects.end()) return {};
        // Moves on by one whichever object the answer named.
        ++m_cursor;
    }
    // Must precede the end test, as the skipped object may be the last. With entries 3, 5, 8 and 5
    // under calibration, the answer for 3 leads to asking about 8.
    if (m_cursor != m_calObjects.end() && calObjectId != 0 && m_cursor->first == calObjectId) ++m_cursor;
    if (m_cursor == m_calObjects.end()) return {ChainStep::Kind::Finished, 0};
    return {ChainStep::Kind::Ask, m_cursor->first};
}

void CalTableModel::hold(unsigned long objectId) {
    // A copy, so it survives clear; an object without an entry is held as not calibrated.
    const auto found = m_calObjects.find(objectId);
    m_held.emplace(objectId, found != m_calObjects.end() ? found->second : CVURN_CalObject{});
}

void CalTableModel::clear() {
    m_powerObjects.clear();
    m_calObjects.clear();
    // Clearing the map invalidates an iterator to any of its entries.
    m_cursor = m_calObjects.end();
}

Bytes CalTableModel::stateQuery(unsigned long objectId) {
    const auto id = static_cast<std::uint32_t>(objectId);
    Bytes group = buildCalBegin(id);
    appendMessage(group, buildCalStateRequest(id));
    if (objectKind(id) == ObjectKind::ServoGauge) appendMessage(group, buildServoRangeRequest(id));
    appendMessage(group, buildCalEnd(id));
    return group;
}

}  // namespace vurn
