// How long the main window takes from the server's object list to a filled
// device list, next to a minimal blocking client doing the same exchange with
// the same server. Run on a display of its own:
//   tests/support/run-on-own-display.sh ./bench_device_list_fill [--reps R] [--sizes 100,1000]
//
// Both clocks start when the server hands the object list to its socket, so
// the figures compare the clients' round trips, not the server's. Each time
// splits at the server's last state answer: before it the query chain, after
// it the last answer's way back and the filling of the list.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/socket.h>

#include "app/VURN_CalDialog.h"
#include "link/CalTableModel.h"
#include "link/MessageFramer.h"
#include "link/Messages.h"
#include "names/ObjectId.h"
#include "tests/support/EventLoopRunner.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Longest wait for one fill; far above any plausible figure, so that a stalled
// query chain ends the run instead of hanging it.
constexpr int kFillTimeoutMs = 120000;
constexpr int kReadTimeoutMs = 10000;

// The first `count` of a fixed set of analog inputs and servo gauges, spread
// over panels and indexes, in a scrambled order: the tool must sort them.
std::vector<std::uint32_t> ObjectIds(std::size_t count) {
    static const std::uint32_t kinds[] = {0x05300, 0x84200, 0x05400, 0x81000};
    std::vector<std::uint32_t> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t j = static_cast<std::uint32_t>(i / 4);
        const std::uint32_t panel = 1 + j / 256;
        ids.push_back(0x10000000u | (panel << 20) | kinds[i % 4] | (j % 256));
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937(static_cast<unsigned>(count)));
    return ids;
}

