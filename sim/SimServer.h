// A stand-in VURN server: serves the wire protocol to any number of clients
// over TCP, from an installation of simulated objects and a calibration store.
//
// SimServer lives on one asio::io_context and must only be used from the
// thread that runs it (post to it from elsewhere); SimServerThread runs one
// on a thread of its own, which is what tests and benchmarks embed.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio.hpp>

#include "link/Messages.h"
#include "sim/Behaviours.h"
#include "sim/CalibrationStore.h"
#include "sim/ClientLineLimit.h"
#include "sim/InputSignal.h"
#include "sim/Installation.h"
#include "sim/SimSession.h"
#include "sim/StoreLock.h"

namespace vurn::sim {

struct SimOptions {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t port = kServerPort;  // 0: any free port, see SimServer::port()
    Installation installation = demoInstallation();
    std::string storePath = "vurn-sim-calibrations.txt";
    std::string namesStem = "demo";
    ServerVersion version{2, 5, 17};
    // MsgInputValue reports per second and streamed input; 0 (or anything
    // above kMaxInputRate) sends as fast as the client takes them.
    double inputRate = 20.0;
    bool trace = false;    // every message both ways, decoded
    bool verbose = false;  // outputs, stores, clients coming and going
    Behaviours behaviours;  // choices left to a server made otherwise (--behave)
    // Where lines of text go; defaults are standard output and standard error.
    std::function<void(const std::string&)> info;
    std::function<void(const std::string&)> error;
};

constexpr double kMaxInputRate = 100000.0;

class SimServer final : private SessionHost {
public:
    SimServer(asio::io_context& io, SimOptions options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Locks and loads the store, binds and starts accepting. Throws
    // std::runtime_error when another server holds the store or it cannot
    // be read, std::system_error (naming the address and port) when the
    // address cannot be bound.
    void start();
    // Closes the listener and every client and saves what is not saved yet;
    // the io_context then runs dry.
    void stop();
    std::uint16_t port() const { return m_port; }

    // Plugging and unplugging notify every registered client. Both return
    // false when nothing changed (unknown object, or already in that state).
    bool plug(ObjectId id);
    bool unplug(ObjectId id);
    // An installation made ready to be taken, on any thread: the sorting
    // and the set building of a large one take a while.
    struct NextInstallation {
        Installation objects;
        std::set<ObjectId> plugged;
    };
    static NextInstallation prepareInstallation(Installation installation);
    // Takes a new installation; its objects are plugged as the installation
    // says. Registered clients are notified if the set of plugged objects
    // changed. The second form costs time linear in the objects, and hands
    // the old installation back in `next`, to be freed on another thread.
    void replaceInstallation(Installation installation);
    void replaceInstallation(NextInstallation& next);

    const Installation& installation() const { return m_installation; }
    // Inputs the console holds still.
    InputHolds& holds() { return m_holds; }
    const InputHolds& holds() const { return m_holds; }
    // The object of the installation, or nullptr.
    const SimObject* findObject(ObjectId id) const override;
    std::vector<ObjectId> pluggedObjects() const override;
    std::size_t pluggedCount() const { return m_plugged.size(); }
    bool isPlugged(ObjectId id) const { return m_plugged.count(id) != 0; }
    // The last value MsgSetOutput set for the object, if any.
    std::optional<std::uint32_t> output(ObjectId id) const;
    const CalibrationStore& store() const override { return m_store; }
    std::size_t clientCount() const { return m_sessions.size(); }
    // Output waiting to be written, over all clients.
    std::size_t queuedBytes() const;

private:
    void accept();
    // What the sessions ask of the server.
    const SimOptions& options() const override { return m_options; }
    void forget(SimSession* session) override;
    void notifyAll(std::uint16_t noticeType);
    const SimObject* pluggedInput(ObjectId id) const override;
    std::optional<std::int32_t> heldValue(ObjectId id) const override { return m_holds.find(id); }
    StoreOutcome storeCalibration(ObjectId id, const CalRecord& calibration, const std::string& peer,
                                          const std::string& address) override;
    // Saves are numbered by the store's count of them.
    std::uint64_t nextSave() const override;
    void startSave();
    void endSave(std::uint64_t number, const std::optional<std::string>& problem);
    void warnIfListIsCut() const;
    void setOutput(ObjectId id, std::uint32_t value, const std::string& peer) override;
    void info(const std::string& line) const override;
    void error(const std::string& line) const override;
    void clientInfo(const std::string& address, const std::string& line) override;
    void clientError(const std::string& address, const std::string& line) override;
    double secondsSinceStart() const override;

    asio::io_context& m_io;
    SimOptions m_options;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    std::uint16_t m_port = 0;
    bool m_stopped = false;
    Installation m_installation;
    std::set<ObjectId> m_plugged;
    std::map<ObjectId, std::uint32_t> m_outputs;
    CalibrationStore m_store;
    StoreLock m_storeLock;
    // Inputs the console holds at a value.
    InputHolds m_holds;
    ClientLineLimit m_clientLines;
    bool m_saveScheduled = false;
    bool m_saveUnderWay = false;
    std::map<SimSession*, std::shared_ptr<SimSession>> m_sessions;
    std::chrono::steady_clock::time_point m_epoch;
    asio::thread_pool m_saver{1};  // writes the store; last, so that it goes first
};

// A SimServer on an io_context run by a thread of its own.
class SimServerThread {
public:
    // Starts the server (throws as SimServer::start) and its thread.
    explicit SimServerThread(SimOptions options);
    ~SimServerThread();

    std::uint16_t port() const { return m_port; }

    // Runs `f(server)` on the server's thread and returns its result.
    template <class F>
    auto call(F&& f) -> std::invoke_result_t<F&, SimServer&> {
        using R = std::invoke_result_t<F&, SimServer&>;
        if (!m_thread.joinable()) throw std::logic_error("SimServerThread::call after stop");
        std::packaged_task<R()> task([this, &f] { return f(*m_server); });
        auto result = task.get_future();
        asio::post(m_io, [&task] { task(); });
        return result.get();
    }

    // Stops the server and joins the thread; safe to call twice.
    void stop();

private:
    asio::io_context m_io;
    std::unique_ptr<SimServer> m_server;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace vurn::sim
