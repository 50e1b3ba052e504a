// One client connection of the stand-in server: framing, answers, its own
// notice registration and input streams, and a bounded output queue. What it
// needs of the server it asks through SessionHost.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <asio.hpp>

#include "link/CalRecord.h"
#include "link/MessageFramer.h"
#include "link/Messages.h"
#include "sim/AnswerOrder.h"
#include "sim/Behaviours.h"
#include "sim/CalibrationStore.h"
#include "sim/Installation.h"

namespace vurn::sim {

struct SimOptions;
class SimSession;

enum class StoreOutcome {
    Recorded,  // goes with the next save
    Ignored,   // not an object of the installation: nothing kept
    Refused,   // cannot be kept: the client is disconnected, as when a save fails
};

// What a session needs of its server.
class SessionHost {
public:
    virtual const SimOptions& options() const = 0;
    virtual void info(const std::string& line) const = 0;
    virtual void error(const std::string& line) const = 0;
    // Lines a client at `address` caused: limited per address, so that a
    // flood of clients does not flood the console.
    virtual void clientInfo(const std::string& address, const std::string& line) = 0;
    virtual void clientError(const std::string& address, const std::string& line) = 0;
    virtual std::vector<ObjectId> pluggedObjects() const = 0;
    // The object of the installation, or nullptr.
    virtual const SimObject* findObject(ObjectId id) const = 0;
    // The plugged analog input `id`, or nullptr.
    virtual const SimObject* pluggedInput(ObjectId id) const = 0;
    // The value the console holds input `id` at, if it does.
    virtual std::optional<std::int32_t> heldValue(ObjectId id) const = 0;
    virtual const CalibrationStore& store() const = 0;
    // Records a calibration of an object of the installation for the next save.
    virtual StoreOutcome storeCalibration(ObjectId id, const CalRecord& calibration, const std::string& peer,
                                          const std::string& address) = 0;
    // The number of the save that a calibration recorded now goes with.
    virtual std::uint64_t nextSave() const = 0;
    virtual void setOutput(ObjectId id, std::uint32_t value, const std::string& peer) = 0;
    // The time the simulated inputs follow.
    virtual double secondsSinceStart() const = 0;
    // The session has closed; the server lets go of it.
    virtual void forget(SimSession* session) = 0;

protected:
    ~SessionHost() = default;
};

class SimSession : public std::enable_shared_from_this<SimSession> {
public:
    SimSession(SessionHost& host, asio::ip::tcp::socket socket);
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    void start() { read(); }

    void close();

    void send(Bytes bytes);

    // Whether stores of this client not yet on disk go with save number `save`.
    bool hasStoresIn(std::uint64_t save) const { return m_firstUnsaved != 0 && m_firstUnsaved <= save; }

    // Save number `save` has ended. Written: messages held behind this
    // client's stores in it can be taken now. Failed with one of them in
    // it: the client is disconnected, the only "not stored" the protocol has.
    void saveEnded(std::uint64_t save, bool written);

    bool registered() const { return m_registered; }
    std::size_t queuedBytes() const { return m_queuedBytes; }
    const std::string& peer() const { return m_peer; }
    const std::string& address() const { return m_address; }

private:
    void read();

    // Answers every whole message that has arrived, unless the client has
    // let too many answers pile up (write() resumes us once they drain), or
    // the message follows stores of this client that are not on disk yet
    // (saveEnded() resumes us): what a client learns after a store, the
    // store has outlived a crash. A run of stores is taken whole, to be
    // saved together.
    void handleBuffered();

    // Everything queued goes out, then the connection closes.
    void endOfInput();

    void handleMessages();

    void handle(const Message& m);

    bool behaves(Behaviour b) const;

    // Sends an answer, or holds it as the behaviours say (AnswerOrder).
    void answer(Bytes bytes);
    // Held answers go out after a while, whatever comes.
    void holdAnswers();

    void write();

    // --verbose logs calibration runs, not the table's reads: a begin is
    // logged once the run reads live values, sets an output or stores, and
    // its end only then.
    void beginRun(ObjectId id);
    void runAction(ObjectId id);
    void endRun(ObjectId id);

    // --- live input values ---------------------------------------------------

    bool flatOut() const;

    void startStream(ObjectId id);

    void stopStream(ObjectId id);

    void scheduleTick();

    // One round of flat-out streaming; the next starts when its write is done.
    // A sample that changed nothing is taken again at once (through the
    // queue, so other clients get their turn), but an input that keeps still,
    // or is unplugged, is looked at only every kIdleStreamRetry.
    void streamOnce();

    // The value of plugged input `id` at `now` (secondsSinceStart), held or
    // simulated; nothing when it is unplugged.
    std::optional<std::int32_t> inputValue(ObjectId id, double now);

    // Sends every streamed input whose value differs from what this client
    // last got. True if anything was queued.
    bool sampleStreams();

    SessionHost& m_host;
    asio::ip::tcp::socket m_socket;
    std::string m_peer;
    std::string m_address;  // the peer without its port
    std::array<std::uint8_t, 16384> m_readBuffer{};
    MessageFramer m_framer;
    std::deque<Bytes> m_queue;
    std::size_t m_queuedBytes = 0;
    std::size_t m_inFlight = 0;
    bool m_writing = false;
    bool m_reading = false;
    bool m_closed = false;
    bool m_registered = false;
    bool m_inputEnded = false;
    // The saves this client's stores not yet on disk go with: the first,
    // whose failure is theirs too, and the last, that answers wait for; 0: none.
    std::uint64_t m_firstUnsaved = 0;
    std::uint64_t m_waitForSave = 0;
    std::optional<Message> m_held;      // taken from the framer, not handled yet

    // Objects of the installation between MsgCalBegin and MsgCalEnd (with
    // --verbose): true once the begin is logged.
    std::map<ObjectId, bool> m_runs;
    std::map<ObjectId, std::optional<std::int32_t>> m_streams;  // input -> value last sent
    asio::steady_timer m_streamTimer;
    std::chrono::steady_clock::time_point m_nextTick;
    std::chrono::steady_clock::duration m_period{};
    int m_unchangedSamples = 0;
    std::mt19937 m_rng;

    // What --behave changes.
    AnswerOrder m_order;
    asio::steady_timer m_holdTimer;
    bool m_holdArmed = false;
    bool m_gathering = false;      // batch: messages wait for one write
    std::vector<Bytes> m_bunch;    // batch: live values waiting to go together
    int m_bunchTicks = 0;          // batch: reports since the bunch began
    asio::steady_timer m_pieceTimer;  // split: the pause after a piece
    std::size_t m_pieces = 0;         // split: pieces written, for their sizes
    std::size_t m_pieceOffset = 0;    // split: bytes of the queue's first message written
};

}  // namespace vurn::sim
