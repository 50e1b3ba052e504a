/*
 * Serves many clients from one event loop: accepts connections, keeps the installation and plug
 * states, and passes notices and calibration results to the sessions. Shared state is changed on
 * the loop's thread; only the writing of the store goes to a saver thread, which posts its result
 * back. A calibration is recorded in memory, saved with others in one numbered rewrite, and its
 * sessions learn the outcome when that save ends. start() must come before the loop runs, and
 * stop() closes the connections while the destructor saves whatever the loop did not finish.
 */
#include "sim/SimServer.h"

#include <algorithm>
#include <iostream>

#include "files/TextFile.h"
#include "sim/ClientBound.h"
#include "sim/FreedMemory.h"

namespace vurn::sim {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// --- SimServer ---------------------------------------------------------------

SimServer::SimServer(asio::io_context& io, SimOptions options)
    : m_io(io), m_options(std::move(options)), m_acceptor(io), m_acceptRetry(io), m_store(m_options.storePath), m_trimTimer(io), m_epoch(Clock::now()) {
    if (!m_options.info) m_options.info = [](const std::string& line) { std::cout << line << std::endl; };
    if (!m_options.error) m_options.error = [](const std::string& line) { std::cerr << line << std::endl; };
    // Moved out so that the options do not hold a second copy of the list. It is cleared as well,
    // because a moved-from vector has no promised content.
    m_installation = std::move(m_options.installation);
    m_options.installation.clear();
    // findObject() searches by halves, so the order must hold however the caller built the list.
    std::sort(m_installation.begin(), m_installation.end(),
              [](const SimObject& a, const SimObject& b) { return a.id < b.id; });
    for (const SimObject& o : m_installation)
        if (o.pluggedAtStart) m_plugged.insert(o.id);
}

SimServer::~SimServer() {
    // A loop stopped before a save ended will not end it: what has not been
    // saved is saved here.
    m_stopped = true;
    // Waits for a write in progress; after this no other thread works on a save.
    m_saver.join();
    // If the loop ended before endSave() ran, the flag is still set and the outcome was never
    // taken in, so the store is saved again directly, on this thread.
    if (m_saveUnderWay || m_store.hasUnsaved()) {
        std::vector<std::string> notes;
        const auto problem = m_store.save(&notes);
        for (const std::string& note : notes) info(note);
        if (problem) error("calibration store not saved: " + *problem);
    }
    // Handlers still queued hold their sessions; they must not reach back here.
    for (auto& [raw, session] : std::map<SimSession*, std::shared_ptr<SimSession>>(m_sessions)) session->close();
}

void SimServer::start() {
    // The lock comes before the load: two servers that both loaded the same store would each
    // rewrite it without the other's calibrations.
    if (const auto refused = m_storeLock.take(m_store.path())) {
        if (refused->inUse) throw std::runtime_error(refused->reason);
        // A folder where no lock can be made: served as before, unguarded.
        error("warning: " + refused->reason + "; a second server on this store would not be noticed");
    }
    const CalibrationStore::LoadResult loaded = m_store.load();
    if (loaded.failure) throw std::runtime_error(*loaded.failure);
    for (const std::string& problem : loaded.warnings) error(problem);
    warnIfListIsCut();
    try {
        // A malformed address throws within the try as well, so it gets the same "cannot listen
        // on" message as a port in use.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(m_options.listenAddress), m_options.port);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "cannot listen on " + m_options.listenAddress + " port " +
                                              std::to_string(m_options.port));
    }
    // Read back from the socket, since port 0 in the options lets the system pick one.
    m_port = m_acceptor.local_endpoint().port();
    m_maxClients = clientBound();
    accept();
}

// The address actually bound; the configured one stands in while the acceptor is not open, before
// start() or after stop().
std::string SimServer::address() const {
    asio::error_code ec;
    const auto endpoint = m_acceptor.local_endpoint(ec);
    return ec ? m_options.listenAddress : endpoint.address().to_string();
}

bool SimServer::loopbackOnly() const {
    asio::error_code ec;
    const auto endpoint = m_acceptor.local_endpoint(ec);
    return !ec && endpoint.address().is_loopback();
}

