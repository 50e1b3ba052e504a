#include "tests/support/GuiTest.h"

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/window.h>
#include <wx/wizard.h>

namespace guitest {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    if (condition()) return true;
    wxGUIEventLoop loop;
    wxTimer timer;
    wxStopWatch watch;
    bool met = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (condition()) {
            met = true;
            loop.Exit();
        } else if (watch.Time() > timeoutMs) {
            loop.Exit();
        }
    });
    timer.Start(5);
    loop.Run();
    timer.Stop();
    return met;
}

void Pump(int ms) {
    wxStopWatch watch;
    WaitFor([&] { return watch.Time() >= ms; }, ms + 1000);
}

::testing::AssertionResult ReceivesExactly(LoopbackPeer& peer, const vurn::Bytes& bytes, int settleMs) {
    WaitFor([&] { return peer.received().size() >= bytes.size(); });
    Pump(settleMs);
    const vurn::Bytes got = peer.received();
    peer.clearReceived();
    if (got == bytes) return ::testing::AssertionSuccess();
    std::string text = "received:";
    for (const auto& m : Frame(got)) text += "\n  " + vurn::describeMessage(m);
    text += "\nexpected:";
    for (const auto& m : Frame(bytes)) text += "\n  " + vurn::describeMessage(m);
    return ::testing::AssertionFailure() << text;
}

int AnswerBoxesLetWizardsShow(wxDialog* dialog) {
    return dynamic_cast<wxWizard*>(dialog) ? wxID_NONE : wxID_OK;
}

void SaveScreenshot(wxWindow* window, const std::string& name) {
    WaitFor([] { return false; }, 200);  // let it paint
    const wxString dir = wxString(VURN_BUILD_DIR) + "/screenshots";
    wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxRect rect = window->GetScreenRect();
    const wxString command =
        wxString::Format("import -window root -crop %dx%d+%d+%d +repage '%s/%s.png'", rect.width,
                         rect.height, rect.x, rect.y, dir, wxString(name));
    if (std::system(command.utf8_str()) != 0)
        std::fprintf(stderr, "screenshot %s failed\n", name.c_str());
}

ModalAnswerer::ModalAnswerer(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) {
    Register();
}

ModalAnswerer::~ModalAnswerer() { Unregister(); }

int ModalAnswerer::Enter(wxDialog* dialog) {
    Seen seen{dialog->GetTitle(), wxString()};
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) seen.message = box->GetMessage();
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog)) seen.message = entry->GetValue();
    m_seen.push_back(seen);
    return m_answer(dialog);
}

}  // namespace guitest
