// Every call into the calibration-object table's model is in this file.
#include "cli/ServerTable.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>

#include "cli/Failure.h"
#include "link/CalTableModel.h"

namespace vurn::cli {

namespace {

CalValues valuesOf(const CalState& state) { return {state.first, state.second, state.third}; }

}  // namespace

const ServerObject* ServerTable::find(ObjectId id) const {
    const auto it = std::lower_bound(calibratable.begin(), calibratable.end(), id,
                                     [](const ServerObject& o, ObjectId key) { return o.id < key; });
    return it != calibratable.end() && it->id == id ? &*it : nullptr;
}

bool ServerTable::has(ObjectId id) const {
    return std::binary_search(allObjects.begin(), allObjects.end(), id);
}

ServerTable readServerTable(Session& session) {
    CVURN_CalObjectTable table;
    std::list<unsigned long> powerObjects;
    CVURN_CalObjectTable::iterator cursor = table.end();
    CalTableModel model(table, powerObjects, cursor);

    session.send(joinMessages({buildVersionRequest(), buildNamesStemRequest(), buildObjectListRequest()}));

    ServerTable result;
    std::map<ObjectId, CalValues> states;
    // Servo ranges asked for and not yet answered; the last one may come
    // after the chain's last answer.
    std::set<ObjectId> rangesDue;
    bool haveVersion = false, haveStem = false, chainDone = false;
    const auto follow = [&](const ChainStep& step) {
        switch (step.kind) {
        case ChainStep::Kind::Idle: break;
        case ChainStep::Kind::Finished: chainDone = true; break;
        case ChainStep::Kind::Ask: {
            const auto id = static_cast<ObjectId>(step.objectId);
            if (objectKind(id) == ObjectKind::ServoGauge) rangesDue.insert(id);
            session.send(CalTableModel::stateQuery(step.objectId));
            break;
        }
        }
    };

    while (!(haveVersion && haveStem && chainDone && rangesDue.empty())) {
        const Message message = session.receive();
        const Reaction reaction = model.handle(message, 0);
        switch (reaction.kind) {
        case Reaction::Kind::ServerVersion:
            result.version = reaction.version;
            haveVersion = true;
            break;
        case Reaction::Kind::NamesStem:
            result.namesStem = reaction.stem;
            haveStem = true;
            break;
        case Reaction::Kind::ObjectList: {
            result.allObjects = parseObjectList(message);
            std::sort(result.allObjects.begin(), result.allObjects.end());
            states.clear();
            chainDone = false;
            const ChainStep step = model.advance(0, false);
            // An empty table has no chain to run.
            if (step.kind == ChainStep::Kind::Idle) chainDone = true;
            follow(step);
            break;
        }
        case Reaction::Kind::CalState:
            if (const auto state = parseCalState(message)) states[state->objectId] = valuesOf(*state);
            follow(model.advance(reaction.objectId, reaction.calibrated));
            break;
        default: break;
        }
        if (message.type == MsgServoRange)
            if (const auto range = parseServoRange(message)) rangesDue.erase(range->objectId);
    }

    result.calibratable.reserve(table.size());
    for (const auto& [id, entry] : table) {
        ServerObject object;
        object.id = static_cast<ObjectId>(id);
        object.calibrated = entry.calibrated;
        if (const auto it = states.find(object.id); it != states.end()) object.values = it->second;
        object.outputMin = static_cast<std::uint32_t>(entry.outputMin);
        object.outputMax = static_cast<std::uint32_t>(entry.outputMax);
        result.calibratable.push_back(object);
    }
    return result;
}

CalValues readCalibration(Session& session, ObjectId id, bool* calibrated) {
    session.send(CalTableModel::stateQuery(id));
    for (;;) {
        const Message message = session.receive();
        if (message.type != MsgCalState) continue;
        const auto state = parseCalState(message);
        if (!state || state->objectId != id) continue;
        if (calibrated) *calibrated = state->calibrated();
        return valuesOf(*state);
    }
}

}  // namespace vurn::cli
