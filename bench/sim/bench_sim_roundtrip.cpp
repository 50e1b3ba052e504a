// State-query round trips per second against an in-process vurn-sim over
// loopback: each round trip is MsgCalBegin + MsgCalStateRequest + MsgCalEnd in
// one write, then a wait for the MsgCalState.
//
//   bench_sim_roundtrip [ROUND_TRIPS]     (default 20000, at most 10 s)
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchClient.h"
#include "sim/SimServer.h"

using namespace std::chrono;

int main(int argc, char** argv) {
    const long requested = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    const long roundTrips = std::clamp(requested, 100L, 1000000L);
    const auto timeLimit = seconds(10);

    vurn::bench::ScratchDir dir;
    vurn::sim::SimOptions options;
    options.port = 0;
    options.storePath = dir.file("calibrations.txt");
    options.info = [](const std::string&) {};
    vurn::sim::SimServerThread server(options);
    vurn::bench::BenchClient client(server.port());

    // The calibratable objects of the demo, queried in turn as the tool does.
    std::vector<vurn::Bytes> groups;
    for (const vurn::sim::SimObject& o : vurn::sim::demoInstallation()) {
        if (!vurn::isCalibratable(o.id)) continue;
        vurn::Bytes group = vurn::buildCalBegin(o.id);
        for (const vurn::Bytes& m : {vurn::buildCalStateRequest(o.id), vurn::buildCalEnd(o.id)})
            group.insert(group.end(), m.begin(), m.end());
        groups.push_back(group);
    }

    auto roundTrip = [&](long i) {
        client.send(groups[static_cast<std::size_t>(i) % groups.size()]);
        auto m = client.receive(milliseconds(2000));
        if (!m || m->type != vurn::MsgCalState) {
            std::fprintf(stderr, "no MsgCalState for round trip %ld\n", i);
            std::exit(1);
        }
    };

    for (long i = 0; i < 500; ++i) roundTrip(i);  // warm-up

    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(roundTrips));
    const auto start = steady_clock::now();
    for (long i = 0; i < roundTrips && steady_clock::now() - start < timeLimit; ++i) {
        const auto t0 = steady_clock::now();
        roundTrip(i);
        micros.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    }
    const double total = duration<double>(steady_clock::now() - start).count();
    std::sort(micros.begin(), micros.end());
    auto percentile = [&](double p) { return micros[static_cast<std::size_t>(p * static_cast<double>(micros.size() - 1))]; };

    std::printf("state-query round trips over loopback: %zu in %.3f s\n", micros.size(), total);
    std::printf("  %.0f round trips/s\n", static_cast<double>(micros.size()) / total);
    std::printf("  latency us: min %.1f  median %.1f  p99 %.1f  max %.1f\n", micros.front(), percentile(0.5),
                percentile(0.99), micros.back());
    return 0;
}
