#include "link/ClientEngine.h"

#include <algorithm>
#include <utility>

#include "link/HeldInputValues.h"
#include "names/ObjectId.h"

namespace vurn {

namespace {
// Bytes the socket has taken stay in the outbox until it is empty; a server
// that reads slowly but never quite catches up would keep them forever.
constexpr std::size_t kOutboxCompactBytes = 64 * 1024;
}  // namespace

ClientEngine::ClientEngine(ClientListener& listener) : m_listener(listener) {}

void ClientEngine::open() {
    if (m_open) close();
    dropStream();
    m_sentRecords.clear();
    m_minimums = MinimumReport::Unknown;
    m_stemRead.reset();
    m_tableDue = false;
    m_open = true;
    queue(buildVersionRequest());
    queue(buildNamesStemRequest());
    queue(buildObjectListRequest());
}

void ClientEngine::close() {
    std::vector<SentRecord> records = std::exchange(m_sentRecords, {});
    m_open = false;
    dropStream();
    emptyTable();
    for (const SentRecord& record : records) {
        if (record.end)
            m_listener.recordNotStored();
        else
            m_listener.recordJudged({record.objectId, record.record, StoreVerdict::NoAnswer, std::nullopt});
    }
}

void ClientEngine::judgeSentRecord(std::size_t index, StoreVerdict verdict,
                                   const std::optional<CalRecord>& reported) {
    const SentRecord record = m_sentRecords[index];
    m_sentRecords.erase(m_sentRecords.begin() + static_cast<std::ptrdiff_t>(index));
    m_listener.recordJudged({record.objectId, record.record, verdict, reported});
}

void ClientEngine::dropStream() {
    m_framer.reset();
    m_outbox.clear();
    m_outboxSent = 0;
    m_broken = false;
    m_pendingStem.reset();
}

void ClientEngine::feed(const std::uint8_t* data, std::size_t size) { m_framer.addData(data, size); }

bool ClientEngine::handleWaiting() {
    // False once the stream broke: nothing after that point is handled.
    const auto handleOne = [this](const Message& message) {
        handle(message);
        return !m_broken;
    };
    Message message;
    HeldInputValues held;
    while (!m_broken) {
        const MessageFramer::Status status = m_framer.next(message);
        if (status == MessageFramer::Status::NeedMore) break;
        if (status == MessageFramer::Status::BadLength) {
            m_broken = true;
            break;
        }
        if (message.type == MsgInputValue) {
            if (const auto value = parseInputValue(message)) {
                held.hold(value->objectId, message);
                continue;
            }
        }
        if (!held.empty() && !held.release(handleOne)) break;
        handleOne(message);
    }
    if (!m_broken && !held.empty()) held.release(handleOne);
    return !m_broken;
}

void ClientEngine::finishPass() {
    if (m_pendingStem) {
        const std::string stem = std::move(*m_pendingStem);
        m_pendingStem.reset();
        const bool newFile = m_stemRead != stem;
        m_stemRead = stem;
        m_listener.namesStem(stem, newFile);
    }
    // Row i must show entry i whenever a row can be selected: a server that
    // names an object the shown list lacks gets the list rebuilt.
    if (m_tableDue || m_table.listOutOfStep(m_listener.shownRows())) {
        m_tableDue = false;
        m_listener.tableReady();
    }
}

bool ClientEngine::receive(const std::uint8_t* data, std::size_t size) {
    feed(data, size);
    if (!handleWaiting()) return false;
    finishPass();
    return true;
}

void ClientEngine::handle(const Message& message) {
    const Reaction reaction = m_table.handle(message, m_runObject);
    switch (reaction.kind) {
    case Reaction::Kind::None: break;
    case Reaction::Kind::InputValue: m_listener.inputValue(reaction.value); break;
    case Reaction::Kind::ReRead: reRead(); break;
    case Reaction::Kind::ObjectList:
        // Only a run listens for the loss.
        if (reaction.deviceLost && m_runObject != 0) m_listener.objectLost();
        // An object the server no longer lists gets no state answer: its
        // record is not waited for.
        for (std::size_t i = m_sentRecords.size(); i-- > 0;)
            if (!m_sentRecords[i].end && m_table.calObjects().count(m_sentRecords[i].objectId) == 0)
                judgeSentRecord(i, StoreVerdict::ObjectGone);
        advanceChain(0, false);
        break;
    case Reaction::Kind::ServerVersion: m_listener.serverVersion(reaction.version); break;
    // Read at the end of the pass: of several stems, only the last counts.
    case Reaction::Kind::NamesStem: m_pendingStem = reaction.stem; break;
    case Reaction::Kind::CalState:
        if (const auto index = sentRecordAnswered(reaction.objectId))
            judgeSentRecord(*index, judgeReadBack(m_sentRecords[*index].record, reaction.stored, m_minimums),
                            reaction.stored);
        advanceChain(reaction.objectId, reaction.calibrated, reaction.stored);
        break;
    }
}

void ClientEngine::sent(std::size_t count) {
    m_outboxSent += count;
    for (SentRecord& record : m_sentRecords)
        if (record.end && m_outboxSent >= *record.end) record.end.reset();
    if (m_outboxSent >= m_outbox.size()) {
        m_outbox.clear();
        m_outboxSent = 0;
    } else if (m_outboxSent >= kOutboxCompactBytes && m_outboxSent * 2 >= m_outbox.size()) {
        m_outbox.erase(m_outbox.begin(), m_outbox.begin() + static_cast<std::ptrdiff_t>(m_outboxSent));
        for (SentRecord& record : m_sentRecords)
            if (record.end) *record.end -= m_outboxSent;
        m_outboxSent = 0;
    }
}

bool ClientEngine::queue(const Bytes& message) {
    if (!m_open || m_broken) return false;
    if (pendingSize() + message.size() > kMaxOutboxBytes) {
        m_broken = true;
        return false;
    }
    m_outbox.insert(m_outbox.end(), message.begin(), message.end());
    return true;
}

void ClientEngine::emptyTable() {
    m_table.clear();
    m_tableDue = false;
    m_listener.tableEmptied();
}

std::optional<std::size_t> ClientEngine::sentRecordAnswered(unsigned long objectId) const {
    // The re-read emptied the table when the record was queued: a chain at
    // the object now was started, and asked about it, after the record.
    if (!m_table.chainRunning() || m_table.cursor()->first != objectId) return std::nullopt;
    for (std::size_t i = 0; i < m_sentRecords.size(); ++i)
        if (m_sentRecords[i].objectId == objectId && !m_sentRecords[i].end) return i;
    return std::nullopt;
}

void ClientEngine::keepSentRecord(const SentRecord& record) {
    // A newer record for the object is the one its answer will show.
    m_sentRecords.erase(std::remove_if(m_sentRecords.begin(), m_sentRecords.end(),
                                       [&](const SentRecord& r) { return r.objectId == record.objectId; }),
                        m_sentRecords.end());
    // Runs end one at a time; a server that never answers keeps few.
    if (m_sentRecords.size() >= kMaxSentRecords) m_sentRecords.erase(m_sentRecords.begin());
    m_sentRecords.push_back(record);
}

void ClientEngine::reRead() {
    emptyTable();
    queue(buildObjectListRequest());
}

void ClientEngine::advanceChain(unsigned long objectId, bool calibrated,
                                const std::optional<CalRecord>& stored) {
    const ChainStep step = m_table.advance(objectId, calibrated, m_runObject, stored);
    switch (step.kind) {
    case ChainStep::Kind::Idle: break;
    // Shown at the end of the pass, with the names the pass may have brought.
    case ChainStep::Kind::Finished: m_tableDue = true; break;
    case ChainStep::Kind::Ask: queue(CalTableModel::stateQuery(step.objectId)); break;
    }
}

void ClientEngine::registerConnectDisconnect() { queue(buildRegisterConnectDisconnect()); }

void ClientEngine::setOutput(std::uint32_t objectId, std::uint32_t value) {
    queue(buildSetOutput(objectId, value));
}

void ClientEngine::abandonRun() {
    m_runObject = 0;
    m_table.release();
}

ClientEngine::RunKind ClientEngine::beginRun(unsigned long objectId) {
    const auto id = static_cast<std::uint32_t>(objectId);
    m_runObject = objectId;
    // Re-reads during the run do not ask about its object: it keeps what
    // the server reported before.
    m_table.hold(objectId);
    queue(buildCalBegin(id));
    switch (objectKind(id)) {
    case ObjectKind::AnalogInput:
        queue(buildInputStart(id));
        m_runKind = RunKind::AnalogInput;
        break;
    case ObjectKind::ServoGauge: m_runKind = RunKind::ServoGauge; break;
    default:
        // Only an identifier outside the object list gets here; there is no
        // wizard for it, so the run ends as if cancelled.
        m_runKind = RunKind::None;
        queue(buildCalEnd(id));
        abandonRun();
        reRead();
        break;
    }
    return m_runKind;
}

void ClientEngine::endRun(const std::optional<CalRecord>& record) {
    const auto id = static_cast<std::uint32_t>(m_runObject);
    if (record) {
        if (queue(buildCalStore(id, *record)))
            keepSentRecord({m_runObject, *record, m_outbox.size()});
        else
            m_listener.recordNotStored();
    }
    if (m_runKind == RunKind::AnalogInput) queue(buildInputStop(id));
    queue(buildCalEnd(id));
    abandonRun();
    m_runKind = RunKind::None;
    reRead();
}

}  // namespace vurn
