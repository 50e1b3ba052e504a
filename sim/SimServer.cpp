#include "sim/SimServer.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iostream>

#include "link/MessageFramer.h"
#include "sim/InputSignal.h"
#include "files/TextFile.h"

namespace vurn::sim {

namespace {

using Clock = std::chrono::steady_clock;

// A client that stops reading can hold at most this much of our output
// before we stop reading its requests (and so stop making answers).
constexpr std::size_t kPauseReadingAt = 256 * 1024;
// Live values are dropped rather than queued beyond this: stale ones are
// worth nothing, and a slow client must not grow our memory.
constexpr std::size_t kStreamQueueLimit = 16 * 1024;
constexpr int kSocketSendBuffer = 64 * 1024;
// Messages handed to one gather write.
constexpr std::size_t kMaxBuffersPerWrite = 64;
// Streaming flat out finds nothing new to send (input unplugged, or its
// value happened to repeat): look again after this pause instead of spinning.
constexpr auto kIdleStreamRetry = std::chrono::milliseconds(1);
constexpr int kMaxUnchangedSamples = 64;
// What one object list can carry.
constexpr std::size_t kMaxListedObjects = (kMaxMessageSize - kHeaderSize) / 4;


}  // namespace

// One client connection: framing, answers, its own notice registration and
// input streams, and a bounded output queue.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(SimServer& server, asio::ip::tcp::socket socket)
        : m_server(server), m_socket(std::move(socket)), m_streamTimer(server.m_io) {
        asio::error_code ec;
        const auto remote = m_socket.remote_endpoint(ec);
        m_peer = ec ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
        m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
        // A small kernel buffer keeps a lagging client's live values fresh
        // (older ones are dropped here instead of queueing for seconds).
        m_socket.set_option(asio::socket_base::send_buffer_size(kSocketSendBuffer), ec);
        m_rng.seed(static_cast<std::mt19937::result_type>(Clock::now().time_since_epoch().count()));
    }

    void start() { read(); }

    void close() {
        if (m_closed) return;
        m_closed = true;
        asio::error_code ec;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        m_streamTimer.cancel();
        m_server.forget(this);
    }

    void send(Bytes bytes) {
        // After the client's end of input only what was queued before goes out.
        if (m_closed || m_inputEnded) return;
        if (m_server.m_options.trace)
            for (const Message& m : splitMessages(bytes).messages) m_server.info("-> " + m_peer + " " + describeMessage(m));
        m_queuedBytes += bytes.size();
        m_queue.push_back(std::move(bytes));
        if (!m_writing) write();
    }

    // Whether stores of this client not yet on disk go with save number `save`.
    bool hasStoresIn(std::uint64_t save) const { return m_firstUnsaved != 0 && m_firstUnsaved <= save; }

    // Save number `save` has ended. Written: messages held behind this
    // client's stores in it can be taken now. Failed with one of them in
    // it: the client is disconnected, the only "not stored" the protocol has.
    void saveEnded(std::uint64_t save, bool written) {
        if (!hasStoresIn(save)) return;
        if (!written) {
            close();
        } else if (m_waitForSave > save) {
            m_firstUnsaved = m_waitForSave;  // stores that go with the next save
        } else {
            m_firstUnsaved = m_waitForSave = 0;
            if (!m_reading) handleBuffered();
        }
    }

    bool registered() const { return m_registered; }
    std::size_t queuedBytes() const { return m_queuedBytes; }
    const std::string& peer() const { return m_peer; }

private:
    void read() {
        if (m_closed || m_reading) return;
        m_reading = true;
        auto self = shared_from_this();
        m_socket.async_read_some(asio::buffer(m_readBuffer), [this, self](const asio::error_code& ec, std::size_t n) {
            m_reading = false;
            if (m_closed) return;
            if (ec) {
                if (m_framer.buffered() > 0 && m_server.m_options.verbose)
                    m_server.info("client " + m_peer + " left in the middle of a message");
                if (m_server.m_options.verbose) m_server.info("client " + m_peer + " disconnected");
                if (ec == asio::error::eof)
                    endOfInput();
                else
                    close();
                return;
            }
            m_framer.addData(m_readBuffer.data(), n);
            handleBuffered();
        });
    }

