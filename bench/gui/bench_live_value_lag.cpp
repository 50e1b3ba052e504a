// How far the analog input wizard's value labels lag behind a server that
// reports fast. The real main window runs a three-point input calibration
// against a loopback peer that streams MsgInputValue at rising rates; each
// value is its own sequence number, so the label tells which report it
// shows. Run on a display of its own:
//   tests/support/run-on-own-display.sh ./bench_live_value_lag [--seconds S] [--rate HZ]...
//
// Figures per rate:
//   lag        for each value the label comes to show, the time since the
//              peer sent it, seen from a 1 ms poll of the label (median,
//              99th percentile, maximum; the last value of a rate included)
//   staleness  how long the newest report had been waiting while the label
//              still showed an older one, sampled by the same poll
//   cpu        CPU seconds per second of the GUI thread and of the process
//              (the process includes the peer's two threads)
//   memory     heap in use and maximum resident size before and after
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/wizard.h>

#include "app/VURN_CalDialog.h"
#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "link/Messages.h"
#include "tests/support/EventLoopRunner.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

constexpr std::uint32_t kInput = 0x12305400;
// Reports of one rate and of the whole run at most; the send time of each is
// kept.
constexpr std::int64_t kMaxReportsPerRate = 1500000;
constexpr std::size_t kMaxReports = 4u << 20;
constexpr int kCatchUpTimeoutMs = 10000;

double g_seconds = 4.0;

struct Rate {
    const char* name;
    double perSecond;  // 0: as fast as the tool takes them; negative: none
};
// "idle" is what the probe itself costs; flat out runs twice, so that a
// high-water mark can be told from growth.
std::vector<Rate> g_rates = {{"idle", -1},      {"100 Hz", 100},  {"1 kHz", 1000},
                            {"10 kHz", 10000}, {"flat out", 0}, {"flat out", 0}};

struct Usage {
    double threadCpu, processCpu;
    long maxRssKb, rssKb;
    std::size_t heapBytes;
};

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

Usage Measure() {
    rusage thread{}, process{};
    getrusage(RUSAGE_THREAD, &thread);
    getrusage(RUSAGE_SELF, &process);
    const struct mallinfo2 heap = mallinfo2();
    return {Seconds(thread.ru_utime) + Seconds(thread.ru_stime),
            Seconds(process.ru_utime) + Seconds(process.ru_stime), process.ru_maxrss, ResidentKb(),
            heap.uordblks};
}

// Streams numbered reports from a thread of its own; report n is sent at
// sendNs[n].
class Streamer {
public:
    explicit Streamer(testsupport::LoopbackPeer& peer) : m_peer(peer), m_sendNs(kMaxReports) {}
    ~Streamer() { Stop(); }

