// The main window against a loopback peer: start-up, connect, disconnect,
// loss, failures and the first messages on the wire.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/textdlg.h>

#include "app/VURN_CalDialog.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackPeer.h"

using guitest::LoopbackPeer;
using guitest::WaitFor;

namespace {

// Owns a main window for one test and destroys it at the end.
struct Window {
    explicit Window(unsigned short port) : dialog(new CVURN_CalDialog("VURN Calibration Dialog", port)), access(*dialog) {
        dialog->Show();
    }
    ~Window() { dialog->Destroy(); guitest::Pump(20); }
    CVURN_CalDialog* dialog;
    CVURN_CalDialogTestAccess access;
};

std::vector<std::uint16_t> Types(const std::vector<vurn::Message>& messages) {
    std::vector<std::uint16_t> types;
    for (const auto& m : messages) types.push_back(m.type);
    return types;
}

}  // namespace

TEST(MainWindowStartup, WithoutServerShowsNotConnected) {
    Window w(guitest::UnusedPort());
    EXPECT_EQ(w.access.statusText(0), "Not Connected");
    EXPECT_EQ(w.access.statusText(1), "");
    EXPECT_TRUE(w.access.fileMenu()->IsEnabled(ID_CONNECT));
    EXPECT_FALSE(w.access.fileMenu()->IsEnabled(ID_DISCONNECT));
    EXPECT_EQ(w.access.listCtrl()->GetItemCount(), 0);
    EXPECT_EQ(w.dialog->GetTitle(), "VURN Calibration Dialog");
    guitest::SaveScreenshot(w.dialog, "main-window-not-connected");
}

TEST(MainWindowStartup, WithServerConnectsAndSendsOpeningMessages) {
    LoopbackPeer peer;
    Window w(peer.port());
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_FALSE(w.access.fileMenu()->IsEnabled(ID_CONNECT));
    EXPECT_TRUE(w.access.fileMenu()->IsEnabled(ID_DISCONNECT));
    ASSERT_TRUE(WaitFor([&] { return peer.messages().size() >= 4; }));
    const auto messages = peer.messages();
    EXPECT_EQ(Types(messages), (std::vector<std::uint16_t>{0x0301, 0x0302, 0x0201, 0x0103}));
    EXPECT_EQ(peer.received(), (vurn::Bytes{0x03, 0x01, 0x00, 0x04, 0x03, 0x02, 0x00, 0x04, 0x02,
                                            0x01, 0x00, 0x08, 0, 0, 0, 0, 0x01, 0x03, 0x00, 0x04}));
}