// Ends service without waiting for the disk. A second call does nothing. If a save is already
// under way, startSave() returns at once and endSave() starts the next one, provided the loop is
// still running.
void SimServer::stop() {
    if (m_stopped) return;
    m_stopped = true;
    asio::error_code ec;
    m_acceptor.close(ec);
    m_acceptRetry.cancel();
    m_trimTimer.cancel();
    // Walks a copy, because forget() erases from m_sessions and would break the iteration if it
    // ran during the loop.
    for (auto& [raw, session] : std::map<SimSession*, std::shared_ptr<SimSession>>(m_sessions)) session->close();
    startSave();
}

// Keeps one accept pending at a time. Each outcome has to arrange the next one, or the server
// would stop taking clients: a success calls accept() again at once, a failure after 100 ms, and
// only stopping ends the chain.
void SimServer::accept() {
    m_acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (m_stopped || ec == asio::error::operation_aborted) return;
        if (ec) {
            // The failure log decides whether this failure deserves a line, so a lasting fault
            // need not print ten lines a second.
            if (auto line = m_acceptFailures.failed(ec.message(), Clock::now())) error(*line);
            // Out of descriptors, say: a silent connection makes room, and
            // accepting pauses instead of failing in a tight loop.
            if (ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
                ec == std::errc::no_buffer_space || ec == std::errc::not_enough_memory)
                closeQuietest("no descriptor left for a new client");
            m_acceptRetry.expires_after(std::chrono::milliseconds(100));
            m_acceptRetry.async_wait([this](const asio::error_code& waitError) {
                if (!waitError && !m_stopped) accept();
            });
            return;
        }
        if (auto line = m_acceptFailures.accepted()) error(*line);
        if (m_sessions.size() >= m_maxClients) closeQuietest(std::to_string(m_maxClients) + " clients connected");
        auto session = std::make_shared<SimSession>(static_cast<SessionHost&>(*this), std::move(socket));
        // The map's shared pointer keeps the session alive; the raw pointer is the key, so that
        // forget() can find it from the session itself.
        m_sessions.emplace(session.get(), session);
        // noteDeparture() measures a departing crowd against this peak.
        m_clientPeak = std::max(m_clientPeak, m_sessions.size());
        if (m_options.verbose) clientInfo(session->address(), "client " + session->peer() + " connected");
        session->start();
        accept();
    });
}

// Picks by two rules in turn: a client that has never spoken goes before one that has, and within
// each group the one heard from longest ago goes first. A connection opened 5 s ago without a word
// is thus closed before a client that last spoke 60 s ago.
void SimServer::closeQuietest(const std::string& why) {
    const auto quieter = [](const SimSession& a, const SimSession& b) {
        if (a.spoken() != b.spoken()) return !a.spoken();
        return a.lastHeard() < b.lastHeard();
    };
    SimSession* quietest = nullptr;
    for (const auto& [raw, session] : m_sessions)
        if (!quietest || quieter(*raw, *quietest)) quietest = raw;
    if (!quietest) return;
    const auto silent = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - quietest->lastHeard());
    clientError(quietest->address(), "closing client " + quietest->peer() + ", silent for " +
                                         std::to_string(silent.count()) + " s" +
                                         (quietest->spoken() ? "" : " since it connected") + ": " + why);
    quietest->close();
}

void SimServer::forget(SimSession* session) {
    m_sessions.erase(session);
    noteDeparture();
}

void SimServer::noteDeparture() {
    // A crowd's buffers come back to the allocator, which keeps them; given
    // back once half of it has gone, so a crowd leaving costs a few trims.
    constexpr std::size_t kCrowd = 64;
    // With a peak of 200, the first trim comes when 100 are left and the peak becomes 100; the
    // next comes at 50. The peak is then below 64, and nothing more happens until a new crowd
    // gathers.
    if (m_stopped || m_clientPeak < kCrowd || m_sessions.size() * 2 > m_clientPeak) return;
    m_clientPeak = m_sessions.size();
    // Once the closed sessions' handlers have run and let go of them.
    m_trimTimer.expires_after(std::chrono::milliseconds(200));
    // Setting the timer again cancels an earlier wait, which then arrives with an error and is
    // skipped. The handler captures nothing of the server, so it does not matter if it runs late.
    m_trimTimer.async_wait([](const asio::error_code& ec) {
        if (!ec) giveBackFreedMemory();
    });
}

