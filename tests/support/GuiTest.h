// Helpers for tests that drive real windows inside the toolkit's event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include "tests/support/LoopbackPeer.h"

class wxWindow;
class wxDialog;

namespace guitest {

// Runs the event loop until `condition` holds or `timeoutMs` has passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds, for checks that nothing happens.
void Pump(int ms);

// Waits until exactly `bytes` has arrived at `peer` since its last clear,
// then makes sure nothing else follows within `settleMs`; clears the record.
// A failure lists both sides message by message.
::testing::AssertionResult ReceivesExactly(testsupport::LoopbackPeer& peer, const vurn::Bytes& bytes,
                                           int settleMs = 30);

// For ModalAnswerer: message boxes get OK (or Yes), wizards show as usual.
int AnswerBoxesLetWizardsShow(wxDialog* dialog);

// Saves what `window` shows as build/screenshots/<name>.png.
void SaveScreenshot(wxWindow* window, const std::string& name);

// Lets message boxes show for real, saves the screen with each one as
// build/screenshots/<prefix>-<n>.png (n counts from 1), then answers it
// with `answer` (wxID_YES, wxID_NO, wxID_OK). Wizards show as usual.
class BoxPhotographer : public wxModalDialogHook {
public:
    BoxPhotographer(std::string prefix, int answer);
    ~BoxPhotographer() override;
    int count() const { return m_count; }
    // True while one is at work: boxes then show for real.
    static bool Active() { return s_active > 0; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::string m_prefix;
    int m_answer;
    int m_count = 0;
    // The box on screen, or nullptr once it has been answered.
    wxDialog* m_shown = nullptr;
    static int s_active;
};

// Answers every modal dialog instead of showing it, and remembers what each
// one said. `answer` returns the result that ShowModal gives back
// (wxID_NONE shows the dialog as usual).
class ModalAnswerer : public wxModalDialogHook {
public:
    struct Seen {
        wxString title;
        wxString message;
    };

    explicit ModalAnswerer(std::function<int(wxDialog*)> answer);
    ~ModalAnswerer() override;

    const std::vector<Seen>& seen() const { return m_seen; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
    std::vector<Seen> m_seen;
};

}  // namespace guitest