// A names file for every object, so that each row costs a name lookup as it
// does on a real installation.
bool WriteNamesFile(const std::string& path, const std::vector<std::uint32_t>& ids) {
    std::ofstream out(path);
    for (const std::uint32_t id : ids)
        out << vurn::displayForm(id) << " Object " << (id & 0xFFu) << " on panel " << ((id >> 20) & 0xFFu) << "\n";
    return static_cast<bool>(out);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The server: ScriptedServer's answers, plus the moments the object list and
// the latest state answer go out.
struct Server {
    testsupport::LoopbackPeer peer;
    testsupport::ScriptedServer script{{}, "bench"};
    std::atomic<std::int64_t> listSentNs{0};
    std::atomic<std::int64_t> lastStateNs{0};

    Server() {
        peer.setResponder([this, answer = script.responder()](const vurn::Message& m) {
            std::vector<vurn::Bytes> replies = answer(m);
            if (m.type == vurn::MsgObjectListRequest) listSentNs.store(NowNs());
            if (m.type == vurn::MsgCalStateRequest) lastStateNs.store(NowNs());
            return replies;
        });
    }

    void startRun(const std::vector<std::uint32_t>& ids) {
        script.setObjects(ids);
        listSentNs.store(0);
        lastStateNs.store(0);
    }
};

// Seconds from the object list to the filled list, and of that the part
// after the last state answer; total is negative on failure.
struct Times {
    double total = -1, tail = 0;
};

Times Elapsed(const Server& server, std::int64_t endNs) {
    const std::int64_t list = server.listSentNs.load(), last = server.lastStateNs.load();
    return {static_cast<double>(endNs - list) * 1e-9,
            static_cast<double>(endNs - std::max(list, last)) * 1e-9};
}

// (a) The main window, connected to the server once and made to read the
// object table again for every run.
class ToolRunner {
public:
    explicit ToolRunner(Server& server) : m_server(server) {}
    ~ToolRunner() {
        if (m_dialog) m_dialog->Destroy();
        guitest::Pump(50);
    }

    bool open() {
        m_dialog = new CVURN_CalDialog("VURN Calibration", m_server.peer.port());
        m_dialog->Show();
        CVURN_CalDialogTestAccess access(*m_dialog);
        // The list is filled inside a socket handler. A call queued from
        // every socket event of a run runs once that event's handler (and
        // with it any filling, column fitting and refresh) has returned: the
        // first to find the list full marks the end.
        m_dialog->Bind(wxEVT_SOCKET, [this](wxSocketEvent& event) {
            event.Skip();
            if (m_expected == 0 || m_fillEndNs != 0 || m_server.listSentNs.load() == 0) return;
            m_dialog->CallAfter([this] {
                CVURN_CalDialogTestAccess a(*m_dialog);
                if (m_expected != 0 && m_fillEndNs == 0 &&
                    a.listCtrl()->GetItemCount() == static_cast<int>(m_expected))
                    m_fillEndNs = NowNs();
            });
        });
        return guitest::WaitFor(
            [&] { return !access.statusText(1).empty() && access.namesStem() == "bench"; }, 10000);
    }

    Times run(const std::vector<std::uint32_t>& ids) {
        CVURN_CalDialogTestAccess access(*m_dialog);
        m_server.startRun(ids);
        m_expected = ids.size();
        m_fillEndNs = 0;
        // A device came or went: the window empties its table and asks again.
        // The object list goes out only once the table is empty, so a full
        // list after it is the new one.
        m_server.peer.send(vurn::buildConnectDisconnectNotice());
        const bool filled = guitest::WaitFor([&] { return m_fillEndNs != 0; }, kFillTimeoutMs);
        m_expected = 0;
        if (!filled) {
            std::fprintf(stderr, "tool: list not filled (%d of %zu rows)\n",
                         access.listCtrl()->GetItemCount(), ids.size());
            return {};
        }
        if (!checkRows(access, ids)) return {};
        return Elapsed(m_server, m_fillEndNs);
    }

private:
    static bool checkRows(CVURN_CalDialogTestAccess& access, std::vector<std::uint32_t> ids) {
        std::sort(ids.begin(), ids.end());
        wxListCtrl* list = access.listCtrl();
        if (static_cast<std::size_t>(list->GetItemCount()) != ids.size() ||
            access.calObjects().size() != ids.size()) {
            std::fprintf(stderr, "tool: %d rows, %zu table entries, %zu objects\n",
                         list->GetItemCount(), access.calObjects().size(), ids.size());
            return false;
        }
        for (const std::size_t row : {std::size_t{0}, ids.size() / 2, ids.size() - 1}) {
            const std::string form = vurn::displayForm(ids[row]);
            const wxString text = list->GetItemText(static_cast<long>(row), 0);
            if (!text.StartsWith("Object ") || !text.EndsWith("(" + form + ")")) {
                std::fprintf(stderr, "tool: row %zu shows \"%s\", expected a name and %s\n", row,
                             static_cast<const char*>(text.utf8_str()), form.c_str());
                return false;
            }
        }
        return true;
    }

    Server& m_server;
    CVURN_CalDialog* m_dialog = nullptr;
    std::size_t m_expected = 0;
    std::int64_t m_fillEndNs = 0;
};

// (b) A minimal blocking client: the same messages, each object's group in
// one write, waiting for its calibration state before the next.
class BlockingClient {
public:
    explicit BlockingClient(Server& server) : m_server(server) {}
    ~BlockingClient() {
        if (m_fd >= 0) ::close(m_fd);
    }

    bool open() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0) return false;
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Reads block, each for at most this long.
        timeval timeout{kReadTimeoutMs / 1000, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_server.peer.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    Times run(const std::vector<std::uint32_t>& ids) {
        m_deadline = Clock::now() + std::chrono::milliseconds(kFillTimeoutMs);
        m_server.startRun(ids);
        if (!writeAll(vurn::buildObjectListRequest())) return {};
        vurn::Message message;
        if (!readUntil(vurn::MsgObjectList, message)) return {};

        struct Entry {
            bool calibrated = false;
            std::uint32_t outputMin = 0, outputMax = 0;
        };
        std::map<std::uint32_t, Entry> table;
        for (const std::uint32_t id : vurn::parseObjectList(message))
            if (vurn::isCalibratable(id)) table[id].calibrated = false;

        for (auto& [id, entry] : table) {
            if (!writeAll(vurn::CalTableModel::stateQuery(id))) return {};
            if (!readUntil(vurn::MsgCalState, message, &table)) return {};
            const auto state = vurn::parseCalState(message);
            if (!state || state->objectId != id) return {};
            entry.calibrated = state->calibrated();
        }
        // The client's device list: one text per entry, as the window makes.
        std::vector<std::string> rows;
        rows.reserve(table.size());
        for (const auto& [id, entry] : table)
            rows.push_back(vurn::unnamedForm(id) + " (" + vurn::displayForm(id) + ")" +
                           (entry.calibrated ? "Calibrated" : "Not yet calibrated"));
        const std::int64_t end = NowNs();
        if (rows.size() != ids.size()) {
            std::fprintf(stderr, "client: %zu rows for %zu objects\n", rows.size(), ids.size());
            return {};
        }
        return Elapsed(m_server, end);
    }

private:
    bool writeAll(const vurn::Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until a message of `type` arrives; servo ranges met on the way go
    // into `table` as the window records them.
    template <typename Table = std::nullptr_t>
    bool readUntil(std::uint16_t type, vurn::Message& out, Table* table = nullptr) {
        for (int reads = 0; reads < 1000000 && Clock::now() < m_deadline; ++reads) {
            vurn::MessageFramer::Status status;
            while ((status = m_framer.next(out)) == vurn::MessageFramer::Status::Message) {
                if (out.type == type) return true;
                if constexpr (!std::is_same_v<Table, std::nullptr_t>) {
                    if (out.type == vurn::MsgServoRange && table) {
                        if (auto range = vurn::parseServoRange(out)) {
                            auto& entry = (*table)[range->objectId];
                            entry.outputMin = range->outputMin;
                            entry.outputMax = range->outputMax;
                        }
                    }
                }
            }
            if (status == vurn::MessageFramer::Status::BadLength) return false;
            std::uint8_t buffer[16384];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            m_framer.addData(buffer, static_cast<std::size_t>(n));
        }
        return false;
    }

    Server& m_server;
    Clock::time_point m_deadline;
    int m_fd = -1;
    vurn::MessageFramer m_framer;
};

struct Options {
    std::vector<std::size_t> sizes{100, 1000, 10000};
    int reps = 5;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reps" && i + 1 < argc) {
            options.reps = std::max(1, std::min(50, std::atoi(argv[++i])));
        } else if (arg == "--sizes" && i + 1 < argc) {
            options.sizes.clear();
            std::string list = argv[++i];
            for (std::size_t pos = 0; pos <= list.size();) {
                const std::size_t comma = std::min(list.find(',', pos), list.size());
                const long n = std::atol(list.substr(pos, comma - pos).c_str());
                // One object list message holds at most 16382 identifiers.
                if (n <= 0 || n > 16000) return false;
                options.sizes.push_back(static_cast<std::size_t>(n));
                pos = comma + 1;
            }
        } else {
            return false;
        }
    }
    return !options.sizes.empty();
}

