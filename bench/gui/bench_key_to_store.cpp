// How soon a finished calibration reaches the server, against how soon a
// page change shows. The real main window runs two-point input calibrations
// against a loopback peer; in each, the user presses Enter (or clicks the
// button) on the minimum page, then on the maximum page, through the
// display. Run on a display of its own:
//   tests/support/run-on-own-display.sh ./bench_key_to_store [--rounds N]
//
// Figures, for Enter and for a click (median, 90th percentile, maximum, ms):
//   page       key press -> the maximum page's first repaint (Next)
//   store      key press -> MsgCalStore received by the server (Finish)
//   ratio      store / page, of the medians: what Finish costs against a
//              page change, measured in the same run
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/wizard.h>

#include "app/VURN_CalDialog.h"
#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "link/Messages.h"
#include "link/WireCatalogue.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/EventLoopRunner.h"
#include "tests/support/GuiTest.h"

namespace {

using Clock = std::chrono::steady_clock;
using Wizard = CVURN_AnalogInputCalWizard;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

constexpr std::uint32_t kInput = 0x12305300;
int g_rounds = 12;

// When the server last received a MsgCalStore; written on the peer's thread.
std::atomic<std::int64_t> g_storeAtUs{0};

struct Series {
    std::vector<double> pageMs, storeMs;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// Plays one run from inside the wizard's modal loop, from a 1 ms timer.
class Round {
public:
    Round(CVURN_CalDialogTestAccess& access, testsupport::LoopbackPeer& peer, bool click, Series& series)
        : m_access(access), m_peer(peer), m_click(click), m_series(series) {
        m_timer.Bind(wxEVT_TIMER, &Round::OnTick, this);
        m_timer.Start(1);
    }
    ~Round() { m_timer.Stop(); }
    bool failed = false;

private:
    enum class State { MinValue, MinFocus, MinPress, WaitPage, MaxValue, MaxPress, WaitStore, Done };

    wxString Label(int id) const {
        auto* label = dynamic_cast<wxStaticText*>(m_access.wizard()->FindWindow(id));
        return label ? label->GetLabel() : wxString();
    }
    void Press(int labelId) {
        wxUIActionSimulator input;
        if (m_click) {
            wxWindow* button = m_access.wizard()->FindWindow(wxID_FORWARD);
            input.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
            // The pointer is there before the time starts.
            guitest::Pump(20);
            m_pressUs = NowUs();
            input.MouseClick();
        } else {
            (void)labelId;
            m_pressUs = NowUs();
            input.Char(WXK_RETURN);
        }
    }

    void OnTick(wxTimerEvent&) {
        // Press pumps the loop, where this timer comes again.
        if (m_busy) return;
        m_busy = true;
        Tick();
        m_busy = false;
    }
    void Tick() {
        CVURN_CalWizard* wizard = m_access.wizard();
        const std::int64_t now = NowUs();
        if (m_state != State::WaitStore && m_state != State::Done && (!wizard || !wizard->IsModal())) return;
        if (m_since == 0) m_since = now;
        if (now - m_since > 10 * 1000 * 1000) {
            std::fprintf(stderr, "a round stalled in state %d\n", static_cast<int>(m_state));
            failed = true;
            m_timer.Stop();
            if (wizard && wizard->IsModal()) wizard->EndModal(wxID_CANCEL);
            return;
        }
        switch (m_state) {
        case State::MinValue:
            if (wizard->GetCurrentPage() && wizard->GetCurrentPage()->GetId() == Wizard::ID_MIN_PAGE) {
                m_peer.send(vurn::buildInputValue(kInput, 100));
                Next(State::MinFocus);
            }
            break;
        case State::MinFocus:
            if (Label(Wizard::ID_MIN_VALUE) == "100") {
                // The keyboard goes to the window under the pointer.
                wxWindow* label = wizard->FindWindow(Wizard::ID_MIN_VALUE);
                wxUIActionSimulator input;
                input.MouseMove(label->GetScreenRect().GetPosition() + label->GetSize() / 2);
                input.MouseClick();
                Next(State::MinPress);
            }
            break;
        case State::MinPress:
            if (now - m_since > 100 * 1000) {
                // The page, or the first of its windows, drawn.
                wxWindow* page = wizard->FindWindow(Wizard::ID_MAX_PAGE);
                std::vector<wxWindow*> drawn(page->GetChildren().begin(), page->GetChildren().end());
                drawn.push_back(page);
                for (wxWindow* window : drawn)
                    window->Bind(wxEVT_PAINT, [this](wxPaintEvent& paint) {
                        if (m_paintUs == 0) m_paintUs = NowUs();
                        paint.Skip();
                    });
                Press(Wizard::ID_MIN_VALUE);
                Next(State::WaitPage);
            }
            break;
        case State::WaitPage:
            if (m_paintUs != 0) {
                m_series.pageMs.push_back((m_paintUs - m_pressUs) / 1000.0);
                m_peer.send(vurn::buildInputValue(kInput, 900));
                Next(State::MaxValue);
            }
            break;
        case State::MaxValue:
            if (Label(Wizard::ID_MAX_VALUE) == "900" && now - m_since > 100 * 1000) {
                g_storeAtUs = 0;
                Press(Wizard::ID_MAX_VALUE);
                Next(State::WaitStore);
            }
            break;
        case State::WaitStore:
            if (g_storeAtUs != 0) {
                m_series.storeMs.push_back((g_storeAtUs - m_pressUs) / 1000.0);
                Next(State::Done);
                m_timer.Stop();
            }
            break;
        default: break;
        }
    }
    void Next(State state) {
        m_state = state;
        m_since = NowUs();
    }