    // Answers every whole message that has arrived, unless the client has
    // let too many answers pile up (write() resumes us once they drain), or
    // the message follows stores of this client that are not on disk yet
    // (saveEnded() resumes us): what a client learns after a store, the
    // store has outlived a crash. A run of stores is taken whole, to be
    // saved together.
    void handleBuffered() {
        while (!m_closed && m_queuedBytes < kPauseReadingAt) {
            if (!m_held) {
                Message message;
                switch (m_framer.next(message)) {
                case MessageFramer::Status::Message: m_held = std::move(message); break;
                case MessageFramer::Status::NeedMore: read(); return;
                case MessageFramer::Status::BadLength:
                    m_server.error("client " + m_peer + " sent a length field below 4; dropping it");
                    close();
                    return;
                }
            }
            if (m_waitForSave != 0 && m_held->type != MsgCalStore) return;
            const Message message = std::move(*m_held);
            m_held.reset();
            handle(message);
        }
    }

    // Everything queued goes out, then the connection closes.
    void endOfInput() {
        m_inputEnded = true;
        m_streams.clear();
        m_streamTimer.cancel();
        if (!m_writing) close();
    }

    void handle(const Message& m) {
        if (m_server.m_options.trace) m_server.info("<- " + m_peer + " " + describeMessage(m));
        const std::size_t fixed = fixedMessageLength(m.type);
        if (fixed != 0 && m.length() < fixed) return;  // too short to carry its fields

        SimServer& s = m_server;
        switch (m.type) {
        case MsgVersionRequest:
            send(buildServerVersion(s.m_options.version.major, s.m_options.version.minor, s.m_options.version.build));
            break;
        case MsgNamesStemRequest: send(buildNamesStem(s.m_options.namesStem)); break;
        case MsgObjectListRequest: send(buildObjectList(s.pluggedObjects())); break;
        case MsgRegisterConnectDisconnect: m_registered = true; break;
        case MsgCalBegin:
        case MsgCalEnd:
            if (s.m_options.verbose)
                s.info(std::string(m.type == MsgCalBegin ? "begin " : "end ") + displayForm(*parseObjectId(m)) + " (" + m_peer + ")");
            break;
        case MsgCalStateRequest: {
            const ObjectId id = *parseObjectId(m);
            const CalRecord* stored = s.m_store.find(id);
            const CalRecord& c = stored ? *stored : kNoCalibration;
            send(buildCalState(id, c.minimum, c.maximum, c.center));
            break;
        }
        case MsgServoRangeRequest: {
            const ObjectId id = *parseObjectId(m);
            const SimObject* o = s.findObject(id);
            if (o && objectKind(id) == ObjectKind::ServoGauge)
                send(buildServoRange(id, o->servoMin, o->servoMax));
            else
                send(buildServoRange(id, 0, 0));
            break;
        }
        case MsgCalStore: {
            const CalStore c = *parseCalStore(m);
            if (s.storeCalibration(c.objectId, c)) {
                m_waitForSave = s.nextSave();
                if (m_firstUnsaved == 0) m_firstUnsaved = m_waitForSave;
            }
            break;
        }
        case MsgSetOutput: {
            const SetOutput o = *parseSetOutput(m);
            s.setOutput(o.objectId, o.value, m_peer);
            break;
        }
        case MsgInputStart: startStream(*parseObjectId(m)); break;
        case MsgInputStop: stopStream(*parseObjectId(m)); break;
        default: break;  // not ours to answer; the framer has skipped it whole
        }
    }

    void write() {
        if (m_closed || m_queue.empty()) return;
        m_writing = true;
        m_inFlight = std::min(m_queue.size(), kMaxBuffersPerWrite);
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(m_inFlight);
        for (std::size_t i = 0; i < m_inFlight; ++i) buffers.push_back(asio::buffer(m_queue[i]));
        auto self = shared_from_this();
        asio::async_write(m_socket, buffers, [this, self](const asio::error_code& ec, std::size_t) {
            m_writing = false;
            if (m_closed) return;
            if (ec) {
                close();
                return;
            }
            for (std::size_t i = 0; i < m_inFlight; ++i) {
                m_queuedBytes -= m_queue.front().size();
                m_queue.pop_front();
            }
            m_inFlight = 0;
            if (!m_queue.empty()) {
                write();
            } else if (m_inputEnded) {
                close();
                return;
            } else if (flatOut() && !m_streams.empty()) {
                streamOnce();
            }
            if (!m_reading) handleBuffered();
        });
    }

    // --- live input values ---------------------------------------------------

    bool flatOut() const {
        const double rate = m_server.m_options.inputRate;
        return !(rate > 0) || rate > kMaxInputRate;
    }

