// How long other clients wait while vurn-sim re-reads its installation on
// SIGHUP: the server starts with one object, the file is replaced by the
// largest one within its bound (one short line per object), and a client
// asks for the version over and over while SIGHUP is sent `--rounds` times
// (each round from one object to the largest and back). Prints the longest
// and the median wait for an answer, and how long each re-read took as the
// server's "re-read" line showed it.
//
//   bench_sim_reread [--rounds N]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/Installation.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClient.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));

    testsupport::TempDir dir;
    const std::string small = "0x12305300 input=0..100\n";
    std::string large;
    std::size_t objects = 0;
    for (unsigned id = 0x10000000;; ++id, ++objects) {
        char line[16];
        std::snprintf(line, sizeof line, "0x%x\n", id);
        if (large.size() + std::strlen(line) > vurn::sim::kMaxInstallationBytes) break;
        large += line;
    }
    const std::string installation = dir.file("installation.txt"), output = dir.file("output.txt");
    std::ofstream(installation) << small;

    std::vector<std::string> args = {VURN_SIM_EXECUTABLE, "--port", "0", "--port-file", dir.file("port"),
                                     "--installation", installation, "--store", dir.file("store.txt")};
    std::vector<char*> argvSim;
    for (std::string& a : args) argvSim.push_back(a.data());
    argvSim.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argvSim[0], &actions, nullptr, argvSim.data(), environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);

    unsigned port = 0;
    for (auto deadline = Clock::now() + 10s; port == 0 && Clock::now() < deadline; std::this_thread::sleep_for(10ms))
        std::ifstream(dir.file("port")) >> port;
    if (port == 0) {
        std::fprintf(stderr, "vurn-sim did not start:\n%s", readAll(output).c_str());
        ::kill(pid, SIGKILL);
        return 1;
    }

    testsupport::TestClient client(static_cast<std::uint16_t>(port));
    std::vector<double> waits;
    int hups = 0;
    bool failed = false;
    for (int round = 0; round < 2 * rounds && !failed; ++round) {
        std::ofstream(installation) << (round % 2 == 0 ? large : small);
        const auto sent = Clock::now();
        ::kill(pid, SIGHUP);
        ++hups;
        // Until the server says it has the file, then a little longer.
        for (auto until = Clock::time_point::max(); Clock::now() < until;) {
            const auto asked = Clock::now();
            client.send(vurn::buildVersionRequest());
            if (!client.receive(10000ms)) {
                failed = true;
                break;
            }
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            if (until == Clock::time_point::max() && count(readAll(output), "re-read ") == static_cast<std::size_t>(hups)) {
                std::printf("re-read %s in %.0f ms\n", round % 2 == 0 ? "largest" : "small",
                            std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                until = Clock::now() + 50ms;
            }
            if (Clock::now() - sent > 60s) failed = true;
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (failed || waits.empty()) {
        std::fprintf(stderr, "no answer or no re-read:\n%s", readAll(output).substr(0, 2000).c_str());
        return 1;
    }
    std::sort(waits.begin(), waits.end());
    std::printf("largest installation %zu objects, %zu bytes; %zu answers during %d re-reads: median %.2f ms, longest %.1f ms\n",
                objects, large.size(), waits.size(), hups, waits[waits.size() / 2], waits.back());
    return 0;
}