void SimServer::notifyAll(std::uint16_t noticeType) {
    for (auto& [raw, session] : std::map<SimSession*, std::shared_ptr<SimSession>>(m_sessions))
        if (session->registered()) session->send(buildConnectDisconnectNotice(noticeType));
}

// False for an object not in the installation or already plugged, and then no notice is sent. The
// check keeps m_plugged a subset of the installation, which is why unplug() need not look the
// object up.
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

// Does the sorting and builds the plugged set without touching the server's current state, so the
// switch itself is left with little to do.
SimServer::NextInstallation SimServer::prepareInstallation(Installation installation) {
    NextInstallation next;
    std::sort(installation.begin(), installation.end(),
              [](const SimObject& a, const SimObject& b) { return a.id < b.id; });
    // The objects come in ascending order, so the hint at the end is right each time and the set
    // is built in linear time.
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
    // Both comparisons must precede the swap. Going from {A, B} to {B, C} sets both flags, and the
    // clients then get just the disconnect notice.
    const bool added = !std::includes(m_plugged.begin(), m_plugged.end(), next.plugged.begin(), next.plugged.end());
    // The old list and set end up in `next`, so they are freed when the caller lets go of it and
    // not here.
    std::swap(m_installation, next.objects);
    std::swap(m_plugged, next.plugged);
    // Forgets the outputs of objects that are gone. findObject() looks in the new list, so this
    // has to follow the swap.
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

// Empty until a client has set an output on the object, and again once the object leaves the
// installation.
std::optional<std::uint32_t> SimServer::output(ObjectId id) const {
    const auto it = m_outputs.find(id);
    if (it == m_outputs.end()) return std::nullopt;
    return it->second;
}

// A binary search in the sorted list. The pointer leads into m_installation, so it must not be
// kept across replaceInstallation().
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

// Tells the session which of three things happened: ignored for an unknown object, refused when
// the file would grow too large, or recorded in memory with a save to follow. Recorded does not
// mean on disk; that is known only when saveEnded() reaches the session.
StoreOutcome SimServer::storeCalibration(ObjectId id, const CalRecord& c, const std::string& peer,
                                           const std::string& address) {
    const bool known = findObject(id) != nullptr;
    if (m_options.verbose)
        info("store " + displayForm(id) + " " + calibrationText(c) + (known ? "" : " (not in the installation, ignored)"));
    if (!known) return StoreOutcome::Ignored;
    // A file the server would not load again is never written.
    if (m_store.bytesWith(id) > kMaxStoreBytes) {
        clientError(address, "calibration store not saved: a calibration for " + displayForm(id) + " would make " +
                                 m_store.path() + " larger than " + sizeText(kMaxStoreBytes) + "; client " + peer +
                                 " disconnected");
        // Returned before record(), so the refused calibration leaves the store as it was.
        return StoreOutcome::Refused;
    }
    m_store.record(id, c);
    // Saved once the handlers ready now have run, so that a burst read in
    // one go costs one rewrite; while a save is under way, what comes in
    // goes with the next.
    if (!m_saveScheduled && !m_saveUnderWay) {
        // Lets only the first store of a burst post the handler. With ten stores read in one go,
        // nine find the flag set and go out in the same rewrite.
        m_saveScheduled = true;
        asio::post(m_io, [this] {
            m_saveScheduled = false;
            startSave();
        });
    }
    return StoreOutcome::Recorded;
}

std::uint64_t SimServer::nextSave() const { return m_store.saves() + 1; }

// The rewrite and its sync take milliseconds or more; they run on the saver
// thread while this one keeps answering.
void SimServer::startSave() {
    // One save at a time. Returning here loses nothing, since endSave() calls this again for
    // whatever has come in meanwhile.
    if (m_saveUnderWay || !m_store.hasUnsaved()) return;
    m_saveUnderWay = true;
    // The number ties the save to the sessions whose stores it carries; endSave() uses it to find
    // them.
    const std::uint64_t number = nextSave();
    // The work guard keeps the loop running until the save has ended.
    auto save = std::make_shared<StoreSave>(m_store.beginSave());
    // The saver thread works on the StoreSave object alone and leaves m_store to the loop. The
    // guard lives as long as this handler, and so until endSave() has been queued, which leaves
    // the loop no moment without work in which it could return.
    asio::post(m_saver, [this, number, save, work = asio::make_work_guard(m_io)] {
        writeSave(*save);
        asio::post(m_io, [this, number, save] { endSave(number, *save); });
    });
}

void SimServer::endSave(std::uint64_t number, const StoreSave& save) {
    // Cleared first, or the startSave() at the end would return without doing anything.
    m_saveUnderWay = false;
    const std::optional<std::string>& problem = save.problem;
    // A store not on disk is not applied: clients go on seeing what the file holds.
    for (const std::string& note : m_store.endSave(save)) info(note);
    // A copy, for a failed save may close sessions while the loop below is still walking them.
    const auto sessions = m_sessions;
    if (problem) {
        // Said before the clients see their connection close.
        const auto affected = std::count_if(sessions.begin(), sessions.end(),
                                            [number](const auto& s) { return s.second->hasStoresIn(number); });
        error("calibration store not saved: " + *problem + "; its stores are dropped and the " +
              std::to_string(affected) + " client(s) that sent them disconnected");
    }
    for (auto& [raw, session] : sessions) session->saveEnded(number, !problem);
    // Takes up the calibrations recorded during the save, if there are any.
    startSave();
}

// Records the value for a known object, even one outside the servo's range; the rest only builds
// the verbose line. For a servo of 1000..2000, the value 2500 is kept and shown as "position 2500
// (outside 1000..2000)".
void SimServer::setOutput(ObjectId id, std::uint32_t value, const std::string& peer) {
    const SimObject* o = findObject(id);
    if (o) m_outputs[id] = value;
    if (!m_options.verbose) return;
    std::string text = "output " + displayForm(id) + " ";
    // 255 and 0 are the two power states; another value is shown as a number with a question mark,
    // 7 as "power 7?".
    if (objectKind(id) == ObjectKind::Power)
        text += value == 255 ? "power on" : value == 0 ? "power off" : "power " + std::to_string(value) + "?";
    else
        text += "position " + std::to_string(value);
    if (!o) text += " (not in the installation, ignored)";
    else if (objectKind(id) == ObjectKind::ServoGauge && (value < o->servo.outputMin || value > o->servo.outputMax))
        text += " (outside " + std::to_string(o->servo.outputMin) + ".." + std::to_string(o->servo.outputMax) + ")";
    info(text + " (" + peer + ")");
}

void SimServer::info(const std::string& line) const { m_options.info(line); }
void SimServer::error(const std::string& line) const { m_options.error(line); }

// Lines caused by clients pass through an admission step keyed by address, which may hold a line
// back or hand on a text to print; clientError() shares it.
void SimServer::clientInfo(const std::string& address, const std::string& line) {
    if (auto admitted = m_clientLines.admit(address, line, Clock::now())) info(*admitted);
}

void SimServer::clientError(const std::string& address, const std::string& line) {
    if (auto admitted = m_clientLines.admit(address, line, Clock::now())) error(*admitted);
}

// Counts from construction rather than from start(), on the steady clock, so a change of the
// system time does not make it jump.
double SimServer::secondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - m_epoch).count();
}

// --- SimServerThread -----------------------------------------------------------

SimServerThread::SimServerThread(SimOptions options)
    : m_server(std::make_unique<SimServer>(m_io, std::move(options))) {
    // Runs on the caller's thread before the loop's thread exists: a failure to listen is thrown
    // out of the constructor, and the port is known when it returns.
    m_server->start();
    m_port = m_server->port();
    m_thread = std::thread([this] {
        // Keeps run() from returning when no handler is pending; stop() ends it explicitly.
        auto guard = asio::make_work_guard(m_io);
        m_io.run();
    });
}

SimServerThread::~SimServerThread() { stop(); }

void SimServerThread::stop() {
    // After the join the thread is no longer joinable, so the destructor's call following an
    // explicit stop() does nothing.
    if (!m_thread.joinable()) return;
    // Posted so that the server is stopped on the loop's own thread, not in the middle of a
    // handler.
    asio::post(m_io, [this] {
        // The loop is stopped right after, so a save begun here does not get its endSave(); the
        // server's destructor finishes that work.
        m_server->stop();
        m_io.stop();
    });
    m_thread.join();
}

}  // namespace vurn::sim
