// vurn-cal list and backup next to the raw floor: a minimal blocking client
// with TCP_NODELAY doing the same exchange (version, names stem, object list,
// then each object's state query, one at a time) with the same server, in
// the same run. Both run as processes of their own, started alike, and take
// turns, so that both pay for starting and share what else the machine does.
//
//   bench_cli [--reps R] [--sizes 1000,10000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/TextFile.h"
#include "link/CalTableModel.h"
#include "sim/CalibrationStore.h"
#include "sim/SimServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClient.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerTimeout = std::chrono::milliseconds(10000);

// --- the floor, run as `bench_cli --floor list|backup PORT` ------------------

// The same exchange as the tool, and one line per object like the program
// writes; false on any failure.
bool floorClient(const std::string& mode, std::uint16_t port) {
    testsupport::TestClient client(port);
    client.send(vurn::joinMessages(
        {vurn::buildVersionRequest(), vurn::buildNamesStemRequest(), vurn::buildObjectListRequest()}));

    std::vector<std::uint32_t> ids;
    int answers = 0;
    while (answers < 3) {
        const auto m = client.receive(kAnswerTimeout);
        if (!m) return false;
        if (m->type == vurn::MsgObjectList) {
            for (const std::uint32_t id : vurn::parseObjectList(*m))
                if (vurn::isCalibratable(id)) ids.push_back(id);
            std::sort(ids.begin(), ids.end());
        }
        if (m->type == vurn::MsgServerVersion || m->type == vurn::MsgNamesStem || m->type == vurn::MsgObjectList)
            ++answers;
    }

    std::map<std::uint32_t, vurn::CalState> states;
    std::set<std::uint32_t> rangesDue;
    for (const std::uint32_t id : ids) {
        if (vurn::objectKind(id) == vurn::ObjectKind::ServoGauge) rangesDue.insert(id);
        client.send(vurn::CalTableModel::stateQuery(id));
        for (;;) {
            const auto m = client.receive(kAnswerTimeout);
            if (!m) return false;
            if (m->type == vurn::MsgServoRange) rangesDue.erase(vurn::parseServoRange(*m)->objectId);
            if (m->type != vurn::MsgCalState) continue;
            const auto state = vurn::parseCalState(*m);
            if (!state || state->objectId != id) return false;
            states[id] = *state;
            break;
        }
    }
    while (!rangesDue.empty()) {
        const auto m = client.receive(kAnswerTimeout);
        if (!m) return false;
        if (m->type == vurn::MsgServoRange) rangesDue.erase(vurn::parseServoRange(*m)->objectId);
    }

    std::string text;
    for (const auto& [id, s] : states) {
        if (mode == "backup" && !s.calibrated()) continue;
        text += vurn::displayForm(id) + " " + std::to_string(s.first) + " " + std::to_string(s.second) + " " +
                std::to_string(s.third) + "\n";
    }
    if (mode == "backup") return !vurn::replaceFile("floor-backup.txt", text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return true;
}

// --- the benchmark -------------------------------------------------------------

// The first `count` of a fixed set of analog inputs and servo gauges, spread
// over panels and indexes.
vurn::sim::Installation installation(std::size_t count) {
    static const std::uint32_t kinds[] = {0x05300, 0x84200, 0x05400, 0x81000};
    vurn::sim::Installation objects;
    for (std::size_t i = 0; i < count; ++i) {
        const auto j = static_cast<std::uint32_t>(i / 4);
        vurn::sim::SimObject o;
        o.id = 0x10000000u | ((1 + j / 256) << 20) | kinds[i % 4] | (j % 256);
        o.servo = {500, 2500};
        objects.push_back(o);
    }
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return objects;
}

// Seconds from start to exit of one program, or a negative value on failure.
double timeProcess(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed (status %d)\n", args[0].c_str(), args.back().c_str(), status);
        return -1;
    }
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--floor")
        return floorClient(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3]))) ? 0 : 1;

    int reps = 5;
    std::vector<std::size_t> sizes{1000, 10000};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--reps") {
            reps = std::clamp(std::atoi(argv[i + 1]), 1, 100);
        } else if (name == "--sizes") {
            sizes.clear();
            for (const char* p = argv[i + 1]; *p;) {
                char* end = nullptr;
                const long n = std::strtol(p, &end, 10);
                // One object list holds at most 16382 identifiers.
                if (n <= 0 || n > 16000) return 2;
                sizes.push_back(static_cast<std::size_t>(n));
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr, "usage: bench_cli [--reps R] [--sizes 1000,10000]\n");
            return 2;
        }
    }

    char self[4096];
    const ssize_t selfSize = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfSize <= 0) return 1;
    self[selfSize] = '\0';

    testsupport::TempDir dir;
    // Both clients write their files here; the program reads its names here.
    if (::chdir(dir.file("").c_str()) != 0) return 1;

    std::printf("%8s  %12s  %12s  %6s  %12s  %12s  %6s\n", "objects", "floor list", "vurn-cal", "ratio",
                "floor backup", "vurn-cal", "ratio");
    for (const std::size_t n : sizes) {
        vurn::sim::SimOptions options;
        options.port = 0;
        options.installation = installation(n);
        options.namesStem = "bench";
        options.storePath = dir.file("store.txt");
        options.info = [](const std::string&) {};
        // Every other object calibrated; every object named.
        vurn::sim::Calibrations stored;
        std::ofstream names(dir.file("bench_ObjectNames.txt"));
        for (std::size_t i = 0; i < options.installation.size(); ++i) {
            const vurn::ObjectId id = options.installation[i].id;
            if (i % 2 == 0) stored[id] = vurn::CalRecord{100, 900, vurn::isThreePointInput(id) ? 500u : vurn::kNoCenter};
            names << vurn::displayForm(id) << " Object " << i << "\n";
        }
        names.close();
        if (vurn::replaceFile(options.storePath, vurn::sim::formatCalibrations(stored))) return 1;
        vurn::sim::SimServerThread server(options);
        const std::string port = std::to_string(server.port());

        const std::vector<std::string> floorList{self, "--floor", "list", port};
        const std::vector<std::string> floorBackup{self, "--floor", "backup", port};
        const std::vector<std::string> calList{VURN_CAL_EXECUTABLE, "--port", port, "list"};
        const std::vector<std::string> calBackup{VURN_CAL_EXECUTABLE, "--port", port, "backup", "backup.txt"};
        // Warm-up: page cache, the server's first allocations.
        for (const auto* args : {&floorList, &calList, &floorBackup, &calBackup})
            if (timeProcess(*args) < 0) return 1;

        std::vector<double> times[4];
        for (int r = 0; r < reps; ++r) {
            int k = 0;
            for (const auto* args : {&floorList, &calList, &floorBackup, &calBackup}) {
                const double t = timeProcess(*args);
                if (t < 0) return 1;
                times[k++].push_back(t);
            }
        }
        const double m[4] = {median(times[0]), median(times[1]), median(times[2]), median(times[3])};
        std::printf("%8zu  %10.1fms  %10.1fms  %5.2fx  %10.1fms  %10.1fms  %5.2fx\n", n, m[0] * 1e3, m[1] * 1e3,
                    m[1] / m[0], m[2] * 1e3, m[3] * 1e3, m[3] / m[2]);
        std::fflush(stdout);
    }
    std::printf("(median of %d runs each; every object's state asked one at a time, as the tool does)\n", reps);
    return 0;
}
