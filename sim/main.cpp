// vurn-sim: a stand-in VURN server for trying the calibration tool without
// the real one. Reads commands from standard input; see --help.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include <asio.hpp>

#include "sim/Options.h"
#include "sim/OwnFiles.h"
#include "sim/Console.h"
#include "sim/ConsoleInput.h"
#include "sim/ConsoleWindow.h"
#include "sim/LogQueue.h"
#include "sim/SimServer.h"
#include "programs/StandardDescriptors.h"
#include "files/TextFile.h"

#ifdef _WIN32
#include "files/WindowsConsole.h"
#endif

namespace {

#ifdef SIGHUP
// Asks for the installation file to be read again.
constexpr int kRereadSignal = SIGHUP;
#else
// Windows has no such signal.
constexpr int kRereadSignal = 0;
#endif

using vurn::sim::LogStream;

bool loadInstallation(const std::string& path, vurn::sim::Installation& out, vurn::sim::LogQueue& log) {
    auto result = vurn::sim::loadInstallationFile(path);
    for (const std::string& problem : result.errors) log.push(LogStream::Err, "vurn-sim: " + path + ": " + problem);
    if (!result.errors.empty()) return false;
    out = std::move(result.installation);
    return true;
}

// Serves until a signal stops the server; the exit status.
int serve(vurn::sim::Arguments& args, vurn::sim::LogQueue& log) {
    if (auto clash = vurn::sim::ownFilesClash(args.options.storePath, args.installationFile, args.portFile)) {
        log.push(LogStream::Err, "vurn-sim: " + *clash);
        return 1;
    }
    if (!args.installationFile.empty() && !loadInstallation(args.installationFile, args.options.installation, log))
        return 1;
    args.options.info = [&log](const std::string& line) { log.push(LogStream::Out, line); };
    args.options.error = [&log](const std::string& line) { log.push(LogStream::Err, line); };

    asio::io_context io;
    // Caught from here on, before the port file tells anyone we are up: a
    // signal sent as soon as it appears must stop the server cleanly, not
    // kill it. Signals that come before the wait below are kept for it.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    if (kRereadSignal != 0) signals.add(kRereadSignal);
#ifdef SIGBREAK
    // Ctrl-Break in a Windows console stops the server as Ctrl-C does.
    signals.add(SIGBREAK);
#endif
    const std::string store = args.options.storePath;
    const std::size_t objects = args.options.installation.size();
    vurn::sim::SimServer server(io, std::move(args.options));
    try {
        server.start();
    } catch (const std::system_error& e) {
        const bool taken = e.code() == asio::error::address_in_use;
        log.push(LogStream::Err, std::string("vurn-sim: ") + e.what() +
                                     (taken ? " (another server there? choose a port with --port)" : ""));
        return 1;
    } catch (const std::runtime_error& e) {
        log.push(LogStream::Err, std::string("vurn-sim: ") + e.what());
        return 1;
    }
    if (!args.portFile.empty()) {
        if (auto problem = vurn::replaceFile(args.portFile, std::to_string(server.port()) + "\n")) {
            std::cerr << "vurn-sim: " << *problem << std::endl;
            return 1;
        }
    }
    vurn::sim::titleConsoleWindow("VURN Stand-in Server, port " + std::to_string(server.port()));
    const std::string where = server.address() + " port " + std::to_string(server.port());
    log.push(LogStream::Out, "vurn-sim listening on " + where + ", " +
                                 std::to_string(objects) + " objects (" +
                                 (args.installationFile.empty() ? "built-in demo" : args.installationFile) +
                                 "), store " + store + "; type help for commands");
    // The protocol has no authentication.
    if (!server.loopbackOnly())
        log.push(LogStream::Err, "vurn-sim: warning: " + server.address() +
                                     " can be reached from other computers; anyone who reaches port " +
                                     std::to_string(server.port()) +
                                     " can read and change every calibration and drive every output "
                                     "(the protocol has no authentication)");

    std::atomic<bool> stopping{false};
    const std::function<void()> stopServer = [&] {
        stopping = true;
        server.stop();
        signals.cancel();
    };
    // SIGHUP's re-read runs here, so that clients are answered while a large
    // file is read and parsed; only the swap happens on the server's thread.
    asio::thread_pool reader(1);
    bool rereading = false, rereadAgain = false;
    std::function<void()> reread = [&] {
        rereading = true;
        asio::post(reader, [&] {
            vurn::sim::Installation installation;
            const bool loaded = loadInstallation(args.installationFile, installation, log);
            auto next = std::make_shared<vurn::sim::SimServer::NextInstallation>(
                vurn::sim::SimServer::prepareInstallation(std::move(installation)));
            asio::post(io, [&, loaded, next]() mutable {
                rereading = false;
                if (loaded) {
                    server.replaceInstallation(*next);
                    log.push(LogStream::Out, "re-read " + args.installationFile + ": " +
                                                 std::to_string(server.installation().size()) + " objects");
                    // The old installation is freed there.
                    asio::post(reader, [old = std::move(next)] {});
                } else {
                    log.push(LogStream::Err, "vurn-sim: keeping the installation as it was");
                }
                // A SIGHUP during the read asks for the file as it is now.
                if (std::exchange(rereadAgain, false) && !stopping) reread();
            });
        });
    };
    std::function<void(const asio::error_code&, int)> onSignal = [&](const asio::error_code& ec, int signal) {
        if (ec) return;
        if (signal == kRereadSignal) {
            if (args.installationFile.empty())
                log.push(LogStream::Err, "vurn-sim: SIGHUP: no installation file to re-read");
            else if (rereading)
                rereadAgain = true;
            else
                reread();
            signals.async_wait(onSignal);
            return;
        }
        stopServer();
    };
    signals.async_wait(onSignal);
    // Ctrl+C, Ctrl+Break and the close button of a Windows console window.
    const vurn::sim::ConsoleStop consoleStop([&] { asio::post(io, stopServer); });

    std::thread console(vurn::sim::readCommands, std::ref(io), std::ref(server), std::cref(stopping), std::ref(log));
    io.run();
    stopping = true;
    vurn::sim::wakeConsoleInput();
    console.join();
    reader.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a socket or the store must never take the
    // number of a closed standard descriptor and get console text.
    vurn::guardStandardDescriptors();
    // A console that goes away (`vurn-sim | head`) must not stop the server:
    // its text is then lost, the clients are served on.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGTTIN
    // Started in the background of a shell (`vurn-sim &`), the server serves
    // on: the console is read only while in the foreground (ConsoleInput),
    // and its text is written to the terminal either way.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
#endif
#ifdef _WIN32
    const vurn::Utf8Start utf8Start(argc, argv);
#endif
    vurn::sim::ParsedArguments parsed = vurn::sim::parseArguments(argc, argv);
    if (!parsed.run) return parsed.status;
    vurn::sim::LogQueue log;
    const int status = serve(parsed.arguments, log);
    // An output nobody reads keeps its writer stuck for good: the store is
    // saved by now, so the process ends without waiting for it (an exit
    // would flush that very output).
    if (!log.drain(std::chrono::seconds(2))) std::_Exit(status);
    return status;
}