Options g_options;

int RunBenchmark() {
    const Options& options = g_options;
    constexpr std::size_t kWarmUp = 100;
    const std::size_t largest =
        std::max(kWarmUp, *std::max_element(options.sizes.begin(), options.sizes.end()));

    // The window reads the names file from the working directory.
    const wxString oldCwd = wxGetCwd();
    const testsupport::TempDir dir;
    // Back to the old folder before the folder goes.
    struct Cleanup {
        wxString oldCwd;
        ~Cleanup() { wxSetWorkingDirectory(oldCwd); }
    } cleanup{oldCwd};
    if (!wxSetWorkingDirectory(dir.path().string()) ||
        !WriteNamesFile("bench_ObjectNames.txt", ObjectIds(largest))) {
        std::fprintf(stderr, "cannot prepare %s\n", dir.path().string().c_str());
        return 1;
    }

    // One server each, so that runs of the two can alternate and share
    // whatever else the machine is doing at the time.
    Server toolServer, clientServer;
    struct Figures {
        std::vector<double> tool, toolTail, client, clientTail, ratio;
    };
    std::map<std::size_t, Figures> figures;
    ToolRunner tool(toolServer);
    BlockingClient client(clientServer);
    if (!tool.open()) {
        std::fprintf(stderr, "tool: no connection to the server\n");
        return 1;
    }
    if (!client.open()) {
        std::fprintf(stderr, "client: no connection to the server\n");
        return 1;
    }
    if (tool.run(ObjectIds(kWarmUp)).total < 0 || client.run(ObjectIds(kWarmUp)).total < 0) return 1;
    for (const std::size_t n : options.sizes) {
        const std::vector<std::uint32_t> ids = ObjectIds(n);
        Figures& f = figures[n];
        for (int r = 0; r < options.reps; ++r) {
            const Times t = tool.run(ids);
            if (t.total < 0) return 1;
            const Times c = client.run(ids);
            if (c.total < 0) {
                std::fprintf(stderr, "client: exchange failed for %zu objects\n", n);
                return 1;
            }
            f.tool.push_back(t.total);
            f.toolTail.push_back(t.tail);
            f.client.push_back(c.total);
            f.clientTail.push_back(c.tail);
            f.ratio.push_back(t.total / c.total);
        }
    }

    std::printf("object list sent -> device list filled, median of %d runs\n", options.reps);
    // tail: from the server's last state answer to the filled list. ratio:
    // of the medians; paired: median of each run's ratio to the client run
    // right after it.
    std::printf("%7s %9s %9s %8s %9s %9s %8s %6s %6s\n", "N", "tool ms", "tool", "tail",
                "client ms", "client", "tail", "ratio", "paired");
    std::printf("%7s %9s %9s %8s %9s %9s %8s %6s %6s\n", "", "", "us/obj", "ms", "", "us/obj",
                "ms", "", "");
    double firstPerObject = 0, lastPerObject = 0;
    for (const std::size_t n : options.sizes) {
        const Figures& f = figures[n];
        const double count = static_cast<double>(n);
        const double toolTime = Median(f.tool), clientTime = Median(f.client);
        const double perObject = toolTime / count * 1e6;
        if (firstPerObject == 0) firstPerObject = perObject;
        lastPerObject = perObject;
        std::printf("%7zu %9.1f %9.1f %8.2f %9.1f %9.1f %8.2f %6.2f %6.2f\n", n, toolTime * 1e3,
                    perObject, Median(f.toolTail) * 1e3, clientTime * 1e3,
                    clientTime / count * 1e6, Median(f.clientTail) * 1e3, toolTime / clientTime,
                    Median(f.ratio));
    }
    if (options.sizes.size() > 1)
        std::printf("tool time per object, N=%zu against N=%zu: %.2fx\n", options.sizes.back(),
                    options.sizes.front(), lastPerObject / firstPerObject);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseOptions(argc, argv, g_options)) {
        std::fprintf(stderr, "usage: bench_device_list_fill [--reps R] [--sizes N1,N2,...]\n");
        return 2;
    }
    // The options are the benchmark's own: the toolkit gets none of them.
    return guitest::RunInEventLoop(1, argv, RunBenchmark);
}
