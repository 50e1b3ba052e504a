#include "cli/ServerTable.h"

#include <algorithm>
#include <set>

#include "cli/Failure.h"
#include "link/ClientEngine.h"
#include "names/ObjectId.h"

namespace vurn::cli {

namespace {

// Readings of the whole table before giving up on a list that keeps changing.
constexpr int kMaxReadings = 4;

std::vector<ObjectId> sortedList(const Message& message) {
    std::vector<ObjectId> ids = parseObjectList(message);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The engine's owner for one reading of the table: it passes on the
// session's messages that belong to the reading and sends what the engine
// queues. Notices, answers nobody asked for and lists that change nothing
// stay away from the engine, which would read the table again for them.
class TableReader : public ClientListener {
public:
    explicit TableReader(Session& session) : m_session(session), m_engine(*this) {}

    void start() {
        m_engine.open();
        flush();
    }

    // Reads messages until `done` holds; each request sent meanwhile has
    // the time-out from when it went.
    template <class Done>
    void until(Done done) {
        while (!done()) take(m_session.receive(m_deadline));
    }

    // Asks for the list once more; true when it came back as the table's.
    bool listStands() {
        m_checking = true;
        m_stands = false;
        send(buildObjectListRequest());
        until([&] { return !m_checking || m_stands; });
        return m_stands;
    }

    ServerTable table() const {
        ServerTable result;
        result.version = *version;
        result.namesStem = *stem;
        result.allObjects = *m_list;
        for (const auto& [id, entry] : m_engine.calObjects())
            if (std::binary_search(m_list->begin(), m_list->end(), static_cast<ObjectId>(id)))
                result.calibratable.emplace(id, entry);
        return result;
    }

    // Every servo gauge of the table has its output range: the engine asks
    // for it after the state, and a range not read would show as 0..0.
    bool rangesKnown() const {
        for (const auto& entry : m_engine.calObjects())
            if (objectKind(static_cast<ObjectId>(entry.first)) == ObjectKind::ServoGauge &&
                m_ranged.count(static_cast<ObjectId>(entry.first)) == 0)
                return false;
        return true;
    }

    std::optional<ServerVersion> version;
    std::optional<std::string> stem;
    // Every entry of the table has been answered for.
    bool ready = false;

private:
    void take(const Message& message) {
        switch (message.type) {
        case MsgConnectNotice:
        case MsgDisconnectNotice: return;
        case MsgObjectList: takeList(message); return;
        case MsgCalState: {
            const auto state = parseCalState(message);
            if (!state || !m_engine.chainRunning() || m_engine.calStateCursor()->first != state->objectId)
                return;
            break;
        }
        case MsgServoRange: {
            const auto range = parseServoRange(message);
            if (!range || !m_list || !std::binary_search(m_list->begin(), m_list->end(), range->objectId))
                return;
            m_ranged.insert(range->objectId);
            break;
        }
        default: break;
        }
        feed(message);
    }

    void takeList(const Message& message) {
        std::vector<ObjectId> ids = sortedList(message);
        if (!m_list) {
            m_list = std::move(ids);
            feed(message);
            // A list without analog inputs or servo gauges starts no chain.
            if (m_engine.calObjects().empty()) ready = true;
        } else if (ids == *m_list) {
            if (m_checking) m_stands = true;
        } else {
            if (m_readings == kMaxReadings)
                throw Failure("the object list of the server changed each time it was read (" +
                              std::to_string(kMaxReadings) + " times); nothing was done");
            ++m_readings;
            m_list.reset();
            m_ranged.clear();
            m_checking = false;
            ready = false;
            m_engine.reRead();
            flush();
        }
    }

    void feed(const Message& message) {
        const Bytes bytes = buildMessage(message.type, message.payload);
        m_engine.receive(bytes.data(), bytes.size());
        flush();
    }

    void flush() {
        if (m_engine.pendingSize() == 0) return;
        const std::size_t size = m_engine.pendingSize();
        send(Bytes(m_engine.pendingData(), m_engine.pendingData() + size));
        m_engine.sent(size);
    }

    void send(const Bytes& bytes) {
        m_session.send(bytes);
        m_deadline = m_session.answerDeadline();
    }

    // What the engine tells: only the table's progress and what names it.
    void tableEmptied() override {}
    void tableReady() override { ready = true; }
    std::size_t shownRows() const override { return 0; }
    void serverVersion(const ServerVersion& v) override { version = v; }
    void namesStem(const std::string& s, bool) override { stem = s; }
    void inputValue(std::int32_t) override {}
    void objectLost() override {}
    void recordNotStored() override {}
    void recordJudged(const StoreReport&) override {}

    Session& m_session;
    ClientEngine m_engine;
    Session::Clock::time_point m_deadline{};
    // The list the engine's table was read from, ascending, each once.
    std::optional<std::vector<ObjectId>> m_list;
    // Servo gauges of this reading whose range came.
    std::set<ObjectId> m_ranged;
    bool m_checking = false;
    bool m_stands = false;
    // Readings begun so far.
    int m_readings = 1;
};

}  // namespace

const CVURN_CalObject* ServerTable::find(ObjectId id) const {
    const auto it = calibratable.find(id);
    return it != calibratable.end() ? &it->second : nullptr;
}

bool ServerTable::has(ObjectId id) const {
    return std::binary_search(allObjects.begin(), allObjects.end(), id);
}

ServerTable readServerTable(Session& session) {
    TableReader reader(session);
    reader.start();
    for (;;) {
        reader.until([&] { return reader.ready && reader.rangesKnown() && reader.version && reader.stem; });
        if (reader.listStands()) return reader.table();
    }
}

CVURN_CalObject awaitCalState(Session& session, ObjectId id, Session::Clock::time_point deadline) {
    for (;;) {
        const Message message = session.receive(deadline);
        if (message.type != MsgCalState) continue;
        const auto state = parseCalState(message);
        if (!state || state->objectId != id) continue;
        CVURN_CalObject answer;
        answer.calibrated = state->calibrated();
        if (answer.calibrated) answer.stored = state->record();
        return answer;
    }
}

}  // namespace vurn::cli
