#include "cli/ServerTable.h"

#include <algorithm>

#include "cli/Failure.h"
#include "link/CalTableModel.h"

namespace vurn::cli {

namespace {

// Readings of the whole table before giving up on a list that keeps changing.
constexpr int kMaxReadings = 4;

// The server's messages while the table is read: version, stem and object
// lists are taken whenever they come; the caller says which answer it waits for.
class TableReader {
public:
    explicit TableReader(Session& session) : m_session(session) {}

    // Reads until `done` holds for a message (which is returned) or the
    // deadline passes.
    template <class Done>
    Message until(Session::Clock::time_point deadline, Done done) {
        for (;;) {
            Message message = m_session.receive(deadline);
            take(message);
            if (done(message)) return message;
        }
    }

    Session& session() { return m_session; }
    std::optional<ServerVersion> version;
    std::optional<std::string> stem;
    // The last object list, ascending, each identifier once.
    std::optional<std::vector<ObjectId>> list;
    // The same list as it came, for the query chain.
    Message listMessage;
    // Lists received so far, and whether one differed from `expected`.
    unsigned lists = 0;
    std::vector<ObjectId> expected;
    bool listChanged = false;

private:
    void take(const Message& message) {
        switch (message.type) {
        case MsgServerVersion:
            if (auto v = parseServerVersion(message)) version = *v;
            break;
        case MsgNamesStem: stem = parseNamesStem(message); break;
        case MsgObjectList: {
            std::vector<ObjectId> ids = parseObjectList(message);
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            if (ids != expected) listChanged = true;
            list = std::move(ids);
            listMessage = message;
            ++lists;
            break;
        }
        default: break;
        }
    }

    Session& m_session;
};

// One object's state query and its answers, the servo range with it.
ServerObject query(TableReader& reader, ObjectId id) {
    Session& session = reader.session();
    session.send(CalTableModel::stateQuery(id));
    const auto deadline = session.answerDeadline();
    ServerObject object;
    object.id = id;
    bool haveState = false;
    bool haveRange = objectKind(id) != ObjectKind::ServoGauge;
    reader.until(deadline, [&](const Message& m) {
        if (m.type == MsgCalState) {
            if (const auto state = parseCalState(m); state && state->objectId == id && !haveState) {
                object.calibrated = state->calibrated();
                object.values = state->record();
                haveState = true;
            }
        } else if (m.type == MsgServoRange && !haveRange) {
            if (const auto range = parseServoRange(m); range && range->objectId == id) {
                object.outputs = *range;
                haveRange = true;
            }
        }
        return haveState && haveRange;
    });
    return object;
}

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
    TableReader reader(session);
    session.send(joinMessages({buildVersionRequest(), buildNamesStemRequest(), buildObjectListRequest()}));
    reader.until(session.answerDeadline(),
                 [&](const Message&) { return reader.version && reader.stem && reader.list; });

    for (int reading = 1;; ++reading) {
        ServerTable result;
        result.allObjects = *reader.list;
        reader.expected = result.allObjects;
        reader.listChanged = false;
        // The window's query chain, over a table of this list alone: the
        // same objects in the same order, each asked about once.
        CalTableModel chain;
        chain.handle(reader.listMessage, 0);
        for (ChainStep step = chain.advance(0, false); step.kind == ChainStep::Kind::Ask;) {
            const ServerObject& object =
                result.calibratable.emplace_back(query(reader, static_cast<ObjectId>(step.objectId)));
            step = chain.advance(object.id, object.calibrated);
        }

        // The list once more: the table stands if every list since the
        // queries began is the one they went over.
        session.send(buildObjectListRequest());
        const unsigned before = reader.lists;
        reader.until(session.answerDeadline(), [&](const Message&) { return reader.lists > before; });
        if (!reader.listChanged) {
            result.version = *reader.version;
            result.namesStem = *reader.stem;
            return result;
        }
        if (reading == kMaxReadings)
            throw Failure("the object list of the server changed each time it was read (" +
                          std::to_string(kMaxReadings) + " times); nothing was done");
    }
}

CalAnswer awaitCalState(Session& session, ObjectId id, Session::Clock::time_point deadline) {
    for (;;) {
        const Message message = session.receive(deadline);
        if (message.type != MsgCalState) continue;
        const auto state = parseCalState(message);
        if (!state || state->objectId != id) continue;
        return {state->calibrated(), state->record()};
    }
}

}  // namespace vurn::cli
