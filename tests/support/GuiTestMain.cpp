// Runs the tests inside the toolkit's main loop, so that windows, sockets and
// timers behave as they do in the tool.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace {

class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        // Tests create and destroy frames; the loop must outlive them.
        SetExitOnFrameDelete(false);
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
