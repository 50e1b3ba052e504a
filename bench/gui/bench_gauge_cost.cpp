// What the wizard's gauge costs. The real main window runs a two-point input
// calibration against a loopback peer that streams MsgInputValue at 1,000 a
// second; the same wizard runs with its gauges shown and hidden, turn about,
// against a floor with no input at all. Then a long run with the gauge shown,
// memory sampled as it goes. Run on a display of its own:
//   tests/support/run-on-own-display.sh ./bench_gauge_cost [--seconds S] [--long S]
// (--long beyond 80 s needs VURN_TEST_HANG_SECONDS above it.)
//
// Figures:
//   cpu     CPU seconds per second of the GUI thread and of the process
//           (the process includes the peer's threads)
//   paints  times a gauge was drawn per second
//   memory  heap in use and resident size, at the start of the long run and
//           at each tenth of it
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <wx/timer.h>
#include <wx/wizard.h>

#include "app/VURN_CalDialog.h"
#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_Gauge.h"
#include "link/Messages.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/EventLoopRunner.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kInput = 0x12305300;
constexpr double kRate = 1000;

double g_seconds = 5;
double g_longSeconds = 10;

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

struct Usage {
    double threadCpu, processCpu;
    std::size_t heapBytes;
    long rssKb;
};

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

Usage Measure() {
    rusage thread{}, process{};
    getrusage(RUSAGE_THREAD, &thread);
    getrusage(RUSAGE_SELF, &process);
    return {Seconds(thread.ru_utime) + Seconds(thread.ru_stime),
            Seconds(process.ru_utime) + Seconds(process.ru_stime), mallinfo2().uordblks, ResidentKb()};
}

