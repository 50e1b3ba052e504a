/*
 * Queues the body from OnInit so that it runs once the main loop is going, ends the loop when the
 * body returns, and keeps 1 as the result until then.
 */
#include "tests/support/EventLoopRunner.h"

#include <wx/app.h>
#include <wx/init.h>

namespace guitest {

namespace {

class BodyApp : public wxApp {
public:
    explicit BodyApp(std::function<int()> body) : m_body(std::move(body)) {}

    bool OnInit() override {
        // The body creates and destroys frames; the loop must outlive them.
        SetExitOnFrameDelete(false);
        CallAfter([this] {
            m_result = m_body();
            ExitMainLoop();
        });
        return true;
    }
    int result() const { return m_result; }

private:
    std::function<int()> m_body;
    int m_result = 1;
};

}  // namespace

int RunInEventLoop(int argc, char** argv, std::function<int()> body) {
    BodyApp* app = new BodyApp(std::move(body));
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return 1;
    int result = 1;
    if (app->CallOnInit()) {
        app->OnRun();
        // Read before wxEntryCleanup(), which deletes the app; that is also why the app is made
        // with new.
        result = app->result();
    }
    app->OnExit();
    wxEntryCleanup();
    return result;
}

}  // namespace guitest