    void startStream(ObjectId id) {
        // Only inputs of the installation: the set of streams stays bounded.
        if (objectKind(id) != ObjectKind::AnalogInput || !m_server.findObject(id)) {
            if (m_server.m_options.verbose)
                m_server.info("ignoring MsgInputStart for " + displayForm(id) + ", not an analog input of the installation");
            return;
        }
        const bool first = m_streams.empty();
        m_streams.emplace(id, std::nullopt);
        if (!first) return;
        if (flatOut()) {
            if (!m_writing) streamOnce();
        } else {
            m_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_server.m_options.inputRate));
            m_nextTick = Clock::now();
            scheduleTick();
        }
    }

    void stopStream(ObjectId id) {
        m_streams.erase(id);
        if (m_streams.empty()) m_streamTimer.cancel();
    }

    void scheduleTick() {
        m_streamTimer.expires_at(m_nextTick);
        auto self = shared_from_this();
        m_streamTimer.async_wait([this, self](const asio::error_code& ec) {
            if (ec || m_closed || m_streams.empty()) return;
            if (flatOut()) {
                streamOnce();  // the idle retry of flat-out streaming
                return;
            }
            sampleStreams();
            m_nextTick += m_period;
            const auto now = Clock::now();
            // After a stall, carry on from now instead of sending a burst.
            if (m_nextTick + std::chrono::milliseconds(100) < now) m_nextTick = now + m_period;
            scheduleTick();
        });
    }

    // One round of flat-out streaming; the next starts when its write is done.
    // A sample that changed nothing is taken again at once (through the
    // queue, so other clients get their turn), but an input that keeps still,
    // or is unplugged, is looked at only every kIdleStreamRetry.
    void streamOnce() {
        if (m_closed || m_streams.empty() || m_writing) return;
        if (sampleStreams()) {
            m_unchangedSamples = 0;
            return;
        }
        if (++m_unchangedSamples < kMaxUnchangedSamples) {
            asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->streamOnce(); });
            return;
        }
        m_unchangedSamples = 0;
        m_nextTick = Clock::now() + kIdleStreamRetry;
        scheduleTick();
    }

    // Sends every streamed input whose value differs from what this client
    // last got. True if anything was queued.
    bool sampleStreams() {
        bool sent = false;
        const double now = m_server.secondsSinceStart();
        for (auto& [id, last] : m_streams) {
            const SimObject* o = m_server.pluggedInput(id);
            if (!o) continue;
            const std::int32_t value =
                addNoise(smoothInputValue(id, o->inputMin, o->inputMax, now), o->inputMin, o->inputMax, m_rng);
            if (last && *last == value) continue;
            if (m_queuedBytes >= kStreamQueueLimit) continue;
            last = value;
            send(buildInputValue(id, value));
            sent = true;
        }
        return sent;
    }

    SimServer& m_server;
    asio::ip::tcp::socket m_socket;
    std::string m_peer;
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

    std::map<ObjectId, std::optional<std::int32_t>> m_streams;  // input -> value last sent
    asio::steady_timer m_streamTimer;
    Clock::time_point m_nextTick;
    Clock::duration m_period{};
    int m_unchangedSamples = 0;
    std::mt19937 m_rng;
};

// --- SimServer ---------------------------------------------------------------

SimServer::SimServer(asio::io_context& io, SimOptions options)
    : m_io(io), m_options(std::move(options)), m_acceptor(io), m_acceptRetry(io), m_store(m_options.storePath), m_epoch(Clock::now()) {
    if (!m_options.info) m_options.info = [](const std::string& line) { std::cout << line << std::endl; };
    if (!m_options.error) m_options.error = [](const std::string& line) { std::cerr << line << std::endl; };
    m_installation = std::move(m_options.installation);
    m_options.installation.clear();
    std::sort(m_installation.begin(), m_installation.end(),
              [](const SimObject& a, const SimObject& b) { return a.id < b.id; });
    for (const SimObject& o : m_installation)
        if (o.pluggedAtStart) m_plugged.insert(o.id);
}

SimServer::~SimServer() {
    // A loop stopped before a save ended will not end it: what has not been
    // saved is saved here.
    m_saver.join();
    if (m_saveUnderWay || m_store.hasUnsaved()) {
        if (auto problem = m_store.save()) error("calibration store not saved: " + *problem);
    }
    // Handlers still queued hold their sessions; they must not reach back here.
    for (auto& [raw, session] : std::map<Session*, std::shared_ptr<Session>>(m_sessions)) session->close();
}

