// The memory vurn-sim takes for a crowd of clients that never read, and
// what it keeps once they have gone. Each client asks for the object list
// over and over and reads nothing, so the server queues answers for it up to
// its bound per client; then every client leaves. Prints vurn-sim's resident
// memory before the crowd (the floor), with it, and after it has gone.
//
//   bench_sim_crowd [CLIENTS] [REQUESTS]   (defaults 3000 and 2000 each)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <asio.hpp>

#include "link/Messages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

// VmRSS of process `pid`, in MiB.
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Descriptors process `pid` holds.
long descriptors(pid_t pid) {
    long n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Waits until process `pid` holds `enough` descriptors (or more, or fewer
// when `fewer`) and its resident memory has then kept still for a second;
// the memory then. Gives up after 5 minutes.
double settledMiB(pid_t pid, long enough, bool fewer) {
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (std::chrono::steady_clock::now() < deadline && (fewer ? descriptors(pid) > enough : descriptors(pid) < enough))
        std::this_thread::sleep_for(100ms);
    double last = residentMiB(pid);
    auto stillSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        const double now = residentMiB(pid);
        if (std::abs(now - last) > 0.5) {
            last = now;
            stillSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stillSince > 1s) {
            break;
        }
    }
    return last;
}

std::uint16_t waitForPort(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(path);
        int port = 0;
        if (in >> port && port > 0) return static_cast<std::uint16_t>(port);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    // Two descriptors a client, theirs and ours.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    testsupport::TempDir dir;
    testsupport::ChildProcess sim(VURN_SIM_EXECUTABLE,
                                  {"--port", "0", "--port-file", dir.file("port"), "--store", dir.file("store.txt")},
                                  dir.file("output.txt"));
    const std::uint16_t port = waitForPort(dir.file("port"));
    if (port == 0) {
        std::fprintf(stderr, "vurn-sim did not start\n");
        return 1;
    }
    const long own = descriptors(sim.pid());
    const double floor = settledMiB(sim.pid(), own, false);

    vurn::Bytes burst;
    for (int i = 0; i < requests; ++i) vurn::appendMessage(burst, vurn::buildObjectListRequest());
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> crowd;
    crowd.reserve(static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        crowd.emplace_back(io);
        crowd.back().connect({asio::ip::make_address("127.0.0.1"), port});
        crowd.back().set_option(asio::socket_base::receive_buffer_size(4096));
        asio::error_code ec;
        crowd.back().non_blocking(true);
        // What the kernel takes now; the rest is not needed to fill the queue.
        crowd.back().write_some(asio::buffer(burst), ec);
    }
    const double withCrowd = settledMiB(sim.pid(), own + clients, false);
    crowd.clear();
    const double after = settledMiB(sim.pid(), own, true);
    std::printf("vurn-sim resident memory, %d clients that never read (%d object list requests each):\n", clients,
                requests);
    std::printf("  before (floor)  %8.1f MiB\n  with them       %8.1f MiB (+%.1f)\n  after they left %8.1f MiB (+%.1f)\n",
                floor, withCrowd, withCrowd - floor, after, after - floor);
    return 0;
}
