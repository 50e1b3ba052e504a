/*
 * Reads requests from one client's socket, answers them in turn, and streams live input values to
 * it on the same connection. Bytes pass through the framer into handleMessages(), and replies
 * through AnswerOrder and send() into one queue that write() empties. Each completion handler
 * starts the next step, so the flags for reading, writing and closed decide who may continue, and
 * all of it relies on running on the io_context's single thread. Pending reads, writes and timers
 * hold a shared pointer to the session, so it outlives its removal from the host.
 */
#include "sim/SimSession.h"

#include <algorithm>
#include <utility>

#include "sim/InputSignal.h"
#include "sim/SimServer.h"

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
// With 64, the first 63 samples in a row that queue nothing are retried at once through the
// executor; the 64th resets the count and waits for the timer.
constexpr int kMaxUnchangedSamples = 64;
// Held answers go out after this, for a client that asks nothing more.
constexpr auto kHoldAnswers = std::chrono::milliseconds(500);
// --behave split: the pieces' sizes, in turn, and the pause after each, so
// that the client reads them apart.
constexpr std::size_t kPieceSizes[] = {1, 2, 3, 5, 7, 4, 6};
constexpr auto kPiecePause = std::chrono::milliseconds(1);
// --behave batch: live values streamed at a rate go out together, once in
// this many reports.
constexpr int kTicksPerBatch = 8;

}  // namespace

// The timers take their executor from m_socket, not from the parameter, which has been moved from
// by then. This depends on m_socket being declared before them in the class.
SimSession::SimSession(SessionHost& host, asio::ip::tcp::socket socket)
    : m_host(host),
      m_socket(std::move(socket)),
      m_streamTimer(m_socket.get_executor()),
      m_order(host.options().behaviours),
      m_holdTimer(m_socket.get_executor()),
      m_pieceTimer(m_socket.get_executor()) {
    // The client may already be gone, in which case the endpoint cannot be read and both names
    // become "?". Failures to set the socket options are ignored too; the next read or write
    // reports a dead connection.
    asio::error_code ec;
    const auto remote = m_socket.remote_endpoint(ec);
    m_address = ec ? std::string("?") : remote.address().to_string();
    m_peer = ec ? m_address : m_address + ":" + std::to_string(remote.port());
    m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // A small kernel buffer keeps a lagging client's live values fresh
    // (older ones are dropped here instead of queueing for seconds).
    m_socket.set_option(asio::socket_base::send_buffer_size(kSocketSendBuffer), ec);
    m_rng.seed(static_cast<std::mt19937::result_type>(Clock::now().time_since_epoch().count()));
}

// May be called more than once, and from inside handlers. m_closed is set first because handlers
// already queued still run after the cancels and test it. Output still in the queue is discarded.
// forget() comes last, since the host may drop its reference to the session there.
void SimSession::close() {
    if (m_closed) return;
    m_closed = true;
    asio::error_code ec;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    m_socket.close(ec);
    m_streamTimer.cancel();
    m_holdTimer.cancel();
    m_pieceTimer.cancel();
    m_host.forget(this);
}

void SimSession::send(Bytes bytes) {
    // After the client's end of input only what was queued before goes out.
    if (m_closed || m_inputEnded) return;
    if (m_host.options().trace)
        for (const Message& m : splitMessages(bytes).messages) m_host.info("-> " + m_peer + " " + describeMessage(m));
    m_queuedBytes += bytes.size();
    // A write under way points into the messages at the front of the queue. Adding to the end of a
    // deque leaves those elements where they are, so this is allowed at any time.
    m_queue.push_back(std::move(bytes));
    // If a write is running, its completion handler picks up the new message. While gathering,
    // whoever set the flag calls write() afterwards.
    if (!m_writing && !m_gathering) write();
}

bool SimSession::behaves(Behaviour b) const { return m_host.options().behaviours.has(b); }

// AnswerOrder may hand back no message, this one, or several. If it still holds something, the
// timer makes sure that it leaves even when the client stays silent.
void SimSession::answer(Bytes bytes) {
    for (Bytes& out : m_order.answer(std::move(bytes))) send(std::move(out));
    holdAnswers();
}

void SimSession::holdAnswers() {
    if (!m_order.holding() || m_holdArmed) return;
    // The timer is not restarted for later answers: one held 400 ms after arming leaves 100 ms
    // later, with the others, so no answer waits longer than kHoldAnswers.
    m_holdArmed = true;
    m_holdTimer.expires_after(kHoldAnswers);
    m_holdTimer.async_wait([this, self = shared_from_this()](const asio::error_code& ec) {
        m_holdArmed = false;
        if (ec || m_closed) return;
        for (Bytes& out : m_order.release()) send(std::move(out));
    });
}

