// Plays the user of a modal wizard: a queue of steps run from a timer while
// the wizard's own modal loop runs. Each step waits for its condition, then
// acts through the wizard's own buttons and controls. A step that waits too
// long fails the driver and cancels the wizard, so a broken run cannot hang
// the test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <wx/string.h>
#include <wx/timer.h>

class CVURN_CalWizard;
class wxWindow;

namespace caltest {

class WizardDriver {
public:
    // `wizard` gives the running wizard, or nullptr while there is none.
    explicit WizardDriver(std::function<CVURN_CalWizard*()> wizard);
    ~WizardDriver();

    // Waits for `ready`, then runs `act`.
    WizardDriver& Step(std::string what, std::function<bool()> ready, std::function<void()> act);
    WizardDriver& WaitUntil(std::string what, std::function<bool()> ready);
    // Waits until the wizard shows the page with this window id.
    WizardDriver& OnPage(int pageId);
    // Clicks one of the wizard's buttons (wxID_FORWARD, wxID_BACKWARD,
    // wxID_CANCEL) once it is shown and enabled.
    WizardDriver& Press(int buttonId);
    // What the close box does.
    WizardDriver& CloseBox();
    // Sets a spin control as the user would, with its event.
    WizardDriver& Spin(int spinId, int value);
    // Presses (true) or releases (false) a toggle button, with its event.
    WizardDriver& Toggle(int buttonId, bool pressed);
    WizardDriver& Screenshot(std::string name);
    // On the first page of the wizard of `objectId`: its StoredLine() into
    // `stored`, then Cancel.
    WizardDriver& ReadStoredLineAndCancel(std::uint32_t objectId, wxString& stored);

    // Real input through the display, as a person gives it: the pointer
    // moves and clicks, the keyboard types into the focused control.
    // Clicks the middle of a window of the wizard (a button, say).
    WizardDriver& ClickOn(int id);
    // Clicks into the text of a spin control, selects it and types `text`;
    // done once the control shows it.
    WizardDriver& TypeInto(int spinId, std::string text);
    // Presses a key (WXK_RETURN, WXK_TAB, WXK_UP, 'n' with wxMOD_ALT, ...).
    WizardDriver& Key(int keyCode, int modifiers = 0);

    void Start();
    // All steps ran.
    bool Done() const { return m_steps.empty() && m_failure.empty(); }
    // Empty, or what the step that timed out was waiting for.
    const std::string& Failure() const { return m_failure; }

    CVURN_CalWizard* Wizard() const { return m_wizard(); }
    // A window of the running wizard by id, or nullptr.
    wxWindow* Find(int id) const;
    // The id of the page the wizard shows, or 0.
    int CurrentPageId() const;
    // The line beside the last page's value box that shows the results
    // taken before ("Minimum: ..."), or "<none>".
    wxString TakenLine(int pageId) const;
    // The line under the first page's value box that shows what the server
    // has stored ("Stored now: ..."), or "<none>".
    wxString StoredLine(int pageId) const;
    // The line that states a servo's output range ("Outputs ..."), or "<none>".
    wxString OutputsLine(int pageId) const;

private:
    // The text on page `pageId` whose label starts with `start`, or "<none>".
    wxString LineStartingWith(int pageId, const wxString& start) const;

    struct Entry {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void OnTimer(wxTimerEvent& event);
    bool WizardIsUp() const;

    std::function<CVURN_CalWizard*()> m_wizard;
    std::deque<Entry> m_steps;
    std::string m_failure;
    wxTimer m_timer;
    long m_waitingSinceMs = -1;
};

// The id of the first page of the wizard that calibrates `objectId`.
int FirstPageOf(std::uint32_t objectId);

}  // namespace caltest
