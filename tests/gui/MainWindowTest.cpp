// The main window against a loopback peer: start-up, menus, connect,
// disconnect, loss, failures and the first messages on the wire.
#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/button.h>
#include <wx/statusbr.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "tests/support/MainWindow.h"

using testsupport::LoopbackPeer;
using guitest::MainWindow;
using guitest::ModalAnswerer;
using guitest::WaitFor;

namespace {

// Four messages back to back, 4 + 4 + 8 + 4 = 20 bytes. Tests compare the peer's whole stream with
// this, so a missing, extra or reordered message fails them.
const vurn::Bytes kOpeningBytes = {0x03, 0x01, 0x00, 0x04, 0x03, 0x02, 0x00, 0x04, 0x02, 0x01,
                                   0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x04};

// Types `text` into the connect prompt and answers every other box with OK.
std::function<int(wxDialog*)> TypeIntoPrompt(const wxString& text, bool cancel = false) {
    // Captured by value, because the function runs later, when a box opens, and by then this
    // call's parameters are gone. The text is set even when the answer is cancel, so a test can
    // show that a usable address is dropped.
    return [text, cancel](wxDialog* dialog) {
        if (auto* prompt = dynamic_cast<wxTextEntryDialog*>(dialog)) {
            prompt->SetValue(text);
            return cancel ? wxID_CANCEL : wxID_OK;
        }
        return wxID_OK;
    };
}

// Serves both a window that never connected and one that lost its connection, so the two must look
// alike. It reads the state once and does not wait: where the connection ends through a socket
// event, wait for "Not Connected" first.
void ExpectDisconnectedState(MainWindow& w) {
    EXPECT_EQ(w.access.statusText(0), "Not Connected");
    EXPECT_EQ(w.access.statusText(1), "");
    EXPECT_TRUE(w.access.fileMenu()->IsEnabled(ID_CONNECT));
    EXPECT_FALSE(w.access.fileMenu()->IsEnabled(ID_DISCONNECT));
    EXPECT_EQ(w.access.listCtrl()->GetItemCount(), 0);
    // -1 stands for no selection. An index kept from before would name a row that the emptied list
    // no longer has.
    EXPECT_EQ(w.access.selectedIndex(), -1);
    EXPECT_TRUE(w.access.calObjects().empty());
}

}  // namespace

TEST(MainWindowStartup, WithoutServerOpensDisconnectedAndSilent) {
    // Set up before the window, because the start-up connect happens while the window is
    // constructed and a box shown then must be answered and recorded too.
    ModalAnswerer answerer([](wxDialog*) { return wxID_OK; });
    MainWindow w(testsupport::UnusedPort());
    ExpectDisconnectedState(w);
    EXPECT_TRUE(answerer.seen().empty()) << "a failed start-up connect shows no message";
    guitest::SaveScreenshot(w.dialog, "main-window-not-connected");
}

TEST(MainWindowStartup, WithServerConnectsAndSendsTheFourOpeningMessages) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    // Read without waiting: the connect is over when the constructor returns. The bytes need a
    // wait, since the peer takes them on a thread of its own.
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_EQ(w.access.statusText(1), "");
    EXPECT_FALSE(w.access.fileMenu()->IsEnabled(ID_CONNECT));
    EXPECT_TRUE(w.access.fileMenu()->IsEnabled(ID_DISCONNECT));
    ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= kOpeningBytes.size(); }));
    // The wait above ends at 20 bytes. Running on a little longer gives a surplus message time to
    // arrive and break the comparison.
    guitest::Pump(50);
    EXPECT_EQ(peer.received(), kOpeningBytes);
}

