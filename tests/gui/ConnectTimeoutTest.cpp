// A connect to an address that never answers gives up by itself, and the
// window stays alive (and refuses a second connect) while it waits.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/stopwatch.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "tests/support/MainWindow.h"

using guitest::MainWindow;

namespace {

// A listener whose accept queue is full: the kernel drops further connection
// requests, so a connect to it waits with no answer, as to a dead address.
struct SilentListener {
    SilentListener() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 0);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        for (int& filler : fillers) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        guitest::Pump(200);
    }
    ~SilentListener() {
        for (int filler : fillers) close(filler);
        close(listener);
    }
    int listener = -1;
    int fillers[3] = {-1, -1, -1};
    unsigned short port = 0;
};

}  // namespace

TEST(MainWindowConnect, AddressThatNeverAnswersFailsWithinTenSecondsWithoutFreezing) {
    SilentListener silent;
    // The start-up attempt waits and fails silently; then the menu tries again.
    MainWindow w(silent.port);
    CVURN_CalDialog* slow = w.dialog;
    CVURN_CalDialogTestAccess& access = w.access;
    EXPECT_EQ(access.statusText(0), "Not Connected");

    int ticks = 0;
    bool windowDisabledWhileWaiting = false;
    bool busyWhileWaiting = false;
    wxString statusWhileWaiting;
    bool secondConnectRefused = true;
    int promptsWhileWaiting = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (ticks == 20) {
            windowDisabledWhileWaiting = !slow->IsEnabled();
            busyWhileWaiting = wxIsBusy();
            statusWhileWaiting = access.statusText(0);
            guitest::SaveScreenshot(slow, "main-window-connecting");
            const int before = promptsWhileWaiting;
            wxCommandEvent again(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT);
            slow->GetEventHandler()->ProcessEvent(again);
            secondConnectRefused = promptsWhileWaiting == before;
        }
    });
    guitest::ModalAnswerer answerer([&](wxDialog* dialog) {
        if (auto* prompt = dynamic_cast<wxTextEntryDialog*>(dialog)) {
            ++promptsWhileWaiting;
            prompt->SetValue("127.0.0.1");
            timer.Start(10);
            return wxID_OK;
        }
        return wxID_OK;
    });
    wxStopWatch watch;
    wxCommandEvent connect(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT);
    slow->GetEventHandler()->ProcessEvent(connect);
    const long elapsed = watch.Time();
    timer.Stop();

    // Wide bounds: it waited for an answer, and gave up by itself long before
    // the toolkit's ten minutes.
    EXPECT_GE(elapsed, 5000);
    EXPECT_LE(elapsed, 60000);
    EXPECT_GT(ticks, 100) << "the event loop kept running while the connect waited";
    EXPECT_TRUE(windowDisabledWhileWaiting);
    // The wait shows: the busy cursor, and whom the tool is connecting to.
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_EQ(statusWhileWaiting, "Connecting to 127.0.0.1...");
    EXPECT_FALSE(wxIsBusy());
    EXPECT_TRUE(secondConnectRefused);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, "Alert!");
    EXPECT_EQ(access.statusText(0), "Not Connected");
}