void SimServer::start() {
    const CalibrationStore::LoadResult loaded = m_store.load();
    if (loaded.failure) throw std::runtime_error(*loaded.failure);
    for (const std::string& problem : loaded.warnings) error(problem);
    warnIfListIsCut();
    try {
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(m_options.listenAddress), m_options.port);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "cannot listen on " + m_options.listenAddress + " port " +
                                              std::to_string(m_options.port));
    }
    m_port = m_acceptor.local_endpoint().port();
    accept();
}

void SimServer::stop() {
    if (m_stopped) return;
    m_stopped = true;
    asio::error_code ec;
    m_acceptor.close(ec);
    m_acceptRetry.cancel();
    for (auto& [raw, session] : std::map<Session*, std::shared_ptr<Session>>(m_sessions)) session->close();
    startSave();
}

void SimServer::accept() {
    m_acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (m_stopped || ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, say: pause instead of failing in a tight loop.
            error(std::string("accept failed: ") + ec.message());
            m_acceptRetry.expires_after(std::chrono::milliseconds(100));
            m_acceptRetry.async_wait([this](const asio::error_code& waitError) {
                if (!waitError && !m_stopped) accept();
            });
            return;
        } else {
            auto session = std::make_shared<Session>(*this, std::move(socket));
            m_sessions.emplace(session.get(), session);
            if (m_options.verbose) info("client " + session->peer() + " connected");
            session->start();
        }
        accept();
    });
}

void SimServer::forget(Session* session) { m_sessions.erase(session); }

void SimServer::notifyAll(std::uint16_t noticeType) {
    for (auto& [raw, session] : std::map<Session*, std::shared_ptr<Session>>(m_sessions))
        if (session->registered()) session->send(buildConnectDisconnectNotice(noticeType));
}

bool SimServer::plug(ObjectId id) {
    if (!findObject(id) || !m_plugged.insert(id).second) return false;
    notifyAll(MsgConnectNotice);
    return true;
}

bool SimServer::unplug(ObjectId id) {
    if (m_plugged.erase(id) == 0) return false;
    notifyAll(MsgDisconnectNotice);
    return true;
}

SimServer::NextInstallation SimServer::prepareInstallation(Installation installation) {
    NextInstallation next;
    std::sort(installation.begin(), installation.end(),
              [](const SimObject& a, const SimObject& b) { return a.id < b.id; });
    for (const SimObject& o : installation)
        if (o.pluggedAtStart) next.plugged.insert(next.plugged.end(), o.id);
    next.objects = std::move(installation);
    return next;
}

void SimServer::replaceInstallation(Installation installation) {
    NextInstallation next = prepareInstallation(std::move(installation));
    replaceInstallation(next);
}

void SimServer::replaceInstallation(NextInstallation& next) {
    // Both sets are ordered: one pass over each tells what came and went.
    const bool removed = !std::includes(next.plugged.begin(), next.plugged.end(), m_plugged.begin(), m_plugged.end());
    const bool added = !std::includes(m_plugged.begin(), m_plugged.end(), next.plugged.begin(), next.plugged.end());
    std::swap(m_installation, next.objects);
    std::swap(m_plugged, next.plugged);
    for (auto it = m_outputs.begin(); it != m_outputs.end();)
        it = findObject(it->first) ? std::next(it) : m_outputs.erase(it);
    warnIfListIsCut();
    // One notice is enough: the tool re-reads the whole list either way.
    if (removed)
        notifyAll(MsgDisconnectNotice);
    else if (added)
        notifyAll(MsgConnectNotice);
}

std::vector<ObjectId> SimServer::pluggedObjects() const { return {m_plugged.begin(), m_plugged.end()}; }

std::size_t SimServer::queuedBytes() const {
    std::size_t total = 0;
    for (const auto& [raw, session] : m_sessions) total += session->queuedBytes();
    return total;
}

std::optional<std::uint32_t> SimServer::output(ObjectId id) const {
    const auto it = m_outputs.find(id);
    if (it == m_outputs.end()) return std::nullopt;
    return it->second;
}

const SimObject* SimServer::findObject(ObjectId id) const {
    const auto it = std::lower_bound(m_installation.begin(), m_installation.end(), id,
                                     [](const SimObject& o, ObjectId key) { return o.id < key; });
    return it != m_installation.end() && it->id == id ? &*it : nullptr;
}

