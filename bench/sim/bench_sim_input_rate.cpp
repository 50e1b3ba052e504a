// Live input values a client receives per second from an in-process vurn-sim,
// at several requested --input-rate settings and flat out (0).
//
//   bench_sim_input_rate [SECONDS_PER_RATE]   (default 1, at most 5)
#include <algorithm>
#include <cstdio>

#include "sim/SimServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClient.h"

using namespace std::chrono;

// Measures how many live input values reach one client at each requested rate. Each pass starts
// its own server and client, subscribes to one input, discards what arrives during a short
// settling time, then counts values for the chosen duration. The count is divided by the time that
// really passed and set against the rate asked for.
int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and so becomes 0.2 s.
    const double perRate = std::clamp(argc > 1 ? std::strtod(argv[1], nullptr) : 1.0, 0.2, 5.0);
    const double rates[] = {100, 1000, 10000, 0};
    const vurn::ObjectId input = 0x12305300;  // demo two-point axis, 0..1023

    std::printf("one client, one input, %.1f s per rate\n", perRate);
    std::printf("%12s %16s %10s\n", "requested", "received/s", "of asked");
    for (const double rate : rates) {
        testsupport::TempDir dir;
        vurn::sim::SimOptions options;
        options.port = 0;
        options.storePath = dir.file("calibrations.txt");
        options.inputRate = rate;
        options.info = [](const std::string&) {};
        vurn::sim::SimServerThread server(options);
        testsupport::TestClient client(server.port());
        client.send(vurn::buildInputStart(input));

        // Let the stream settle before counting.
        const auto settle = steady_clock::now() + milliseconds(100);
        while (steady_clock::now() < settle) client.receive(milliseconds(10));

        long values = 0;
        const auto start = steady_clock::now();
        const auto end = start + duration_cast<steady_clock::duration>(duration<double>(perRate));
        // A receive begun just before `end` can run up to 50 ms past it, which is why the rate
        // below uses measured time and not `perRate`.
        while (steady_clock::now() < end) {
            auto m = client.receive(milliseconds(50));
            if (m && m->type == vurn::MsgInputValue) ++values;
        }
        const double seconds = duration<double>(steady_clock::now() - start).count();
        const double perSecond = static_cast<double>(values) / seconds;
        client.send(vurn::buildInputStop(input));
        // Rate 0 has no share to print and would divide by zero. For example, 990 values in 1 s at
        // a rate of 1000 print as 99.0%.
        if (rate > 0)
            std::printf("%10.0f/s %16.0f %9.1f%%\n", rate, perSecond, 100.0 * perSecond / rate);
        else
            std::printf("%12s %16.0f %10s\n", "max (0)", perSecond, "-");
    }
    std::printf("(a value is sent only when it differs from the last one sent, so a\n"
                " requested rate can show slightly fewer values)\n");
    return 0;
}
