// Runs the tests inside the toolkit's main loop, so that windows, sockets and
// timers behave as they do in the tool.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace {

// A toolkit assertion would open a dialog and stall the test: fail instead.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE() << "toolkit assertion at " << file << ":" << line << " in " << func << ": "
                  << cond << " " << msg;
}

class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        // Tests create and destroy frames; the loop must outlive them.
        SetExitOnFrameDelete(false);
        wxSetAssertHandler(FailOnAssert);
        CallAfter([this] {
            m_result = RUN_ALL_TESTS();
            ExitMainLoop();
        });
        return true;
    }
    int result() const { return m_result; }

private:
    int m_result = 1;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    GuiTestApp* app = new GuiTestApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return 1;
    int result = 1;
    if (app->CallOnInit()) {
        app->OnRun();
        result = app->result();
    }
    app->OnExit();
    wxEntryCleanup();
    return result;
}
