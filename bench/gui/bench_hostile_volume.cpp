// What a server that sends well-formed messages in bulk does to the real main
// window: each case floods a connected window, then checks that it still
// answers (a connect notice must bring MsgObjectListRequest). Each case runs
// in a process of its own, so that one that freezes the window or eats its
// memory is cut off by a watchdog and the others still run. Run on a display
// of its own:
//   VURN_TEST_HANG_SECONDS=1000 tests/support/run-on-own-display.sh ./bench_hostile_volume [CASE]...
//
// Figures per case:
//   stall     the longest time the GUI thread spent without returning to its
//             event loop, seen as the longest gap between ticks of a 2 ms
//             timer, from the start of the flood until the window answered;
//             the floor is the same gap measured over an idle second
//   memory    resident memory when idle, at its highest during the case, and
//             after it
//   answered  how long after the flood was sent the window answered
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "names/ObjectId.h"
#include "tests/support/HostileFixture.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/EventLoopRunner.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ResourceProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardDriver.h"

namespace {

using hostile::Concat;
using hostile::Repeat;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAxis2 = 0x12305300;
constexpr std::uint32_t kAxis3 = 0x12305400;
constexpr std::uint32_t kServo84 = 0x12384200;
constexpr std::uint32_t kServo81 = 0x12381000;
constexpr std::uint32_t kPower = 0x12389000;
const std::vector<std::uint32_t> kInstallation = {kAxis2, kAxis3, kServo84, kServo81, kPower};

// A case that has not answered after this long counts as frozen.
constexpr int kFrozenSeconds = 60;
// Nor may it hold more than this above idle.
constexpr std::size_t kMemoryCutOff = 2048u << 20;
constexpr int kTickMs = 2;

using InputWizard = CVURN_AnalogInputCalWizard;

std::atomic<std::int64_t> g_lastTickNs{0};
std::atomic<std::int64_t> g_longestGapNs{0};
std::atomic<std::size_t> g_peakResident{0};
std::size_t g_idleResident = 0;
std::atomic<bool> g_measuring{false};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double MiB(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// Sends `bytes` and waits until the peer has handed them all to the kernel.
bool Flood(guitest::ConnectedWindow& station, vurn::Bytes bytes) {
    station.peer.sendInBackground(std::move(bytes));
    return guitest::WaitFor([&] { return station.peer.backgroundSendDone(); }, kFrozenSeconds * 1000);
}

wxString LabelText(const caltest::WizardDriver& driver, int id) {
    auto* label = dynamic_cast<wxStaticText*>(driver.Find(id));
    return label ? label->GetLabel() : wxString();
}

struct Case {
    const char* name;
    const char* what;
    // The bytes to send, made before the measurement starts.
    std::function<vurn::Bytes()> bytes;
    // Floods the window with them; returns a note for the report line.
    std::function<std::string(guitest::ConnectedWindow&, vurn::Bytes)> flood = [](auto& s, vurn::Bytes b) {
        Flood(s, std::move(b));
        return std::string();
    };
};

std::string UserActions(guitest::ConnectedWindow& station, int count) {
    wxListCtrl* list = station.access.listCtrl();
    for (int n = 0; n < count; ++n) {
        list->SetItemState(n % std::max(1, list->GetItemCount()), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        list->Refresh();
        list->Update();
        guitest::Pump(5);
    }
    return std::to_string(count) + " selections with repaints";
}

const std::vector<Case> kCases = {
    {"cal-state-5000", "MsgCalState for 5,000 identifiers the table lacks",
     [] {
         return Repeat(5000, [](int n) {
             return vurn::buildCalState(0x30000000u + static_cast<std::uint32_t>(n) * 0x100u, 1, 2, 3);
         });
     }},
    {"servo-range-20000", "MsgServoRange for 20,000 identifiers the table lacks",
     [] {
         return Repeat(20000, [](int n) {
             return vurn::buildServoRange(0x30000000u + static_cast<std::uint32_t>(n) * 0x100u, 1, 2);
         });
     }},
    {"power-lists", "500 unasked object lists of 16,382 power objects (the largest list; 32 MB)",
     [] {
         std::vector<std::uint32_t> powers(16382);
         for (std::size_t n = 0; n < powers.size(); ++n) powers[n] = 0x12389000u + static_cast<std::uint32_t>(n % 256);
         const vurn::Bytes list = vurn::buildObjectList(powers);
         return Repeat(500, [&](int) { return list; });
     },
     [](guitest::ConnectedWindow& s, vurn::Bytes bytes) {
         // Each list restarts the state queries; answers written while the
         // flood is sent from another thread would cut into its messages.
         s.server.setAnswerStateRequests(false);
         Flood(s, std::move(bytes));
         s.server.setAnswerStateRequests(true);
         return std::string();
     }},
    {"names-10mb-name", "names file with one 10 MB name, then user actions",
     [] { return Concat({vurn::buildNamesStem("huge"), vurn::buildConnectDisconnectNotice()}); },
     [](guitest::ConnectedWindow& s, vurn::Bytes bytes) {
         Flood(s, std::move(bytes));
         s.WaitForList();
         return UserActions(s, 10);
     }},
    {"names-fifo", "names file that is a FIFO", [] { return vurn::buildNamesStem("fifo"); }},
    {"names-dev-zero", "names file that is a link to /dev/zero", [] { return vurn::buildNamesStem("zero"); }},
    {"same-stem-60", "the same MsgNamesStem 60 times over a 1,000,000-line names file",
     [] { return Repeat(60, [](int) { return vurn::buildNamesStem("million"); }); }},
    {"run-relist-notice", "analog run: 11, unasked list, notice, then 77; Finish", [] { return vurn::Bytes(); },
     [](guitest::ConnectedWindow& s, vurn::Bytes) {
         caltest::WizardDriver driver([&] { return s.access.wizard(); });
         wxStopWatch sinceSent;
         driver.OnPage(InputWizard::ID_MIN_PAGE)
             .Step("11", [] { return true; }, [&] { s.peer.send(vurn::buildInputValue(kAxis2, 11)); })
             .WaitUntil("label 11", [&] { return LabelText(driver, InputWizard::ID_MIN_VALUE) == "11"; })
             .Press(wxID_FORWARD)
             .OnPage(InputWizard::ID_MAX_PAGE)
             .Step("11, relist, notice, 77", [] { return true; },
                   [&] {
                       s.peer.send(vurn::buildInputValue(kAxis2, 11));
                       s.peer.send(vurn::buildObjectList(kInstallation));
                       s.peer.send(vurn::buildConnectDisconnectNotice());
                       guitest::Pump(50);
                       s.peer.send(vurn::buildInputValue(kAxis2, 77));
                       sinceSent.Start();
                   })
             .WaitUntil("label 77 or 1 s", [&] {
                            return LabelText(driver, InputWizard::ID_MAX_VALUE) == "77" ||
                                   sinceSent.Time() > 1000;
                        })
             .Press(wxID_FORWARD);
         s.Select(kAxis2);
         driver.Start();
         s.PressCalibrate();
         // The notice's re-read request comes first, then the run's own.
         guitest::WaitFor([&] { return s.peer.messagesOfType(vurn::MsgObjectListRequest).size() >= 2; });
         for (const vurn::Message& m : s.peer.messages())
             if (m.type == vurn::MsgCalStore && m.payload.size() >= 12) {
                 const auto word = [&](std::size_t at) {
                     return static_cast<std::uint32_t>(m.payload[at]) << 24 | m.payload[at + 1] << 16 |
                            m.payload[at + 2] << 8 | m.payload[at + 3];
                 };
                 return "stored maximum " + std::to_string(word(8)) + " (sent 77)";
             }
         return std::string("nothing stored");
     }},
};

}  // namespace

namespace {

void Report(const Case& c, const char* outcome, double answeredMs, const std::string& note) {
    std::printf("%-18s stall %8.1f ms  resident idle %6.1f MiB, peak %+8.1f, after %+8.1f  %s %.0f ms  %s\n",
                c.name, g_longestGapNs.load() / 1e6, MiB(g_idleResident),
                MiB(g_peakResident.load()) - MiB(g_idleResident),
                MiB(testsupport::ResidentBytes()) - MiB(g_idleResident), outcome, answeredMs, note.c_str());
    std::fflush(stdout);
}

// Cuts a case off that froze the window or ran away with its memory.
void Watchdog(const Case& c) {
    std::thread([&c] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::size_t resident = testsupport::ResidentBytes();
            std::size_t peak = g_peakResident.load();
            while (resident > peak && !g_peakResident.compare_exchange_weak(peak, resident)) {
            }
            if (!g_measuring) continue;
            const std::int64_t gap = NowNs() - g_lastTickNs.load();
            if (gap > g_longestGapNs) g_longestGapNs = gap;
            if (gap > std::int64_t{kFrozenSeconds} * 1000000000) {
                Report(c, "FROZEN, cut off after", gap / 1e6, "");
                std::_Exit(3);
            }
            if (resident > g_idleResident + kMemoryCutOff) {
                Report(c, "MEMORY RUNAWAY, cut off after", 0, "");
                std::_Exit(4);
            }
        }
    }).detach();
}

int RunCase(const Case& c) {
    guitest::ConnectedWindow station({kInstallation, {}, "", nullptr});
    if (!station.ready()) {
        std::printf("%-18s the window did not come up\n", c.name);
        return 1;
    }
    wxTimer probe;
    probe.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        const std::int64_t now = NowNs();
        const std::int64_t gap = now - g_lastTickNs.exchange(now);
        if (g_measuring && gap > g_longestGapNs) g_longestGapNs = gap;
    });
    probe.Start(kTickMs);

    // Made first: the flood's buffer is part of the idle figure (the sender
    // frees it when done, so "after" can fall below idle by its size).
    vurn::Bytes flood = c.bytes();
    // The floor: the same gap over an idle second.
    g_lastTickNs = NowNs();
    g_measuring = true;
    guitest::Pump(1000);
    const double floorMs = g_longestGapNs.load() / 1e6;
    g_idleResident = testsupport::ResidentBytes();
    g_peakResident = g_idleResident;
    g_longestGapNs = 0;
    Watchdog(c);

    const std::size_t floodBytes = flood.size();
    std::string note = c.flood(station, std::move(flood));
    if (floodBytes) note += (note.empty() ? "" : ", ") + std::to_string(floodBytes / 1024) + " KiB sent";
    // The window must still answer the server.
    station.peer.clearReceived();
    wxStopWatch answered;
    station.peer.send(vurn::buildConnectDisconnectNotice());
    const bool answers = guitest::WaitFor(
        [&] { return !station.peer.messagesOfType(vurn::MsgObjectListRequest).empty(); }, kFrozenSeconds * 1000);
    const long answeredMs = answered.Time();
    station.WaitForList();
    guitest::Pump(300);
    g_measuring = false;
    probe.Stop();
    char floor[64];
    std::snprintf(floor, sizeof floor, "(idle floor %.1f ms) ", floorMs);
    Report(c, answers ? "answered after" : "NO ANSWER after", static_cast<double>(answeredMs),
           floor + note);
    return answers ? 0 : 2;
}

