/*
 * Waiting here rests on WaitFor(), which runs a nested event loop and polls a condition from a
 * timer, so windows, sockets and queued calls go on working meanwhile. The two hook classes step
 * in as a modal dialog is about to show. ModalAnswerer supplies a result in its place;
 * BoxPhotographer lets the box appear and queues a call that photographs and answers it while it
 * is up.
 */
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
    // A condition that already holds returns without running any events.
    if (condition()) return true;
    wxGUIEventLoop loop;
    wxTimer timer;
    wxStopWatch watch;
    bool met = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Tested before the time, so a condition met on the tick that passes the limit still
        // counts.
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
    // The extra second lets the condition end the wait rather than the limit. Pump(0) returns at
    // once without running the loop.
    WaitFor([&] { return watch.Time() >= ms; }, ms + 1000);
}

::testing::AssertionResult ReceivesExactly(testsupport::LoopbackPeer& peer, const vurn::Bytes& bytes, int settleMs) {
    // Too many bytes also end the wait, and the comparison below then reports them.
    WaitFor([&] { return peer.received().size() >= bytes.size(); });
    Pump(settleMs);
    const vurn::Bytes got = peer.received();
    // Cleared on failure too, so the next check starts from an empty record.
    peer.clearReceived();
    if (got == bytes) return ::testing::AssertionSuccess();
    std::string text = "received:";
    for (const auto& m : testsupport::Frame(got)) text += "\n  " + vurn::describeMessage(m);
    text += "\nexpected:";
    for (const auto& m : testsupport::Frame(bytes)) text += "\n  " + vurn::describeMessage(m);
    return ::testing::AssertionFailure() << text;
}

int AnswerBoxesLetWizardsShow(wxDialog* dialog) {
    // wxID_NONE tells the hook to let the dialog show. Dialogs that are neither wizards nor yes/no
    // boxes get OK.
    if (dynamic_cast<wxWizard*>(dialog)) return wxID_NONE;
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    return box && (box->GetMessageDialogStyle() & wxYES_NO) ? wxID_YES : wxID_OK;
}

namespace {
// Saves the screen, cut as `cut` says, as build/screenshots/<name>.png.
void SaveScreen(const wxString& cut, const std::string& name) {
    const wxString dir = wxString(VURN_BUILD_DIR) + "/screenshots";
    wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString command =
        wxString::Format("import -window root %s +repage '%s/%s.png'", cut, dir, wxString(name));
    // A failed capture is reported but does not fail the test.
    if (std::system(command.utf8_str()) != 0)
        std::fprintf(stderr, "screenshot %s failed\n", name.c_str());
}
}  // namespace

void SaveScreenshot(wxWindow* window, const std::string& name) {
    WaitFor([] { return false; }, 200);  // let it paint
    const wxRect rect = window->GetScreenRect();
    // A 640 by 480 window at 10,20 gives "-crop 640x480+10+20". The cut is taken from the screen,
    // so a window lying on top shows in it.
    SaveScreen(wxString::Format("-crop %dx%d+%d+%d", rect.width, rect.height, rect.x, rect.y), name);
}

namespace {
// The toolkit shows a message box as a native dialog in a loop of the
// native toolkit's own: only the native toolkit can answer it.
extern "C" void gtk_dialog_response(void* dialog, int responseId);
// GTK's own response numbers, which differ from the wxID values.
constexpr int kGtkResponseOk = -5;
constexpr int kGtkResponseYes = -8;
constexpr int kGtkResponseNo = -9;
}  // namespace

// A count rather than a flag, so that Active() stays true until the last of several is gone.
int BoxPhotographer::s_active = 0;

BoxPhotographer::BoxPhotographer(std::string prefix, int answer)
    : m_prefix(std::move(prefix)), m_answer(answer) {
    Register();
    ++s_active;
}

BoxPhotographer::~BoxPhotographer() {
    --s_active;
    Unregister();
}

int BoxPhotographer::Enter(wxDialog* dialog) {
    if (!dynamic_cast<wxMessageDialog*>(dialog)) return wxID_NONE;
    m_shown = dialog;
    const std::string name = m_prefix + "-" + std::to_string(++m_count);
    const int response = m_answer == wxID_YES ? kGtkResponseYes
                         : m_answer == wxID_NO ? kGtkResponseNo
                                               : kGtkResponseOk;
    // Once the box is up: the whole screen, cut to what is not background.
    wxTheApp->CallAfter([this, dialog, name, response] {
        WaitFor([] { return false; }, 400);
        SaveScreen("-trim", name);
        // The box may have closed during the wait. Exit() has then cleared m_shown, and the dialog
        // pointer is not followed.
        if (m_shown == dialog && dialog->GetHandle()) gtk_dialog_response(dialog->GetHandle(), response);
    });
    return wxID_NONE;
}

void BoxPhotographer::Exit(wxDialog* dialog) {
    if (dialog == m_shown) m_shown = nullptr;
}

ModalAnswerer::ModalAnswerer(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) {
    Register();
}

ModalAnswerer::~ModalAnswerer() { Unregister(); }

int ModalAnswerer::Enter(wxDialog* dialog) {
    Seen seen{dialog->GetTitle(), wxString()};
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) seen.message = box->GetMessage();
    // For a text prompt this records the value in its field, not the question.
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog)) seen.message = entry->GetValue();
    // Stored before the answer is asked for, so the callback can read this dialog from
    // seen().back().
    m_seen.push_back(seen);
    return m_answer(dialog);
}

}  // namespace guitest
