/*
 * Works through a queue of steps on timer ticks, which still arrive while a wizard's modal loop
 * holds up the test. The calls that describe the user's actions append a condition and an action
 * to m_steps and return the driver for chaining. Start() sets the ticks going, and OnTimer() looks
 * at the front step, runs it once it is ready or gives up after the time limit. Conditions and
 * actions look up the wizard and its windows when they run, so steps can be queued before the
 * wizard exists.
 */
#include "tests/support/WizardDriver.h"

#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>
#include <wx/time.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "names/ObjectId.h"
#include "tests/support/GuiTest.h"

namespace caltest {

namespace {
// Limits the wait of a single step, not the whole run.
constexpr long kStepTimeoutMs = 8000;
constexpr int kTickMs = 5;
}  // namespace

WizardDriver::WizardDriver(std::function<CVURN_CalWizard*()> wizard) : m_wizard(std::move(wizard)) {
    m_timer.Bind(wxEVT_TIMER, &WizardDriver::OnTimer, this);
}

WizardDriver::~WizardDriver() { m_timer.Stop(); }

WizardDriver& WizardDriver::Step(std::string what, std::function<bool()> ready,
                                 std::function<void()> act) {
    m_steps.push_back({std::move(what), std::move(ready), std::move(act)});
    return *this;
}

WizardDriver& WizardDriver::WaitUntil(std::string what, std::function<bool()> ready) {
    return Step(std::move(what), std::move(ready), [] {});
}

bool WizardDriver::WizardIsUp() const {
    CVURN_CalWizard* wizard = Wizard();
    // A wizard object can exist before its modal loop starts and after it ends; steps need the
    // time in between.
    return wizard && wizard->IsModal() && wizard->IsShown();
}

wxWindow* WizardDriver::Find(int id) const {
    CVURN_CalWizard* wizard = Wizard();
    return wizard ? wizard->FindWindow(id) : nullptr;
}

int WizardDriver::CurrentPageId() const {
    CVURN_CalWizard* wizard = Wizard();
    wxWizardPage* page = wizard ? wizard->GetCurrentPage() : nullptr;
    return page ? page->GetId() : 0;
}

// Looks at direct children of the page, so a text inside a nested panel is not found. The first
// match wins.
wxString WizardDriver::LineStartingWith(int pageId, const wxString& start) const {
    if (wxWindow* page = Find(pageId))
        for (wxWindow* child : page->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                if (text->GetLabel().StartsWith(start)) return text->GetLabel();
    return "<none>";
}

wxString WizardDriver::TakenLine(int pageId) const { return LineStartingWith(pageId, "Minimum"); }

wxString WizardDriver::StoredLine(int pageId) const { return LineStartingWith(pageId, "Stored now"); }

// `stored` is filled when the step runs, long after this call returns, so the caller's variable
// must outlive the run.
WizardDriver& WizardDriver::ReadStoredLineAndCancel(std::uint32_t objectId, wxString& stored) {
    const int firstPage = FirstPageOf(objectId);
    return OnPage(firstPage)
        .Step("read what is stored", [] { return true; },
              [this, &stored, firstPage] { stored = StoredLine(firstPage); })
        .Press(wxID_CANCEL);
}

wxString WizardDriver::OutputsLine(int pageId) const { return LineStartingWith(pageId, "Outputs"); }

WizardDriver& WizardDriver::OnPage(int pageId) {
    return WaitUntil("page " + std::to_string(pageId),
                     [this, pageId] { return WizardIsUp() && CurrentPageId() == pageId; });
}

// Hands the click event straight to the button's handler, without pointer or focus. The condition
// has just found the button, which is why the action uses it unchecked.
WizardDriver& WizardDriver::Press(int buttonId) {
    return Step(
        "button " + std::to_string(buttonId),
        [this, buttonId] {
            wxWindow* button = Find(buttonId);
            return WizardIsUp() && button && button->IsEnabled();
        },
        [this, buttonId] {
            wxWindow* button = Find(buttonId);
            wxCommandEvent event(wxEVT_BUTTON, buttonId);
            event.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(event);
        });
}

WizardDriver& WizardDriver::CloseBox() {
    return Step("close box", [this] { return WizardIsUp(); }, [this] { Wizard()->Close(); });
}

WizardDriver& WizardDriver::Spin(int spinId, int value) {
    return Step(
        "spin " + std::to_string(spinId),
        [this, spinId] { return WizardIsUp() && Find(spinId) && Find(spinId)->IsShownOnScreen(); },
        [this, spinId, value] {
            auto* spin = dynamic_cast<wxSpinCtrl*>(Find(spinId));
            if (!spin) return;
            // SetValue() sends no event, so the wizard would miss the change without the one built
            // below. Its position is read back from the control, so the handler sees the value the
            // control really took.
            spin->SetValue(value);
            wxSpinEvent event(wxEVT_SPINCTRL, spinId);
            event.SetPosition(spin->GetValue());
            event.SetEventObject(spin);
            spin->GetEventHandler()->ProcessEvent(event);
        });
}

WizardDriver& WizardDriver::Toggle(int buttonId, bool pressed) {
    return Step(
        "toggle " + std::to_string(buttonId),
        [this, buttonId] { return WizardIsUp() && Find(buttonId) && Find(buttonId)->IsShownOnScreen(); },
        [this, buttonId, pressed] {
            auto* button = dynamic_cast<wxToggleButton*>(Find(buttonId));
            if (!button) return;
            // Setting the value sends no event either; the one below carries the new state as 1 or
            // 0.
            button->SetValue(pressed);
            wxCommandEvent event(wxEVT_TOGGLEBUTTON, buttonId);
            event.SetInt(pressed ? 1 : 0);
            event.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(event);
        });
}

WizardDriver& WizardDriver::Screenshot(std::string name) {
    return Step("screenshot " + name, [this] { return WizardIsUp(); },
                [this, name] { guitest::SaveScreenshot(Wizard(), name); });
}

WizardDriver& WizardDriver::ClickOn(int id) {
    return Step(
        "click on " + std::to_string(id),
        [this, id] { return WizardIsUp() && Find(id) && Find(id)->IsShownOnScreen() && Find(id)->IsEnabled(); },
        [this, id] {
            wxUIActionSimulator input;
            // The top left corner plus half the size is the middle: a window of 80 x 30 at (100,
            // 200) is clicked at (140, 215).
            input.MouseMove(Find(id)->GetScreenRect().GetPosition() + Find(id)->GetSize() / 2);
            input.MouseClick();
        });
}

WizardDriver& WizardDriver::TypeInto(int spinId, std::string text) {
    Step(
        "type into " + std::to_string(spinId),
        [this, spinId] { return WizardIsUp() && Find(spinId) && Find(spinId)->IsShownOnScreen(); },
        [this, spinId, text] {
            // Half the height serves as the inset from the left as well: a control 120 wide and 30
            // high at (100, 200) is clicked at (115, 215), well away from the arrows.
            const wxRect rect = Find(spinId)->GetScreenRect();
            wxUIActionSimulator input;
            // The text is at the left, the arrows at the right.
            input.MouseMove(rect.GetLeft() + rect.GetHeight() / 2, rect.GetTop() + rect.GetHeight() / 2);
            input.MouseClick();
            // Selects the old text, so that typing replaces it instead of adding to it.
            input.Char('a', wxMOD_CONTROL);
            input.Text(text.c_str());
        });
    // Simulated input reaches the control through the event loop, perhaps after the action has
    // returned, hence a second step that waits for it. It compares the text as shown, so `text`
    // must be spelled as the control displays it.
    return WaitUntil("control shows " + text, [this, spinId, text] {
        auto* spin = dynamic_cast<wxSpinCtrl*>(Find(spinId));
        return spin && spin->GetTextValue() == text;
    });
}

WizardDriver& WizardDriver::Key(int keyCode, int modifiers) {
    // The key goes to whatever has the focus; the condition checks just that the wizard is up, so
    // focus the right control in an earlier step.
    return Step("key " + std::to_string(keyCode), [this] { return WizardIsUp(); },
                [keyCode, modifiers] { wxUIActionSimulator().Char(keyCode, modifiers); });
}

void WizardDriver::Start() {
    // -1 means that no wait has begun; the first tick that looks at a step puts in the time. The
    // timer stops once the queue is empty, so steps added after that need another Start().
    m_waitingSinceMs = -1;
    m_timer.Start(kTickMs);
}

void WizardDriver::OnTimer(wxTimerEvent&) {
    if (m_steps.empty()) {
        m_timer.Stop();
        return;
    }
    const long now = static_cast<long>(wxGetLocalTimeMillis().GetValue());
    if (m_waitingSinceMs < 0) m_waitingSinceMs = now;
    // A step may run a nested loop (a screenshot waits for paints): the
    // timer must not start the next step inside it.
    m_timer.Stop();
    Entry& step = m_steps.front();
    if (step.ready()) {
        // Taken out of the queue before it runs, as the action may itself run an event loop or
        // change the queue. The next step gets its full time limit. Done() can therefore be true
        // while the last action is still running.
        Entry current = std::move(step);
        m_steps.pop_front();
        m_waitingSinceMs = -1;
        current.act();
    } else if (now - m_waitingSinceMs > kStepTimeoutMs) {
        // `step` refers into m_steps, so its text is copied before the queue is cleared. With
        // m_failure set, the empty queue does not count as Done().
        m_failure = "timed out waiting for " + step.what;
        m_steps.clear();
        // Ends the modal loop, so that the test blocked in it gets control back and can report the
        // failure.
        if (CVURN_CalWizard* wizard = Wizard())
            if (wizard->IsModal()) wizard->EndModal(wxID_CANCEL);
        return;
    }
    // Starts again after the action has returned, so the pause between steps counts from its end.
    if (!m_steps.empty()) m_timer.Start(kTickMs);
}

int FirstPageOf(std::uint32_t objectId) {
    // Kinds other than ServoGauge get the analog input wizard's page, with no check that the
    // object can be calibrated.
    if (vurn::objectKind(objectId) == vurn::ObjectKind::ServoGauge) return CVURN_ServoGaugeCalWizard::ID_MIN_PAGE;
    return CVURN_AnalogInputCalWizard::ID_MIN_PAGE;
}

}  // namespace caltest
