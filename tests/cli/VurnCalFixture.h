// The vurn-cal program against a real vurn-sim process, started on the
// demo installation with a store the test writes.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/SimServerFixture.h"

namespace vurn::sim::test {

inline const std::string kDemoNames = VURN_SOURCE_DIR "/demo/demo_ObjectNames.txt";

// Calibrations the demo starts with: both kinds of input and a servo gauge.
inline const char kSeededStore[] =
    "0x12305300 0x00000064 0x00000384 0xFFFFFFFF\n"
    "0x12305400 0xFFFFFE0C 0x000001E0 0x00000003\n"
    "0x12384200 0x0000044C 0x0000076C 0xFFFFFFFF\n";

struct Result {
    int status = -1;  // exit status; -1 when it did not exit normally in time
    std::string out, err;
};

class VurnCalTest : public ::testing::Test {
protected:
    void SetUp() override { startSim(kSeededStore); }

    // A server of its own on the demo installation, with `storeText` as its
    // store; one started earlier is stopped first.
    void startSim(const std::string& storeText) {
        sim.reset();
        Server started = startServer("", storeText);
        sim = std::move(started.process);
        port = started.port;
    }

    struct Server {
        std::unique_ptr<ChildProcess> process;
        std::uint16_t port = 0;
    };
    // A vurn-sim on the demo installation with `storeText` as its store, its
    // files named `prefix` and "port", "store.txt", "sim.txt"; port 0 when it
    // did not start.
    Server startServer(const std::string& prefix, const std::string& storeText) {
        std::filesystem::remove(dir.file(prefix + "port"));
        std::ofstream(dir.file(prefix + "store.txt")) << storeText;
        Server server;
        server.process = std::make_unique<ChildProcess>(
            VURN_SIM_EXECUTABLE,
            std::vector<std::string>{"--port", "0", "--port-file", dir.file(prefix + "port"), "--store",
                                     dir.file(prefix + "store.txt"), "--installation",
                                     VURN_SOURCE_DIR "/demo/installation.txt", "--trace", "--behave", behave},
            dir.file(prefix + "sim.txt"));
        server.port = waitForPortFile(dir.file(prefix + "port"));
        EXPECT_NE(server.port, 0) << readFile(dir.file(prefix + "sim.txt"));
        return server;
    }

    std::vector<std::string> withPort(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--port", std::to_string(port)});
        return args;
    }

    // Runs vurn-cal to its end.
    Result run(const std::vector<std::string>& args) {
        ChildProcess cal(VURN_CAL_EXECUTABLE, args, dir.file("out.txt"), dir.file("err.txt"));
        cal.closeInput();
        const auto status = cal.wait(30s);
        Result r;
        if (status && WIFEXITED(*status)) r.status = WEXITSTATUS(*status);
        r.out = readFile(dir.file("out.txt"));
        r.err = readFile(dir.file("err.txt"));
        return r;
    }

    std::string store() const { return readFile(dir.file("store.txt")); }
    std::string simTrace() const { return readFile(dir.file("sim.txt")); }

    // Messages the server received, in order, as its trace names them.
    std::vector<std::string> received() const {
        std::vector<std::string> lines;
        std::istringstream in(simTrace());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("<- ", 0) == 0) {
                // "<- 127.0.0.1:PORT MsgName len=8 id=..." without the peer
                const auto space = line.find(' ', 3);
                lines.push_back(line.substr(space + 1));
            }
        return lines;
    }

    // received(), once its last line is `last` or after five seconds: the
    // stand-in writes its trace on a thread of its own, so a client that has
    // ended may not be in it yet.
    std::vector<std::string> receivedEndingWith(const std::string& last) const {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            std::vector<std::string> lines = received();
            if ((!lines.empty() && lines.back() == last) || std::chrono::steady_clock::now() > deadline) return lines;
            std::this_thread::sleep_for(20ms);
        }
    }

    TempDir dir;
    // The server's variant (vurn-sim --behave); "" for its default.
    std::string behave;
    std::unique_ptr<ChildProcess> sim;
    std::uint16_t port = 0;
};

inline bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace vurn::sim::test