const SimObject* SimServer::pluggedInput(ObjectId id) const {
    if (!isPlugged(id) || objectKind(id) != ObjectKind::AnalogInput) return nullptr;
    return findObject(id);
}

void SimServer::warnIfListIsCut() const {
    if (m_installation.size() <= kMaxListedObjects) return;
    error("warning: the installation has " + std::to_string(m_installation.size()) +
          " objects; one object list carries " + std::to_string(kMaxListedObjects) +
          ", so clients see only the first " + std::to_string(kMaxListedObjects) + " plugged ones");
}

bool SimServer::storeCalibration(ObjectId id, const CalRecord& c) {
    const bool known = findObject(id) != nullptr;
    if (m_options.verbose)
        info("store " + displayForm(id) + " min=" + std::to_string(c.minimum) + " max=" + std::to_string(c.maximum) +
             " center=" + hex32(c.center) + (known ? "" : " (not in the installation, ignored)"));
    if (!known) return false;
    m_store.record(id, c);
    // Saved once the handlers ready now have run, so that a burst read in
    // one go costs one rewrite; while a save is under way, what comes in
    // goes with the next.
    if (!m_saveScheduled && !m_saveUnderWay) {
        m_saveScheduled = true;
        asio::post(m_io, [this] {
            m_saveScheduled = false;
            startSave();
        });
    }
    return true;
}

std::uint64_t SimServer::nextSave() const { return m_store.saves() + 1; }

// The rewrite and its sync take milliseconds or more; they run on the saver
// thread while this one keeps answering.
void SimServer::startSave() {
    if (m_saveUnderWay || !m_store.hasUnsaved()) return;
    m_saveUnderWay = true;
    const std::uint64_t number = nextSave();
    // The work guard keeps the loop running until the save has ended.
    asio::post(m_saver, [this, number, path = m_store.path(), text = m_store.beginSave(),
                         work = asio::make_work_guard(m_io)] {
        std::optional<std::string> problem = replaceFile(path, text);
        asio::post(m_io, [this, number, problem = std::move(problem)] { endSave(number, problem); });
    });
}

void SimServer::endSave(std::uint64_t number, const std::optional<std::string>& problem) {
    m_saveUnderWay = false;
    // A store not on disk is not applied: clients go on seeing what the file holds.
    m_store.endSave(!problem);
    const auto sessions = m_sessions;
    if (problem) {
        // Said before the clients see their connection close.
        const auto affected = std::count_if(sessions.begin(), sessions.end(),
                                            [number](const auto& s) { return s.second->hasStoresIn(number); });
        error("calibration store not saved: " + *problem + "; its stores are dropped and the " +
              std::to_string(affected) + " client(s) that sent them disconnected");
    }
    for (auto& [raw, session] : sessions) session->saveEnded(number, !problem);
    startSave();
}

void SimServer::setOutput(ObjectId id, std::uint32_t value, const std::string& peer) {
    const SimObject* o = findObject(id);
    if (o) m_outputs[id] = value;
    if (!m_options.verbose) return;
    std::string text = "output " + displayForm(id) + " ";
    if (objectKind(id) == ObjectKind::Power)
        text += value == 255 ? "power on" : value == 0 ? "power off" : "power " + std::to_string(value) + "?";
    else
        text += "position " + std::to_string(value);
    if (!o) text += " (not in the installation, ignored)";
    else if (objectKind(id) == ObjectKind::ServoGauge && (value < o->servoMin || value > o->servoMax))
        text += " (outside " + std::to_string(o->servoMin) + ".." + std::to_string(o->servoMax) + ")";
    info(text + " (" + peer + ")");
}

void SimServer::info(const std::string& line) const { m_options.info(line); }
void SimServer::error(const std::string& line) const { m_options.error(line); }

double SimServer::secondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - m_epoch).count();
}

// --- SimServerThread -----------------------------------------------------------

SimServerThread::SimServerThread(SimOptions options)
    : m_server(std::make_unique<SimServer>(m_io, std::move(options))) {
    m_server->start();
    m_port = m_server->port();
    m_thread = std::thread([this] {
        auto guard = asio::make_work_guard(m_io);
        m_io.run();
    });
}

SimServerThread::~SimServerThread() { stop(); }

void SimServerThread::stop() {
    if (!m_thread.joinable()) return;
    asio::post(m_io, [this] {
        m_server->stop();
        m_io.stop();
    });
    m_thread.join();
}

}  // namespace vurn::sim