TEST(MainWindowLayout, FrameMenusAndControlsAreAsDesigned) {
    MainWindow w(testsupport::UnusedPort());
    EXPECT_EQ(w.dialog->GetTitle(), "VURN Calibration Dialog");
    EXPECT_EQ(w.dialog->GetSize(), wxSize(400, 300));
    const long style = w.dialog->GetWindowStyleFlag();
    EXPECT_FALSE(style & wxMAXIMIZE_BOX);
    EXPECT_TRUE(style & wxMINIMIZE_BOX);
    EXPECT_TRUE(style & wxRESIZE_BORDER);
    EXPECT_TRUE(style & wxCLOSE_BOX);

    wxMenuBar* bar = w.dialog->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
    struct Item {
        int id;
        const char* label;
        const char* help;
    };
    for (const Item& item : {Item{ID_CONNECT, "&Connect to VURN", "Connect to VURN"},
                             Item{ID_DISCONNECT, "&Disconnect from VURN", "Disconnect from VURN"},
                             Item{wxID_EXIT, "E&xit\tAlt-X", "Quit"},
                             Item{ID_ABOUT, "&About VURN Calibration...",
                                  "Information about VURN Calibration"}}) {
        wxMenuItem* menuItem = bar->FindItem(item.id);
        ASSERT_NE(menuItem, nullptr) << item.label;
        // GetItemLabelText leaves out the mnemonic and the accelerator, so the expected label is
        // stripped the same way: "E&xit\tAlt-X" becomes "Exit". The accelerator therefore needs
        // its own check below.
        EXPECT_EQ(menuItem->GetItemLabelText(), wxMenuItem::GetLabelText(item.label));
        EXPECT_EQ(menuItem->GetHelp(), item.help);
        EXPECT_FALSE(menuItem->IsCheckable());
    }
    wxMenuItem* exitItem = bar->FindItem(wxID_EXIT);
    // GetAccel returns a new object that the caller owns, or null if the label holds no
    // accelerator.
    std::unique_ptr<wxAcceleratorEntry> accel(exitItem->GetAccel());
    ASSERT_TRUE(accel);
    EXPECT_EQ(accel->GetFlags(), wxACCEL_ALT);
    EXPECT_EQ(accel->GetKeyCode(), 'X');
    // Positions count from zero, so the separator is the third entry of the File menu.
    EXPECT_TRUE(w.access.fileMenu()->FindItemByPosition(2)->IsSeparator());

    wxListCtrl* list = w.access.listCtrl();
    EXPECT_EQ(list->GetId(), ID_LIST);
    EXPECT_TRUE(list->HasFlag(wxLC_REPORT));
    EXPECT_TRUE(list->HasFlag(wxLC_SINGLE_SEL));
    ASSERT_EQ(list->GetColumnCount(), 2);
    wxListItem column;
    // GetColumn fills in just the fields named by the mask. Without this the text would stay
    // empty.
    column.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(0, column);
    EXPECT_EQ(column.GetText(), "Device");
    list->GetColumn(1, column);
    EXPECT_EQ(column.GetText(), "Status");

    auto* calibrate = dynamic_cast<wxButton*>(w.dialog->FindWindow(ID_CALIBRATE));
    // The button shares wxID_EXIT with the menu item. FindWindow looks through windows, and a menu
    // item is not one, so it finds the button.
    auto* close = dynamic_cast<wxButton*>(w.dialog->FindWindow(wxID_EXIT));
    ASSERT_TRUE(calibrate && close);
    EXPECT_EQ(calibrate->GetLabel(), "Calibrate");
    EXPECT_EQ(close->GetLabel(), "Close");

    // Resized, the list grows and the buttons stay at the bottom right, side by side.
    w.dialog->SetSize(600, 450);
    // Lets the size events run, so that the rectangles read below come from the new layout.
    guitest::Pump(50);
    const wxRect listRect = list->GetRect();
    const wxRect calibrateRect = calibrate->GetRect();
    const wxRect closeRect = close->GetRect();
    const wxSize client = list->GetParent()->GetClientSize();
    EXPECT_EQ(listRect.x, 10);
    // GetRight is the last pixel inside the rectangle, hence the + 1. In a client area 580 wide
    // the list would end at pixel 569, and 569 + 1 = 580 - 10.
    EXPECT_EQ(listRect.GetRight() + 1, client.x - 10);
    EXPECT_EQ(closeRect.GetRight() + 1, client.x - 10);
    EXPECT_EQ(closeRect.GetBottom() + 1, client.y - 10);
    // Equality means that the buttons touch, with neither gap nor overlap.
    EXPECT_EQ(calibrateRect.GetRight() + 1, closeRect.x);
    // The whole frame was 300 high before the resize, so a list higher than that must have grown.
    EXPECT_GT(listRect.height, 300);
}