    void Start(double perSecond) {
        m_running = true;
        m_finished = false;
        m_thread = std::thread([this, perSecond] { Run(perSecond); });
    }
    void Stop() {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
    }
    // The last report sent, 0 before the first.
    std::int32_t Last() const { return m_last.load(); }
    std::int64_t SentAt(std::int32_t n) const { return m_sendNs[static_cast<std::size_t>(n)].load(); }
    // The rate has sent all it may.
    bool Finished() const { return m_finished.load(); }

private:
    void Run(double perSecond) {
        const std::int64_t start = NowNs();
        std::int64_t sentThisRun = 0;
        vurn::Bytes batch;
        while (m_running) {
            if (sentThisRun >= kMaxReportsPerRate) {
                m_finished = true;
                break;
            }
            if (perSecond < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::int64_t due = 64;
            if (perSecond > 0) {
                due = static_cast<std::int64_t>((NowNs() - start) * perSecond / 1e9) - sentThisRun;
                if (due <= 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
            }
            batch.clear();
            std::int32_t n = m_last.load();
            const std::int64_t now = NowNs();
            for (std::int64_t i = 0; i < due; ++i) {
                ++n;
                m_sendNs[static_cast<std::size_t>(n)].store(now);
                vurn::appendMessage(batch, vurn::buildInputValue(kInput, n));
            }
            m_peer.send(batch);
            m_last.store(n);
            sentThisRun += due;
        }
    }

    testsupport::LoopbackPeer& m_peer;
    std::vector<std::atomic<std::int64_t>> m_sendNs;
    std::atomic<std::int32_t> m_last{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

struct Result {
    std::vector<double> lagMs;
    std::vector<double> stalenessMs;
    bool caughtUp = false;
    std::int32_t reports = 0;
    double seconds = 0;
    Usage before{}, after{};
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

void PrintHeader() {
    std::printf("live value lag, %.1f s per rate, three-point input wizard on the real main window\n",
                g_seconds);
    std::printf("%-9s %8s %8s | %-22s | %-22s | %-13s | %-17s | %-17s | %s\n", "rate", "reports",
                "per s", "lag ms p50/p99/max", "staleness ms p50/p99/max", "cpu s/s gui/all",
                "heap KiB", "RSS KiB", "max RSS KiB");
    std::fflush(stdout);
}

void PrintRow(const char* name, const Result& r) {
    const double gui = (r.after.threadCpu - r.before.threadCpu) / r.seconds;
    const double all = (r.after.processCpu - r.before.processCpu) / r.seconds;
    std::printf("%-9s %8d %8.0f | %6.2f %7.2f %7.2f | %6.2f %7.2f %7.2f | %5.2f / %5.2f | %7zu > %7zu | "
                "%7ld > %7ld | %7ld > %7ld%s\n",
                name, r.reports, r.reports / r.seconds, Percentile(r.lagMs, 0.5), Percentile(r.lagMs, 0.99),
                Percentile(r.lagMs, 1.0), Percentile(r.stalenessMs, 0.5), Percentile(r.stalenessMs, 0.99),
                Percentile(r.stalenessMs, 1.0), gui, all, r.before.heapBytes / 1024,
                r.after.heapBytes / 1024, r.before.rssKb, r.after.rssKb, r.before.maxRssKb,
                r.after.maxRssKb, r.reports > 0 && !r.caughtUp ? "  (never showed the last value)" : "");
    std::fflush(stdout);
}

// Runs the rates one after the other while the wizard is open, from a 1 ms
// timer in the wizard's modal loop, and cancels the wizard at the end.
class Controller {
public:
    Controller(CVURN_CalDialogTestAccess& access, Streamer& streamer) : m_access(access), m_streamer(streamer) {
        m_timer.Bind(wxEVT_TIMER, &Controller::OnTick, this);
        m_timer.Start(1);
    }

    std::vector<Result> results;
    std::string failure;

private:
    enum class State { WaitWizard, Streaming, CatchingUp, Done };

    std::int32_t Shown() const {
        CVURN_CalWizard* wizard = m_access.wizard();
        wxWindow* window = wizard ? wizard->FindWindow(CVURN_AnalogInputCalWizard::ID_MIN_VALUE) : nullptr;
        auto* label = dynamic_cast<wxStaticText*>(window);
        long value = 0;
        if (label) label->GetLabel().ToLong(&value);
        return static_cast<std::int32_t>(value);
    }

    void StartRate() {
        results.emplace_back();
        results.back().before = Measure();
        m_phaseStart = NowNs();
        m_firstReport = m_streamer.Last() + 1;
        m_streamer.Start(g_rates[m_rate].perSecond);
        m_state = State::Streaming;
    }

    // A new value on the label: how long ago it was sent.
    void SampleLag(Result& r, std::int64_t now, std::int32_t shown) {
        if (shown == m_lastShown) return;
        m_lastShown = shown;
        if (shown >= m_firstReport) r.lagMs.push_back((now - m_streamer.SentAt(shown)) / 1e6);
    }

    void OnTick(wxTimerEvent&) {
        const std::int64_t now = NowNs();
        Result* r = results.empty() ? nullptr : &results.back();
        if (r && m_state != State::Done) SampleLag(*r, now, Shown());
        switch (m_state) {
        case State::WaitWizard:
            if (m_access.wizard() && m_access.wizard()->IsModal()) StartRate();
            break;
        case State::Streaming: {
            const std::int32_t shown = Shown();
            const std::int32_t last = m_streamer.Last();
            r->stalenessMs.push_back(shown < last ? (now - m_streamer.SentAt(shown + 1)) / 1e6 : 0.0);
            if (now - m_phaseStart > g_seconds * 1e9 || m_streamer.Finished()) {
                m_streamer.Stop();
                m_lastSent = m_streamer.Last();
                r->reports = m_lastSent - m_firstReport + 1;
                r->seconds = (NowNs() - m_phaseStart) / 1e9;
                m_state = State::CatchingUp;
            }
            break;
        }
        case State::CatchingUp:
            if (r->reports == 0 || Shown() == m_lastSent ||
                now - m_streamer.SentAt(m_lastSent) > kCatchUpTimeoutMs * 1e6) {
                r->caughtUp = Shown() == m_lastSent;
                r->after = Measure();
                PrintRow(g_rates[m_rate].name, *r);
                if (++m_rate < g_rates.size()) {
                    StartRate();
                } else {
                    m_state = State::Done;
                    m_timer.Stop();
                    CVURN_CalWizard* wizard = m_access.wizard();
                    wxWindow* cancel = wizard->FindWindow(wxID_CANCEL);
                    wxCommandEvent event(wxEVT_BUTTON, wxID_CANCEL);
                    event.SetEventObject(cancel);
                    cancel->GetEventHandler()->ProcessEvent(event);
                }
            }
            break;
        case State::Done: break;
        }
    }

    CVURN_CalDialogTestAccess& m_access;
    Streamer& m_streamer;
    wxTimer m_timer;
    State m_state = State::WaitWizard;
    std::size_t m_rate = 0;
    std::int64_t m_phaseStart = 0;
    std::int32_t m_firstReport = 0;
    std::int32_t m_lastSent = 0;
    std::int32_t m_lastShown = 0;
};

int RunBenchmark() {
    guitest::ScriptedLoopback loopback(guitest::ServerSetup{{kInput}, {}, "", nullptr});
    testsupport::LoopbackPeer& peer = loopback.peer;

    CVURN_CalDialog* dialog = guitest::OpenWithTheRowSelected(peer.port());
    if (!dialog) return 1;
    CVURN_CalDialogTestAccess access(*dialog);

    PrintHeader();
    Streamer streamer(peer);
    Controller controller(access, streamer);
    dialog->Calibrate();
    streamer.Stop();

    dialog->Destroy();
    guitest::Pump(50);
    return controller.results.size() == g_rates.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            g_seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
            // Replaces the default rates; 0 is flat out.
            static bool replaced = false;
            if (!replaced) g_rates.clear();
            replaced = true;
            const double hz = std::atof(argv[++i]);
            g_rates.push_back({hz > 0 ? "custom" : "flat out", hz});
        } else {
            std::fprintf(stderr, "usage: bench_live_value_lag [--seconds S] [--rate HZ]...\n");
            return 2;
        }
    }
    // The options are the benchmark's own: the toolkit gets none of them.
    return guitest::RunInEventLoop(1, argv, RunBenchmark);
}