// Streams a slow sweep with some noise on top, at kRate a second while on.
class Streamer {
public:
    explicit Streamer(testsupport::LoopbackPeer& peer) : m_peer(peer), m_thread([this] { Run(); }) {}
    ~Streamer() {
        m_stop = true;
        m_thread.join();
    }
    void SetOn(bool on) { m_on = on; }

private:
    void Run() {
        const Clock::time_point start = Clock::now();
        std::int64_t sent = 0;
        vurn::Bytes batch;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const std::int64_t due = static_cast<std::int64_t>(elapsed * kRate) - sent;
            if (due <= 0) continue;
            sent += due;
            if (!m_on) continue;
            batch.clear();
            for (std::int64_t i = 0; i < due; ++i) {
                const std::int64_t n = sent - due + i;
                const std::int32_t value = static_cast<std::int32_t>((n / 10) % 1024 + (n % 7) - 3);
                vurn::appendMessage(batch, vurn::buildInputValue(kInput, static_cast<std::uint32_t>(value)));
            }
            m_peer.send(batch);
        }
    }

    testsupport::LoopbackPeer& m_peer;
    std::atomic<bool> m_on{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Phase {
    std::string name;
    bool input;
    bool gaugeShown;
    double seconds;
    // Memory samples during the phase.
    bool sampleMemory = false;
};

// Runs the phases one after the other while the wizard is open, from a
// timer in its modal loop, and cancels the wizard at the end.
class Controller {
public:
    Controller(CVURN_CalDialogTestAccess& access, Streamer& streamer, std::vector<Phase> phases)
        : m_access(access), m_streamer(streamer), m_phases(std::move(phases)) {
        m_timer.Bind(wxEVT_TIMER, &Controller::OnTick, this);
        m_timer.Start(10);
    }
    bool done = false;
    // GUI thread's cpu per second, by phase.
    std::vector<double> gui;

private:
    std::vector<CVURN_Gauge*> Gauges() const {
        std::vector<CVURN_Gauge*> gauges;
        CVURN_CalWizard* wizard = m_access.wizard();
        for (wxWizardPage* page = wizard ? wizard->m_firstPage : nullptr; page; page = page->GetNext())
            for (wxWindow* child : page->GetChildren())
                if (auto* gauge = dynamic_cast<CVURN_Gauge*>(child)) gauges.push_back(gauge);
        return gauges;
    }
    long Paints() const {
        long paints = 0;
        for (CVURN_Gauge* gauge : Gauges()) paints += gauge->Paints();
        return paints;
    }

    void Start() {
        const Phase& p = m_phases[m_index];
        for (CVURN_Gauge* gauge : Gauges()) {
            gauge->Show(p.gaugeShown);
            gauge->GetParent()->Layout();
        }
        m_streamer.SetOn(p.input);
        guitest::Pump(200);  // the first values of the phase arrive
        m_before = Measure();
        m_paints = Paints();
        m_start = Clock::now();
        m_nextSample = 0;
        if (p.sampleMemory)
            std::printf("  memory at 0 s: heap %zu KiB, RSS %ld KiB\n", m_before.heapBytes / 1024, m_before.rssKb);
    }

    void OnTick(wxTimerEvent&) {
        if (done) return;
        if (!m_started) {
            if (!m_access.wizard() || !m_access.wizard()->IsModal()) return;
            m_started = true;
            Start();
            return;
        }
        const Phase& p = m_phases[m_index];
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        if (p.sampleMemory && elapsed >= (m_nextSample + 1) * p.seconds / 10) {
            ++m_nextSample;
            const Usage now = Measure();
            std::printf("  memory at %.0f s: heap %zu KiB, RSS %ld KiB\n", elapsed, now.heapBytes / 1024, now.rssKb);
            std::fflush(stdout);
        }
        if (elapsed < p.seconds) return;
        const Usage after = Measure();
        const double g = (after.threadCpu - m_before.threadCpu) / elapsed;
        gui.push_back(g);
        std::printf("%-22s gui %.3f cpu s/s, process %.3f cpu s/s, %.1f paints/s\n", p.name.c_str(), g,
                    (after.processCpu - m_before.processCpu) / elapsed, (Paints() - m_paints) / elapsed);
        std::fflush(stdout);
        if (++m_index < m_phases.size()) {
            Start();
            return;
        }
        done = true;
        m_streamer.SetOn(false);
        CVURN_CalWizard* wizard = m_access.wizard();
        wxWindow* cancel = wizard->FindWindow(wxID_CANCEL);
        wxCommandEvent event(wxEVT_BUTTON, wxID_CANCEL);
        event.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(event);
    }

    CVURN_CalDialogTestAccess& m_access;
    Streamer& m_streamer;
    std::vector<Phase> m_phases;
    wxTimer m_timer;
    bool m_started = false;
    std::size_t m_index = 0;
    Usage m_before{};
    long m_paints = 0;
    Clock::time_point m_start;
    int m_nextSample = 0;
};

int RunBenchmark() {
    guitest::ScriptedLoopback loopback(guitest::ServerSetup{{kInput}, {}, "", nullptr});
    testsupport::LoopbackPeer& peer = loopback.peer;

    CVURN_CalDialog* dialog = guitest::OpenWithTheRowSelected(peer.port());
    if (!dialog) return 1;
    CVURN_CalDialogTestAccess access(*dialog);

    std::printf("gauge cost, two-point input wizard on the real main window, %.0f values/s, %.0f s a phase\n",
                kRate, g_seconds);
    // Shown and hidden turn about, so that a drift of the machine's load
    // falls on both alike.
    std::vector<Phase> phases = {{"floor (no input)", false, true, g_seconds}};
    for (int round = 1; round <= 2; ++round) {
        phases.push_back({"1 kHz, gauge shown " + std::to_string(round), true, true, g_seconds});
        phases.push_back({"1 kHz, gauge hidden " + std::to_string(round), true, false, g_seconds});
    }
    phases.push_back({"long run, gauge shown", true, true, g_longSeconds, true});
    Streamer streamer(peer);
    Controller controller(access, streamer, phases);
    dialog->Calibrate();

    if (controller.gui.size() == phases.size()) {
        const double floor = controller.gui[0];
        const double shown = (controller.gui[1] + controller.gui[3]) / 2;
        const double hidden = (controller.gui[2] + controller.gui[4]) / 2;
        std::printf("gui cpu s/s: floor %.3f, gauge shown %.3f, hidden %.3f; above the floor the gauge adds "
                    "%.0f %% to the run without it\n",
                    floor, shown, hidden, hidden - floor > 0 ? 100 * (shown - hidden) / (hidden - floor) : 0.0);
    }
    dialog->Destroy();
    guitest::Pump(50);
    return controller.done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            g_seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--long") == 0 && i + 1 < argc) {
            g_longSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_gauge_cost [--seconds S] [--long S]\n");
            return 2;
        }
    }
    return guitest::RunInEventLoop(1, argv, RunBenchmark);
}