// Made as small as it goes, the window keeps the list with its column
// titles and a few rows, both buttons whole beside each other, and the
// connection text.
TEST(MainWindowLayout, SmallestSizeKeepsListAndButtonsUsable) {
    // A live peer is needed for the status bar to hold the connection text that is measured at the
    // end.
    LoopbackPeer peer;
    MainWindow w(peer.port());
    // The rows are inserted by hand, as this peer never sends an object list. Six are more than
    // the three that must stay visible.
    for (long row = 0; row < 6; ++row)
        w.dialog->InsertItem(row, wxString::Format("0x1230530%ld (0x1230530%ld)", row, row),
                             "Not yet calibrated");
    static_cast<CVURN_DeviceListCtrl*>(w.access.listCtrl())->FitColumns();
    // Far below what the window allows, so the frame stops at its own minimum size, and that
    // minimum is what the checks below measure.
    w.dialog->SetSize(60, 20);
    guitest::Pump(100);
    guitest::SaveScreenshot(w.dialog, "main-window-smallest");

    const wxSize client = w.dialog->GetClientSize();
    EXPECT_LE(client.x, 400);
    wxListCtrl* list = w.access.listCtrl();
    auto* calibrate = w.dialog->FindWindow(ID_CALIBRATE);
    auto* close = w.dialog->FindWindow(wxID_EXIT);
    const wxRect listRect = list->GetRect();
    // GetRect gives positions relative to the parent, so the panel's rectangle starts at 0,0 to be
    // comparable with them.
    const wxRect panel(wxPoint(0, 0), list->GetParent()->GetClientSize());
    EXPECT_GE(list->GetCountPerPage(), 3);
    for (wxWindow* button : {calibrate, close}) {
        EXPECT_TRUE(panel.Contains(button->GetRect()));
        // A button narrower than its best size would cut off its label.
        EXPECT_GE(button->GetSize().x, button->GetBestSize().x);
        EXPECT_GT(button->GetRect().y, listRect.GetBottom());
    }
    EXPECT_EQ(calibrate->GetRect().GetRight() + 1, close->GetRect().x);
    // Both column titles show.
    EXPECT_GE(list->GetClientSize().x,
              list->GetTextExtent("Not yet calibrated").x * 2);
    // The connection text fits beside the version field.
    wxStatusBar* bar = w.dialog->GetStatusBar();
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(0, field));
    EXPECT_GE(field.width, bar->GetTextExtent("Connected to: 127.0.0.1").x);
}

TEST(MainWindowStatusBar, MenuCloseRestoresTheStoredTexts) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    wxStatusBar* bar = w.dialog->GetStatusBar();
    ASSERT_EQ(bar->GetFieldsCount(), 2);
    // A negative width is a share of the space left over, a positive one is in pixels: the version
    // field keeps 150 and the connection text gets the rest.
    EXPECT_EQ(bar->GetStatusWidth(0), -1);
    EXPECT_EQ(bar->GetStatusWidth(1), 150);
    bar->SetStatusText("Connect to VURN", 0);  // as a highlighted menu item does
    wxMenuEvent close(wxEVT_MENU_CLOSE, wxID_ANY, w.access.fileMenu());
    // ProcessEvent runs the handler before it returns, so the text can be read at once.
    w.dialog->GetEventHandler()->ProcessEvent(close);
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");
}

TEST(MainWindowConnect, FromTheMenuShowsTheResolvedAddressAndSendsTheOpeningMessages) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    // Makes sure the first connection's messages have arrived before it is closed, so they cannot
    // be mistaken for those of the second.
    ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= kOpeningBytes.size(); }));
    w.command(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
    ExpectDisconnectedState(w);
    ASSERT_TRUE(WaitFor([&] { return peer.peerClosed(); }));

    ModalAnswerer answerer(TypeIntoPrompt("localhost"));
    w.command(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT);
    ASSERT_EQ(answerer.seen().size(), 1u) << "only the prompt, no alert";
    EXPECT_EQ(answerer.seen()[0].title, "Connect ...");
    // The prompt was given "localhost", so the address shown has to come from resolving the name,
    // not from the typed text.
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_FALSE(w.access.fileMenu()->IsEnabled(ID_CONNECT));
    EXPECT_TRUE(w.access.fileMenu()->IsEnabled(ID_DISCONNECT));
    // The count of two marks the second connection. The peer holds that connection's bytes alone:
    // with the first one's kept there would be 40 and the comparison below would fail.
    ASSERT_TRUE(WaitFor([&] { return peer.acceptCount() == 2 && peer.received().size() >= 20; }));
    EXPECT_EQ(peer.received(), kOpeningBytes);
}