// Example: stores went with saves 3 and 4, so m_firstUnsaved is 3 and m_waitForSave is 4. The end
// of save 2 is ignored. When save 3 is written, m_firstUnsaved moves to 4 and answers keep
// waiting; when save 4 is written, both become 0 and handling resumes. If either fails, the
// connection closes.
void SimSession::saveEnded(std::uint64_t save, bool written) {
    if (!hasStoresIn(save)) return;
    if (!written) {
        close();
    } else if (m_waitForSave > save) {
        m_firstUnsaved = m_waitForSave;  // stores that go with the next save
    } else {
        m_firstUnsaved = m_waitForSave = 0;
        // A pending read calls handleBuffered() itself when it completes. Without one, the loop
        // stopped at a held message and has to be restarted here.
        if (!m_reading) handleBuffered();
    }
}

void SimSession::read() {
    if (m_closed || m_reading) return;
    m_reading = true;
    auto self = shared_from_this();
    m_socket.async_read_some(asio::buffer(m_readBuffer), [this, self](const asio::error_code& ec, std::size_t n) {
        m_reading = false;
        if (m_closed) return;
        if (ec) {
            if (m_framer.buffered() > 0 && m_host.options().verbose)
                m_host.clientInfo(m_address, "client " + m_peer + " left in the middle of a message");
            if (m_host.options().verbose) m_host.clientInfo(m_address, "client " + m_peer + " disconnected");
            // End of file means only that the client has finished sending; it may still be
            // reading, so queued output is delivered first. After other errors the connection is
            // dropped at once.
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

void SimSession::handleBuffered() {
    // --behave batch: what one read asks is answered in one write.
    const bool gather = behaves(Behaviour::Batch) && !m_gathering;
    if (gather) m_gathering = true;
    handleMessages();
    if (!gather) return;
    m_gathering = false;
    if (!m_writing) write();
}

// Leaving the loop without calling read() is what slows a client down: its further requests stay
// in the socket until a finished write or save calls handleBuffered() again. A message already
// taken from the framer stays in m_held meanwhile, so none is lost.
void SimSession::handleMessages() {
    while (!m_closed && m_queuedBytes < kPauseReadingAt) {
        if (!m_held) {
            Message message;
            switch (m_framer.next(message)) {
            case MessageFramer::Status::Message: m_held = std::move(message); break;
            case MessageFramer::Status::NeedMore: read(); return;
            case MessageFramer::Status::BadLength:
                m_host.clientError(m_address, "client " + m_peer + " sent a length field below 4; dropping it");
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

// Held answers must be sent before m_inputEnded is set, because send() drops everything after
// that. If a write is still running, its handler closes the session once the queue is empty.
void SimSession::endOfInput() {
    for (Bytes& out : m_order.release()) send(std::move(out));
    m_inputEnded = true;
    m_streams.clear();
    m_streamTimer.cancel();
    if (!m_writing) close();
}

void SimSession::handle(const Message& m) {
    if (m_host.options().trace) m_host.info("<- " + m_peer + " " + describeMessage(m));
    // The parsed results below are dereferenced without a check, so messages too short for their
    // type have to be dropped here first.
    const std::size_t fixed = fixedMessageLength(m.type);
    if (fixed != 0 && m.length() < fixed) return;  // too short to carry its fields
    // Runs before this message's own answer is made, so answers that its arrival releases go out
    // ahead of it.
    for (Bytes& out : m_order.arrived(m)) send(std::move(out));

    SessionHost& s = m_host;
    switch (m.type) {
    case MsgVersionRequest:
        answer(buildServerVersion(s.options().version.major, s.options().version.minor, s.options().version.build));
        break;
    case MsgNamesStemRequest: answer(buildNamesStem(s.options().namesStem)); break;
    case MsgObjectListRequest: answer(buildObjectList(s.pluggedObjects())); break;
    case MsgRegisterConnectDisconnect: m_registered = true; break;
    case MsgCalBegin: beginRun(*parseObjectId(m)); break;
    case MsgCalEnd: endRun(*parseObjectId(m)); break;
    case MsgCalStateRequest: {
        const ObjectId id = *parseObjectId(m);
        // An object without a stored calibration still gets an answer, built from kNoCalibration.
        const CalRecord* stored = s.store().find(id);
        const CalRecord& c = stored ? *stored : kNoCalibration;
        answer(buildCalState(id, firstStateValue(s.options().behaviours, c, s.findObject(id)), c.maximum, c.center));
        break;
    }
    case MsgServoRangeRequest: {
        const ObjectId id = *parseObjectId(m);
        const SimObject* o = s.findObject(id);
        if (o && objectKind(id) == ObjectKind::ServoGauge)
            answer(buildServoRange(id, o->servo.outputMin, o->servo.outputMax));
        else
            answer(buildServoRange(id, 0, 0));
        break;
    }
    case MsgCalStore: {
        const CalStore c = *parseCalStore(m);
        runAction(c.objectId);
        if (behaves(Behaviour::NoStore)) {
            if (s.options().verbose)
                s.info("store " + displayForm(c.objectId) + " " + calibrationText(c) + " dropped (--behave no-store)");
            break;
        }
        switch (s.storeCalibration(c.objectId, c, m_peer, m_address)) {
        case StoreOutcome::Recorded:
            // Later stores move only m_waitForSave; m_firstUnsaved keeps the oldest save that can
            // still fail for this client.
            m_waitForSave = s.nextSave();
            if (m_firstUnsaved == 0) m_firstUnsaved = m_waitForSave;
            break;
        case StoreOutcome::Ignored: break;
        case StoreOutcome::Refused: close(); break;
        }
        break;
    }
    case MsgSetOutput: {
        const SetOutput o = *parseSetOutput(m);
        runAction(o.objectId);
        s.setOutput(o.objectId, o.value, m_peer);
        break;
    }
    case MsgInputStart:
        runAction(*parseObjectId(m));
        startStream(*parseObjectId(m));
        break;
    case MsgInputStop: stopStream(*parseObjectId(m)); break;
    default: break;  // not ours to answer; the framer has skipped it whole
    }
}

// emplace() leaves an existing entry alone, so a repeated begin does not cause a second log line.
// Without verbose the map stays empty, and runAction() and endRun() do nothing.
void SimSession::beginRun(ObjectId id) {
    // Only objects of the installation: the set stays bounded.
    if (m_host.options().verbose && m_host.findObject(id)) m_runs.emplace(id, false);
}

void SimSession::runAction(ObjectId id) {
    const auto run = m_runs.find(id);
    if (run == m_runs.end() || run->second) return;
    run->second = true;
    m_host.info("begin " + displayForm(id) + " (" + m_peer + ")");
}

void SimSession::endRun(ObjectId id) {
    const auto run = m_runs.find(id);
    if (run == m_runs.end()) return;
    if (run->second) m_host.info("end " + displayForm(id) + " (" + m_peer + ")");
    m_runs.erase(run);
}

// Callers must make sure that no write is running, as this is not checked here. An empty queue or
// a closed session is fine.
void SimSession::write() {
    if (m_closed || m_queue.empty()) return;
    m_writing = true;
    std::vector<asio::const_buffer> buffers;
    const bool split = behaves(Behaviour::Split);
    if (split) {
        // A 10-byte message sent first goes out as 1, 2, 3 and 4 bytes, the last cut from 5 to
        // what remains. The next message then starts with the size 7, as m_pieces runs on across
        // messages.
        const std::size_t size = kPieceSizes[m_pieces++ % std::size(kPieceSizes)];
        const Bytes& front = m_queue.front();
        buffers.push_back(asio::buffer(front.data() + m_pieceOffset, std::min(size, front.size() - m_pieceOffset)));
    } else {
        m_inFlight = std::min(m_queue.size(), kMaxBuffersPerWrite);
        buffers.reserve(m_inFlight);
        // These buffers only refer to the queued bytes, so the messages are removed in the
        // completion handler and not before.
        for (std::size_t i = 0; i < m_inFlight; ++i) buffers.push_back(asio::buffer(m_queue[i]));
    }
    auto self = shared_from_this();
    asio::async_write(m_socket, buffers, [this, self, split](const asio::error_code& ec, std::size_t written) {
        m_writing = false;
        if (m_closed) return;
        if (ec) {
            close();
            return;
        }
        // In split mode m_inFlight stays 0 until the last piece of the front message is written,
        // so the loop below removes nothing earlier.
        if (split) {
            m_pieceOffset += written;
            if (m_pieceOffset == m_queue.front().size()) {
                m_pieceOffset = 0;
                m_inFlight = 1;
            }
        }
        for (std::size_t i = 0; i < m_inFlight; ++i) {
            m_queuedBytes -= m_queue.front().size();
            m_queue.pop_front();
        }
        m_inFlight = 0;
        if (!m_queue.empty() && split) {
            // Still counts as writing during the pause, so that send() cannot start a second write
            // between two pieces.
            m_writing = true;
            m_pieceTimer.expires_after(kPiecePause);
            m_pieceTimer.async_wait([this, self](const asio::error_code& waitError) {
                m_writing = false;
                if (!waitError && !m_closed) write();
            });
        } else if (!m_queue.empty()) {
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

// Written as a negation so that NaN counts as flat out too, along with zero and negative rates.
// startStream() therefore never divides by such a rate.
bool SimSession::flatOut() const {
    const double rate = m_host.options().inputRate;
    return !(rate > 0) || rate > kMaxInputRate;
}

void SimSession::startStream(ObjectId id) {
    // Only inputs of the installation: the set of streams stays bounded.
    if (objectKind(id) != ObjectKind::AnalogInput || !m_host.findObject(id)) {
        if (m_host.options().verbose)
            m_host.clientInfo(m_address, "ignoring MsgInputStart for " + displayForm(id) +
                                             ", not an analog input of the installation (" + m_peer + ")");
        return;
    }
    // Only the first stream starts the sampling; later ones join the rounds already running. A
    // repeated start for the same input keeps its last value, so that value is not sent again.
    const bool first = m_streams.empty();
    // --behave on-change: the value at the start is not news.
    m_streams.emplace(id, behaves(Behaviour::OnChange) ? inputValue(id, m_host.secondsSinceStart()) : std::nullopt);
    if (!first) return;
    if (flatOut()) {
        if (!m_writing) streamOnce();
    } else {
        m_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_host.options().inputRate));
        m_nextTick = Clock::now();
        scheduleTick();
    }
}

void SimSession::stopStream(ObjectId id) {
    m_streams.erase(id);
    if (!m_streams.empty()) return;
    m_streamTimer.cancel();
    m_bunch.clear();
    m_bunchTicks = 0;
}

void SimSession::scheduleTick() {
    m_streamTimer.expires_at(m_nextTick);
    auto self = shared_from_this();
    m_streamTimer.async_wait([this, self](const asio::error_code& ec) {
        if (ec || m_closed || m_streams.empty()) return;
        if (flatOut()) {
            streamOnce();  // the idle retry of flat-out streaming
            return;
        }
        sampleStreams();
        // Ticks follow a fixed schedule, so small delays do not add up. At 20 reports a second, a
        // tick due at 1000 ms that runs at 1080 leaves the next at 1050, which fires at once; one
        // that runs at 1200 moves it to 1250.
        m_nextTick += m_period;
        const auto now = Clock::now();
        // After a stall, carry on from now instead of sending a burst.
        if (m_nextTick + std::chrono::milliseconds(100) < now) m_nextTick = now + m_period;
        scheduleTick();
    });
}

void SimSession::streamOnce() {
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

// Being unplugged takes precedence over a held value, and a held value is returned without noise,
// so it is sent once and then counts as unchanged.
std::optional<std::int32_t> SimSession::inputValue(ObjectId id, double now) {
    const SimObject* o = m_host.pluggedInput(id);
    if (!o) return std::nullopt;
    if (const auto held = m_host.heldValue(id)) return held;
    return addNoise(smoothInputValue(id, o->inputMin, o->inputMax, now), o->inputMin, o->inputMax, m_rng);
}

bool SimSession::sampleStreams() {
    bool sent = false;
    const double now = m_host.secondsSinceStart();
    for (auto& [id, last] : m_streams) {
        const std::optional<std::int32_t> sample = inputValue(id, now);
        if (!sample || (last && *last == *sample)) continue;
        const std::int32_t value = *sample;
        // Skips before `last` is updated, so the value still counts as unsent. With 100 sent last
        // and 120 skipped here, a later sample of 120 is sent once there is room.
        if (m_queuedBytes >= kStreamQueueLimit) continue;
        last = value;
        sent = true;
        // --behave batch: at a rate, values wait for the bunch to go.
        if (behaves(Behaviour::Batch) && !flatOut())
            m_bunch.push_back(buildInputValue(id, value));
        else
            send(buildInputValue(id, value));
    }
    // Rounds count from the first waiting value, even those that add none. At 20 reports a second,
    // that value leaves on the eighth round, 350 ms after it was sampled.
    if (!m_bunch.empty() && ++m_bunchTicks >= kTicksPerBatch) {
        m_bunchTicks = 0;
        m_gathering = true;
        for (Bytes& value : m_bunch) send(std::move(value));
        m_bunch.clear();
        m_gathering = false;
        if (!m_writing) write();
    }
    return sent;
}

}  // namespace vurn::sim