    CVURN_CalDialogTestAccess& m_access;
    testsupport::LoopbackPeer& m_peer;
    bool m_click;
    Series& m_series;
    wxTimer m_timer;
    State m_state = State::MinValue;
    std::int64_t m_since = 0, m_pressUs = 0, m_paintUs = 0;
    bool m_busy = false;
};

void PrintSeries(const char* name, const Series& s) {
    const double page = Percentile(s.pageMs, 0.5), store = Percentile(s.storeMs, 0.5);
    std::printf("%-6s %3zu | %7.1f %7.1f %7.1f | %7.1f %7.1f %7.1f | %5.2f\n", name, s.storeMs.size(), page,
                Percentile(s.pageMs, 0.9), Percentile(s.pageMs, 1.0), store, Percentile(s.storeMs, 0.9),
                Percentile(s.storeMs, 1.0), page > 0 ? store / page : 0.0);
    std::fflush(stdout);
}

int RunBenchmark() {
    guitest::ServerSetup setup{{kInput}, {}, "", nullptr};
    setup.wrap = [](testsupport::LoopbackPeer::Responder inner) {
        return [inner](const vurn::Message& message) {
            if (message.type == vurn::MsgCalStore) g_storeAtUs = NowUs();
            return inner(message);
        };
    };
    guitest::ScriptedLoopback loopback(setup);
    CVURN_CalDialog* dialog = guitest::OpenWithTheRowSelected(loopback.peer.port());
    if (!dialog) return 1;
    CVURN_CalDialogTestAccess access(*dialog);

    std::printf("key press to the next page's first repaint and to MsgCalStore, %d rounds each\n", g_rounds);
    std::printf("%-6s %3s | %-23s | %-23s | %s\n", "press", "n", "page ms p50/p90/max", "store ms p50/p90/max",
                "store/page");
    int status = 0;
    for (const bool click : {false, true}) {
        Series series;
        for (int round = 0; round < g_rounds && status == 0; ++round) {
            Round player(access, loopback.peer, click, series);
            dialog->Calibrate();
            if (player.failed ||
                !guitest::WaitFor([&] { return g_storeAtUs != 0 && access.listCtrl()->GetItemCount() == 1; },
                                  10000))
                status = 1;
            guitest::Pump(50);
            access.listCtrl()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        PrintSeries(click ? "click" : "Enter", series);
    }
    dialog->Destroy();
    guitest::Pump(50);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            g_rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_key_to_store [--rounds N]\n");
            return 2;
        }
    }
    return guitest::RunInEventLoop(1, argv, RunBenchmark);
}
