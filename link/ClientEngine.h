// The client's side of the conversation with a VURN server, without a window
// and without I/O of its own. The owner feeds it the bytes that arrive, writes
// out the bytes it has queued, and hears what changed through a
// ClientListener. It keeps the calibration-object table with its query chain,
// the power-object list, and the order of a calibration run's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "link/CalRecord.h"
#include "link/CalTableModel.h"
#include "link/ClientListener.h"
#include "link/MessageFramer.h"
#include "link/Messages.h"
#include "link/StoreVerdict.h"

namespace vurn {

class ClientEngine {
public:
    // A server that takes nothing for this long has stopped reading.
    static constexpr std::size_t kMaxOutboxBytes = 4 * 1024 * 1024;

    enum class RunKind {
        // No wizard fits the object: the run has ended already.
        None,
        AnalogInput,
        ServoGauge,
    };

    explicit ClientEngine(ClientListener& listener);
    ClientEngine(const ClientEngine&) = delete;
    ClientEngine& operator=(const ClientEngine&) = delete;

    // --- the connection ------------------------------------------------------
    // A connection is up: nothing of an earlier one is kept, and the version,
    // names stem and object list are asked for.
    void open();
    // The connection is gone: queued and buffered bytes are dropped and the
    // table is emptied. A run in progress stays until endRun; a finished
    // run's record that the server has not answered for is judged as
    // having no answer.
    void close();
    bool isOpen() const { return m_open; }
    // Set when the stream cannot go on (a length below 4 came in, or more
    // than kMaxOutboxBytes would be queued): the owner closes the connection.
    bool broken() const { return m_broken; }

    // --- bytes in -----------------------------------------------------------
    // Takes bytes as they arrive; nothing is handled yet.
    void feed(const std::uint8_t* data, std::size_t size);
    // Handles every whole message fed so far. Live values that came back to
    // back count once per object. False when the stream broke.
    bool handleWaiting();
    // What a pass leaves to its end, done once however many messages asked
    // for it: the names stem, then the table to show.
    void finishPass();
    // feed, handleWaiting and finishPass in one.
    bool receive(const std::uint8_t* data, std::size_t size);
    // Bytes received and not yet framed into a whole message.
    std::size_t bufferedInput() const { return m_framer.buffered(); }

    // --- bytes out ----------------------------------------------------------
    const std::uint8_t* pendingData() const { return m_outbox.data() + m_outboxSent; }
    std::size_t pendingSize() const { return m_outbox.size() - m_outboxSent; }
    // The socket took `count` bytes of the pending ones.
    void sent(std::size_t count);

    // --- what the owner asks for ---------------------------------------------
    // Empties the table and asks for the object list again.
    void reRead();
    // Records a state answer, with the record it reports as stored, and
    // moves the query chain on; identifier 0 starts the chain at the first
    // entry.
    void advanceChain(unsigned long objectId, bool calibrated,
                      const std::optional<CalRecord>& stored = std::nullopt);
    void registerConnectDisconnect();
    void setOutput(std::uint32_t objectId, std::uint32_t value);

    // --- a calibration run ----------------------------------------------------
    // Begins calibrating `objectId`: begin, and input start for an analog
    // input. For an object no wizard fits, the run ends at once (end, then
    // the table is read again) and RunKind::None is returned.
    RunKind beginRun(unsigned long objectId);
    // The run ends: the record when the user finished, input stop for an
    // analog input, end, then the table is read again. The record is judged
    // by the re-read's state answer for its object (judgeReadBack).
    void endRun(const std::optional<CalRecord>& record);
    // Forgets a run whose wizard never came (the connection went at begin).
    void abandonRun();
    // The object under calibration, 0 outside a run.
    const unsigned long& runObject() const { return m_runObject; }

    // A finished run's record has gone out and the server has not answered
    // for it yet.
    bool awaitingConfirmation() const { return !m_sentRecords.empty(); }
    // What this connection's read-backs have shown of the server's first
    // state value.
    MinimumReport minimumReport() const { return m_minimums; }

    // --- the table ----------------------------------------------------------
    const CVURN_CalObjectTable& calObjects() const { return m_table.calObjects(); }
    const std::list<unsigned long>& powerObjects() const { return m_table.powerObjects(); }
    const CVURN_CalObjectTable::iterator& calStateCursor() const { return m_table.cursor(); }
    bool chainRunning() const { return m_table.chainRunning(); }
    // The query chain waits for the server: its last query has gone out
    // whole and its answer has not come yet.
    bool awaitingAnswer() const { return m_table.chainRunning() && pendingSize() == 0; }

private:
    // Queues a whole message; false when it was dropped (not connected, or
    // the stream broke).
    bool queue(const Bytes& message);
    void handle(const Message& message);
    void emptyTable();
    // The sent record that a state answer about `objectId` judges: one
    // that went out whole before the query chain asked about its object.
    std::optional<std::size_t> sentRecordAnswered(unsigned long objectId) const;
    // Forgets the bytes both ways and what the stream had left undone.
    void dropStream();
    // Tells the listener what became of sent record `index`, and forgets it.
    void judgeSentRecord(std::size_t index, StoreVerdict verdict,
                         const std::optional<CalRecord>& reported = std::nullopt);

    ClientListener& m_listener;

    CalTableModel m_table;

    MessageFramer m_framer;
    Bytes m_outbox;
    std::size_t m_outboxSent = 0;
    bool m_open = false;
    bool m_broken = false;

    unsigned long m_runObject = 0;
    RunKind m_runKind = RunKind::None;

    // The records of finished runs, each until the server has answered for
    // its object after it: only that answer shows the server read it.
    struct SentRecord {
        unsigned long objectId = 0;
        CalRecord record;
        // Where it ends in m_outbox, while the socket has not taken all of it.
        std::optional<std::size_t> end;
    };
    static constexpr std::size_t kMaxSentRecords = 64;
    void keepSentRecord(const SentRecord& record);
    std::vector<SentRecord> m_sentRecords;
    MinimumReport m_minimums = MinimumReport::Unknown;

    // The last names stem of the pass under way.
    std::optional<std::string> m_pendingStem;
    // The stem whose file this connection has read.
    std::optional<std::string> m_stemRead;
    // The chain finished in this pass: the table is shown at its end.
    bool m_tableDue = false;
};

}  // namespace vurn