TEST(MainWindowConnect, EmptyOrCancelledPromptChangesNothing) {
    for (const bool cancel : {false, true}) {
        MainWindow w(testsupport::UnusedPort());
        // When cancelling, the prompt holds a valid address, so the button alone must stop the
        // connect. In the other round OK is pressed and the empty text must stop it.
        ModalAnswerer answerer(TypeIntoPrompt(cancel ? "127.0.0.1" : "", cancel));
        w.command(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT);
        // Nothing listens on the port, so an attempt to connect would fail and bring the alert as
        // a second box. One box means that no attempt was made.
        EXPECT_EQ(answerer.seen().size(), 1u) << "no alert after " << (cancel ? "cancel" : "empty");
        ExpectDisconnectedState(w);
    }
}

TEST(MainWindowConnect, FailureFromTheMenuShowsTheAlert) {
    // A refused port and a name that cannot be resolved (which must not fall
    // back to 0.0.0.0, the local machine).
    LoopbackPeer localServer;
    for (const wxString host : {"127.0.0.1", "x..y"}) {
        // The unresolvable name is tried with the port of a live server: a fallback to the local
        // machine would succeed there and be counted, where an unused port would hide it behind a
        // refusal.
        MainWindow w(host == "x..y" ? localServer.port() : testsupport::UnusedPort());
        ModalAnswerer answerer(TypeIntoPrompt(host));
        // The start-up connect reaches the local server in the second round.
        ASSERT_TRUE(WaitFor([&] { return localServer.acceptCount() == (host == "x..y" ? 1 : 0); }));
        // Ends the start-up connection of the second round, so that Connect starts from the
        // disconnected state in both.
        w.dialog->CloseConnection();
        // Taken after the start-up connection was counted, so a later difference can come only
        // from the menu's attempt.
        const int acceptedBefore = localServer.acceptCount();
        w.command(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT);
        // The prompt comes first and the alert second, hence index 1 below.
        ASSERT_EQ(answerer.seen().size(), 2u) << host;
        EXPECT_EQ(answerer.seen()[1].title, "Alert!");
        EXPECT_EQ(answerer.seen()[1].message, "Couldn't connect to the specified host.");
        ExpectDisconnectedState(w);
        guitest::Pump(50);
        EXPECT_EQ(localServer.acceptCount(), acceptedBefore) << host;
    }
}

TEST(MainWindowDisconnect, ByTheUserSendsNothingAndEmptiesEverything) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= kOpeningBytes.size(); }));
    w.command(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
    ExpectDisconnectedState(w);
    // Bytes sent before a close arrive before it. Once the peer has seen the close, its received
    // bytes are final and the comparison needs no extra wait.
    ASSERT_TRUE(WaitFor([&] { return peer.peerClosed(); }));
    EXPECT_EQ(peer.received(), kOpeningBytes) << "nothing is sent on closing";
}

TEST(MainWindowDisconnect, ServerClosingTheConnectionIsALoss) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    peer.send(vurn::buildServerVersion(2, 5, 17));
    // The minor number is padded to two digits and the last to four: 2, 5, 17 reads V2.05.0017.
    // Waiting for it also fills the second field, so its clearing on the loss is really tested.
    ASSERT_TRUE(WaitFor([&] { return w.access.statusText(1) == "VURN V2.05.0017"; }));
    peer.closeConnection();
    ASSERT_TRUE(WaitFor([&] { return w.access.statusText(0) == "Not Connected"; }));
    ExpectDisconnectedState(w);
}

TEST(MainWindowDisconnect, LengthBelowFourClosesTheConnection) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    // The length field says 2, but a length counts the four header bytes too. Such a value gives
    // no place where the next message could start, so the stream cannot be read on.
    peer.send({0x03, 0x81, 0x00, 0x02, 0x01, 0x02});
    ASSERT_TRUE(WaitFor([&] { return w.access.statusText(0) == "Not Connected"; }));
    ExpectDisconnectedState(w);
    ASSERT_TRUE(WaitFor([&] { return peer.peerClosed(); }));
}