// The names files the cases point the window at, in `dir`.
void WriteNamesFiles(const std::string& dir) {
    {
        std::ofstream huge(dir + "/huge_ObjectNames.txt", std::ios::binary);
        huge << "0x12305300 " << std::string(10u << 20, 'W') << "\n";
    }
    {
        std::ofstream million(dir + "/million_ObjectNames.txt", std::ios::binary);
        for (int n = 0; n < 1000000; ++n)
            million << vurn::displayForm(0x40000000u + static_cast<vurn::ObjectId>(n)) << " Object number " << n << "\n";
    }
    ::mkfifo((dir + "/fifo_ObjectNames.txt").c_str(), 0600);
    ::symlink("/dev/zero", (dir + "/zero_ObjectNames.txt").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // A child runs one case in the names files' directory.
    if (argc == 4 && std::strcmp(argv[1], "--case") == 0) {
        if (::chdir(argv[3]) != 0) return 1;
        for (const Case& c : kCases)
            if (c.name == std::string(argv[2])) {
                int childArgc = 1;
                return guitest::RunInEventLoop(childArgc, argv, [&c] { return RunCase(c); });
            }
        return 1;
    }

    const testsupport::TempDir tempDir;
    const std::string dir = tempDir.path().string();
    WriteNamesFiles(dir);
    std::vector<std::string> wanted(argv + 1, argv + argc);
    for (const Case& c : kCases) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
        std::printf("# %s: %s\n", c.name, c.what);
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", argv[0], "--case", c.name, dir.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return 0;
}
