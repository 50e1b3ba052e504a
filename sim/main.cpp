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

#include "sim/ConsoleInput.h"
#include "sim/SimServer.h"
#include "link/StandardDescriptors.h"
#include "files/TextFile.h"

namespace {

const char* const kUsage =
    "usage: vurn-sim [options]\n"
    "A stand-in VURN server on TCP (default 127.0.0.1:21843).\n"
    "\n"
    "  --port N             port to listen on; 0 picks a free one (default 21843)\n"
    "  --listen ADDRESS     address to listen on (default 127.0.0.1)\n"
    "  --port-file FILE     write the port actually bound to FILE\n"
    "  --installation FILE  objects to simulate (default: built-in demo);\n"
    "                       re-read on SIGHUP, which also resets plug states\n"
    "  --store FILE         calibration store (default vurn-sim-calibrations.txt)\n"
    "  --names-stem STEM    names stem reported to clients (default demo)\n"
    "  --input-rate HZ      live input reports per second (default 20;\n"
    "                       0 or above 100000 = as fast as the client reads)\n"
    "  --trace              print every message, both ways\n"
    "  --verbose            print outputs, stored calibrations, clients\n"
    "  --version            print the version and stop\n"
    "  --help               this text\n"
    "\n"
    "Installation file: one object per line, '#' comments:\n"
    "  0x12305300 input=0..1023      analog input with its simulated range\n"
    "  0x12384200 servo=1000..2000   servo gauge with its output range\n"
    "  0x12389000                    any other object (power objects, ...)\n"
    "  0x12502000 unplugged          known but not plugged in at start\n"
    "\n"
    "Commands on standard input: list, plug ID, unplug ID, help.\n"
    "End of input leaves the server running; stop it with SIGINT or SIGTERM.\n";

struct Arguments {
    vurn::sim::SimOptions options;
    std::string installationFile;
    std::string portFile;
};

[[noreturn]] void usageError(const std::string& problem) {
    std::cerr << "vurn-sim: " << problem << "\n\n" << kUsage;
    std::exit(2);
}

long parseInteger(const std::string& name, const std::string& text, long lo, long hi) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < lo || value > hi)
        usageError(name + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return value;
}

Arguments parseArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool inlineValue = false;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        auto takeValue = [&] {
            if (inlineValue) return value;
            if (i + 1 >= argc) usageError(name + " needs a value");
            return std::string(argv[++i]);
        };
        if (name == "--help" || name == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (name == "--version") {
            std::cout << "vurn-sim " VURN_VERSION "\n";
            std::exit(0);
        } else if (name == "--trace") {
            a.options.trace = true;
        } else if (name == "--verbose") {
            a.options.verbose = true;
        } else if (name == "--port") {
            a.options.port = static_cast<std::uint16_t>(parseInteger(name, takeValue(), 0, 65535));
        } else if (name == "--listen") {
            a.options.listenAddress = takeValue();
        } else if (name == "--port-file") {
            a.portFile = takeValue();
        } else if (name == "--installation") {
            a.installationFile = takeValue();
        } else if (name == "--store") {
            a.options.storePath = takeValue();
        } else if (name == "--names-stem") {
            a.options.namesStem = takeValue();
        } else if (name == "--input-rate") {
            const std::string text = takeValue();
            char* end = nullptr;
            const double rate = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(rate >= 0)) usageError("--input-rate needs a number of Hz, 0 or more");
            a.options.inputRate = rate;
        } else {
            usageError("unknown argument " + std::string(argv[i]));
        }
        if (inlineValue && (name == "--trace" || name == "--verbose")) usageError(name + " takes no value");
    }
    return a;
}

#ifdef SIGHUP
// Asks for the installation file to be read again.
constexpr int kRereadSignal = SIGHUP;
#else
// Windows has no such signal.
constexpr int kRereadSignal = 0;
#endif

bool loadInstallation(const std::string& path, vurn::sim::Installation& out) {
    auto result = vurn::sim::loadInstallationFile(path);
    for (const std::string& problem : result.errors) std::cerr << "vurn-sim: " << path << ": " << problem << std::endl;
    if (!result.errors.empty()) return false;
    out = std::move(result.installation);
    return true;
}

// Console commands, line by line, until end of input. Polls so that it can
// notice the server stopping; a blocked read could not be interrupted.
void readCommands(asio::io_context& io, vurn::sim::SimServer& server, const std::atomic<bool>& stopping) {
    std::string pending;
    while (!stopping) {
        const vurn::sim::ConsoleRead read = vurn::sim::readConsoleInput(pending, std::chrono::milliseconds(200));
        if (read == vurn::sim::ConsoleRead::Ended) return;  // end of input: the server carries on
        if (read == vurn::sim::ConsoleRead::Nothing) continue;
        for (auto eol = pending.find('\n'); eol != std::string::npos; eol = pending.find('\n')) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            asio::post(io, [&server, line] {
                const std::string reply = server.runCommand(line);
                if (!reply.empty()) std::cout << reply << std::endl;
            });
        }
    }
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
    Arguments args = parseArguments(argc, argv);
    if (!args.installationFile.empty() && !loadInstallation(args.installationFile, args.options.installation))
        return 1;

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
        std::cerr << "vurn-sim: " << e.what();
        if (e.code() == asio::error::address_in_use) std::cerr << " (another server there? choose a port with --port)";
        std::cerr << std::endl;
        return 1;
    } catch (const std::runtime_error& e) {
        std::cerr << "vurn-sim: " << e.what() << std::endl;
        return 1;
    }
    if (!args.portFile.empty()) {
        if (auto problem = vurn::replaceFile(args.portFile, std::to_string(server.port()) + "\n")) {
            std::cerr << "vurn-sim: " << *problem << std::endl;
            return 1;
        }
    }
    std::cout << "vurn-sim listening on port " << server.port() << ", " << objects << " objects ("
              << (args.installationFile.empty() ? "built-in demo" : args.installationFile) << "), store " << store
              << "; type help for commands" << std::endl;

    std::atomic<bool> stopping{false};
    // SIGHUP's re-read runs here, so that clients are answered while a large
    // file is read and parsed; only the swap happens on the server's thread.
    asio::thread_pool reader(1);
    bool rereading = false, rereadAgain = false;
    std::function<void()> reread = [&] {
        rereading = true;
        asio::post(reader, [&] {
            vurn::sim::Installation installation;
            const bool loaded = loadInstallation(args.installationFile, installation);
            auto next = std::make_shared<vurn::sim::SimServer::NextInstallation>(
                vurn::sim::SimServer::prepareInstallation(std::move(installation)));
            asio::post(io, [&, loaded, next]() mutable {
                rereading = false;
                if (loaded) {
                    server.replaceInstallation(*next);
                    std::cout << "re-read " << args.installationFile << ": " << server.installation().size()
                              << " objects" << std::endl;
                    // The old installation is freed there.
                    asio::post(reader, [old = std::move(next)] {});
                } else {
                    std::cerr << "vurn-sim: keeping the installation as it was" << std::endl;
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
                std::cerr << "vurn-sim: SIGHUP: no installation file to re-read" << std::endl;
            else if (rereading)
                rereadAgain = true;
            else
                reread();
            signals.async_wait(onSignal);
            return;
        }
        stopping = true;
        server.stop();
        signals.cancel();
    };
    signals.async_wait(onSignal);

    std::thread console(readCommands, std::ref(io), std::ref(server), std::cref(stopping));
    io.run();
    stopping = true;
    console.join();
    reader.join();
    return 0;
}