TEST(MainWindowDisconnect, ServerThatNeverAnswersLeavesTheWindowUsable) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    guitest::Pump(300);
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_EQ(w.access.statusText(1), "");
    EXPECT_EQ(w.access.listCtrl()->GetItemCount(), 0);
    w.command(wxEVT_COMMAND_BUTTON_CLICKED, ID_CALIBRATE);  // nothing selected: no effect
    guitest::Pump(50);
    // Still the opening bytes alone, so the Calibrate press sent nothing.
    EXPECT_EQ(peer.received(), kOpeningBytes);
    w.command(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
    ExpectDisconnectedState(w);
}

TEST(MainWindowDisconnect, NotificationLeftFromAnEarlierConnectionIsIgnored) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    // The client data tells which connection a socket event belongs to. It is read before the
    // close, while the socket still carries the old value.
    const void* oldConnection = w.access.socket()->GetClientData();
    w.dialog->CloseConnection();
    // False means success here: the checks below expect this connection to be up.
    ASSERT_FALSE(w.dialog->OpenConnection("127.0.0.1"));
    // Taken for current, the first would close the new connection and the second would read from
    // it.
    for (const wxSocketNotify notification : {wxSOCKET_LOST, wxSOCKET_INPUT}) {
        wxSocketEvent stale(ID_SOCKET);
        stale.m_event = notification;
        stale.m_clientData = const_cast<void*>(oldConnection);
        w.dialog->GetEventHandler()->AddPendingEvent(stale);
    }
    // Sent once the stale events are queued: the version can show only if the new connection is
    // still open and being read.
    peer.send(vurn::buildServerVersion(1, 2, 42));
    ASSERT_TRUE(WaitFor([&] { return w.access.statusText(1) == "VURN V1.02.0042"; }));
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_FALSE(peer.peerClosed());
}

TEST(MainWindowHelp, AboutShowsTheToolsOwnVersion) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    // A server version unlike the tool's own 3.2.0, so a mix-up of the two would show in the box.
    peer.send(vurn::buildServerVersion(9, 9, 9));
    ASSERT_TRUE(WaitFor([&] { return !w.access.statusText(1).empty(); }));
    ModalAnswerer answerer([](wxDialog*) { return wxID_OK; });
    w.command(wxEVT_COMMAND_MENU_SELECTED, ID_ABOUT);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "About VURN Calibration");
    EXPECT_TRUE(answerer.seen()[0].message.StartsWith("VURN Calibration software v3.2.0\n\n"))
        << answerer.seen()[0].message;
}

TEST(MainWindowQuit, ExitCloseButtonAndCloseBoxEndTheWindowWithoutSending) {
    struct Way {
        const char* name;
        std::function<void(MainWindow&)> quit;
    };
    const Way ways[] = {
        {"Exit menu item", [](MainWindow& w) { w.command(wxEVT_COMMAND_MENU_SELECTED, wxID_EXIT); }},
        {"Close button", [](MainWindow& w) { w.command(wxEVT_COMMAND_BUTTON_CLICKED, wxID_EXIT); }},
        {"close box", [](MainWindow& w) { w.dialog->Close(); }},
    };
    for (const Way& way : ways) {
        // Each way ends the window for good, so each round needs a new window and peer.
        LoopbackPeer peer;
        MainWindow w(peer.port());
        ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= kOpeningBytes.size(); }));
        bool gone = false;
        w.dialog->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
            // Destroy events of child windows travel up to the parent's handlers, so the source is
            // checked. Otherwise the first button to go would count as the window.
            if (e.GetEventObject() == w.dialog) gone = true;
            e.Skip();
        });
        way.quit(w);
        ASSERT_TRUE(WaitFor([&] { return gone; })) << way.name;
        // From here on w.dialog points to a destroyed window, and the wrapper has to know that
        // before its own clean-up runs.
        w.destroyed = true;
        ASSERT_TRUE(WaitFor([&] { return peer.peerClosed(); })) << way.name;
        EXPECT_EQ(peer.received(), kOpeningBytes) << way.name;
    }
}
