// State-query round trips per second against an in-process vurn-sim over
// loopback: each round trip is MsgCalBegin + MsgCalStateRequest + MsgCalEnd in
// one write, then a wait for the MsgCalState.
//
// Then one client's version round trips while another sends a burst of
// MsgCalStore (one per object of an installation that size) and a version
// request in one write; the floor is the same client's round trip on the same
// server just before the burst.
//
//   bench_sim_roundtrip [ROUND_TRIPS] [BURST_STORES]
//                       (defaults 20000, at most 10 s; 6000)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "sim/SimServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClient.h"

using namespace std::chrono;

namespace {

// Times request and answer pairs against servers run inside this process and prints their latency
// distribution. The main function first cycles through calibration state queries on one
// connection, then hands over to the burst measurement, which starts a second server with two
// clients. There one client sends a large batch from its own thread while the other keeps timing
// version requests on the calling thread. Both parts collect samples in the same latency type, and
// a missing or unexpected answer ends the process with status 1.
struct Latencies {
    std::vector<double> micros;

    void add(steady_clock::time_point since) {
        micros.push_back(duration<double, std::micro>(steady_clock::now() - since).count());
    }
    // "n 123  median 45.6  p99 78.9  max 123.4" (microseconds)
    void print(const char* what) {
        std::sort(micros.begin(), micros.end());
        // Picks a sample by position in the sorted list, rounding down without interpolation: with
        // 2000 samples, p 0.99 gives 0.99 * 1999 = 1979.01, so index 1979. The sort above also
        // makes the last element the maximum.
        auto at = [&](double p) { return micros[static_cast<std::size_t>(p * static_cast<double>(micros.size() - 1))]; };
        std::printf("  %-22s n %-7zu median %8.1f  p99 %8.1f  max %8.1f us\n", what, micros.size(), at(0.5), at(0.99),
                    micros.back());
    }
};

// False on a timeout as well as on an answer of another type, so callers record only completed
// round trips.
bool versionRoundTrip(testsupport::TestClient& client, milliseconds timeout) {
    client.send(vurn::buildVersionRequest());
    auto m = client.receive(timeout);
    return m && m->type == vurn::MsgServerVersion;
}

void burstLatency(long stores) {
    testsupport::TempDir dir;
    vurn::sim::SimOptions options;
    options.port = 0;
    options.storePath = dir.file("calibrations.txt");
    options.info = [](const std::string&) {};
    options.installation.clear();
    for (long i = 0; i < stores; ++i) {
        vurn::sim::SimObject o;
        // The burst below uses the same run of ids, so each store addresses an object that this
        // installation holds.
        o.id = 0x60000000u + static_cast<vurn::ObjectId>(i);
        options.installation.push_back(o);
    }
    vurn::sim::SimServerThread server(options);
    testsupport::TestClient quiet(server.port()), burster(server.port());

    Latencies floor;
    for (int i = 0; i < 2000; ++i) {
        const auto t0 = steady_clock::now();
        if (!versionRoundTrip(quiet, milliseconds(2000))) std::exit(1);
        floor.add(t0);
    }

    // Built before the clock starts, so that assembling the messages does not count as burst time.
    vurn::Bytes burst;
    for (long i = 0; i < stores; ++i)
        vurn::appendMessage(burst, vurn::buildCalStore(0x60000000u + static_cast<vurn::ObjectId>(i), 1,
                                                       static_cast<std::uint32_t>(i), 0xFFFFFFFFu));
    // Its answer marks the end of the burst for the sending client, which waits for nothing else.
    vurn::appendMessage(burst, vurn::buildVersionRequest());

    std::atomic<bool> done{false};
    double burstSeconds = 0;
    // Sending and waiting both block, so they need their own thread while the quiet client goes on
    // measuring here.
    std::thread storing([&] {
        const auto t0 = steady_clock::now();
        burster.send(burst);
        // The first message back must be the version answer; any other type ends the run.
        auto m = burster.receive(milliseconds(120000));
        if (!m || m->type != vurn::MsgServerVersion) {
            std::fprintf(stderr, "no answer after the burst\n");
            std::exit(1);
        }
        burstSeconds = duration<double>(steady_clock::now() - t0).count();
        done = true;
    });
    Latencies during;
    // The flag is checked only between round trips, so the last sample can finish after the burst
    // has been answered.
    while (!done) {
        const auto t0 = steady_clock::now();
        // As long as the burst's own timeout, because a stalled answer is the very thing being
        // measured and should be recorded, not cut short.
        if (!versionRoundTrip(quiet, milliseconds(120000))) std::exit(1);
        during.add(t0);
    }
    // The join comes before `burstSeconds` is read, and a thread still joinable at its destruction
    // would terminate the process.
    storing.join();

    std::printf("another client's version round trips during a burst of %ld MsgCalStore\n", stores);
    std::printf("  burst stored and answered in %.3f s\n", burstSeconds);
    floor.print("floor (no burst):");
    during.print("during the burst:");
}

}  // namespace

int main(int argc, char** argv) {
    const long requested = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    // A request for 5 round trips runs 100, as does text that is not a number.
    const long roundTrips = std::clamp(requested, 100L, 1000000L);
    const auto timeLimit = seconds(10);

    testsupport::TempDir dir;
    vurn::sim::SimOptions options;
    options.port = 0;
    options.storePath = dir.file("calibrations.txt");
    options.info = [](const std::string&) {};
    vurn::sim::SimServerThread server(options);
    testsupport::TestClient client(server.port());

    // The calibratable objects of the demo, queried in turn as the tool does.
    std::vector<vurn::Bytes> groups;
    for (const vurn::sim::SimObject& o : vurn::sim::demoInstallation()) {
        // Objects that cannot be calibrated are left out, so each group sent is a calibration
        // query for a calibratable object.
        if (!vurn::isCalibratable(o.id)) continue;
        groups.push_back(vurn::joinMessages(
            {vurn::buildCalBegin(o.id), vurn::buildCalStateRequest(o.id), vurn::buildCalEnd(o.id)}));
    }

    auto roundTrip = [&](long i) {
        // The index wraps around the groups: with 3 of them, round trip 4 sends group 1.
        client.send(groups[static_cast<std::size_t>(i) % groups.size()]);
        auto m = client.receive(milliseconds(2000));
        if (!m || m->type != vurn::MsgCalState) {
            std::fprintf(stderr, "no MsgCalState for round trip %ld\n", i);
            std::exit(1);
        }
    };

    for (long i = 0; i < 500; ++i) roundTrip(i);  // warm-up

    Latencies latencies;
    // Reserved up front so that the vector does not reallocate between timed round trips.
    latencies.micros.reserve(static_cast<std::size_t>(roundTrips));
    const auto start = steady_clock::now();
    // Stops at the count or the time limit, whichever comes first, so the figures below use the
    // number of samples taken and not the number requested.
    for (long i = 0; i < roundTrips && steady_clock::now() - start < timeLimit; ++i) {
        const auto t0 = steady_clock::now();
        roundTrip(i);
        latencies.add(t0);
    }
    const double total = duration<double>(steady_clock::now() - start).count();
    std::printf("state-query round trips over loopback: %zu in %.3f s\n", latencies.micros.size(), total);
    std::printf("  %.0f round trips/s\n", static_cast<double>(latencies.micros.size()) / total);
    latencies.print("latency:");

    const long burstStores = std::clamp(argc > 2 ? std::strtol(argv[2], nullptr, 10) : 6000L, 1L, 16000L);
    burstLatency(burstStores);
    return 0;
}
