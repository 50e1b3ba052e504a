// A main window connected to a scripted server that the test turns hostile,
// and the checks every hostile case ends with: the window still answers its
// menus and the server, and what it shows matches its table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "names/ObjectId.h"
#include "tests/support/ConnectedWindow.h"

namespace hostile {

using guitest::Calibratable;
using guitest::ConnectedWindow;
using guitest::MainWindow;

constexpr std::uint32_t kAxis2 = 0x12305300;    // analog input, two-point
constexpr std::uint32_t kAxis3 = 0x12305400;    // analog input, three-point
constexpr std::uint32_t kOther = 0x12305500;    // not used by the tool
constexpr std::uint32_t kServo84 = 0x12384200;  // servo gauge, powered
constexpr std::uint32_t kServo81 = 0x12381000;  // servo gauge
constexpr std::uint32_t kPower = 0x12389000;    // power object

inline const std::vector<std::uint32_t> kInstallation = {kAxis2, kAxis3, kOther, kServo84, kServo81,
                                                         kPower};

inline vurn::Bytes Concat(const std::vector<vurn::Bytes>& parts) {
    vurn::Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// `count` messages back to back, message n made by `message(n)`.
inline vurn::Bytes Repeat(int count, const std::function<vurn::Bytes(int)>& message) {
    vurn::Bytes all;
    for (int n = 0; n < count; ++n) {
        const vurn::Bytes one = message(n);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

inline vurn::Bytes Slice(const vurn::Bytes& bytes, std::size_t from, std::size_t to) {
    return vurn::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Types `host` into the connect prompt; any other box is answered with OK.
inline std::function<int(wxDialog*)> TypeIntoPrompt(const wxString& host) {
    return [host](wxDialog* dialog) {
        if (auto* prompt = dynamic_cast<wxTextEntryDialog*>(dialog)) {
            prompt->SetValue(host);
            return wxID_OK;
        }
        return wxID_OK;
    };
}

// The scripted server of a hostile case before it turns hostile.
inline guitest::ServerSetup Serving(std::vector<std::uint32_t> objects = kInstallation, std::string stem = "") {
    return {std::move(objects), {}, std::move(stem), nullptr};
}

// Row i shows entry i of the table (identifier, and with `states` its state).
inline ::testing::AssertionResult RowsMatchTable(CVURN_CalDialogTestAccess& access, bool states = true) {
    const auto& table = access.calObjects();
    wxListCtrl* list = access.listCtrl();
    if (list->GetItemCount() != static_cast<int>(table.size()))
        return ::testing::AssertionFailure()
               << list->GetItemCount() << " rows for " << table.size() << " table entries";
    long row = 0;
    for (const auto& [id, entry] : table) {
        const wxString device = list->GetItemText(row, 0);
        if (!device.EndsWith(wxString::Format("(0x%08lX)", id)))
            return ::testing::AssertionFailure() << "row " << row << " shows " << device.ToStdString();
        const wxString state = list->GetItemText(row, 1);
        if (states && state != (entry.calibrated ? "Calibrated" : "Not yet calibrated"))
            return ::testing::AssertionFailure() << "row " << row << " state " << state.ToStdString();
        ++row;
    }
    return ::testing::AssertionSuccess();
}

// Help ▸ About still opens its box.
inline ::testing::AssertionResult AboutAnswers(MainWindow& w) {
    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_OK; });
    w.command(wxEVT_COMMAND_MENU_SELECTED, ID_ABOUT);
    if (answerer.seen().size() != 1 || answerer.seen()[0].title != "About VURN Calibration")
        return ::testing::AssertionFailure() << "About showed " << answerer.seen().size() << " boxes";
    return ::testing::AssertionSuccess();
}

// Connected, and both the menus and the server path still act: About opens,
// and a connect notice makes the tool read the table again and show it.
inline void ExpectConnectedAndResponsive(ConnectedWindow& s, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(s.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_TRUE(s.access.fileMenu()->IsEnabled(ID_DISCONNECT));
    EXPECT_TRUE(AboutAnswers(s));
    s.peer.clearReceived();
    s.peer.send(vurn::buildConnectDisconnectNotice());
    EXPECT_TRUE(guitest::WaitFor([&] { return !s.peer.messagesOfType(vurn::MsgObjectListRequest).empty(); }))
        << "the re-read request did not come";
    EXPECT_TRUE(s.WaitForList()) << "the list did not come back";
    EXPECT_TRUE(RowsMatchTable(s.access));
    EXPECT_EQ(s.access.calObjects().size(), Calibratable(s.server.objects()).size());
}

inline void ExpectDisconnected(MainWindow& w) {
    EXPECT_EQ(w.access.statusText(0), "Not Connected");
    EXPECT_EQ(w.access.statusText(1), "");
    EXPECT_TRUE(w.access.fileMenu()->IsEnabled(ID_CONNECT));
    EXPECT_FALSE(w.access.fileMenu()->IsEnabled(ID_DISCONNECT));
    EXPECT_EQ(w.access.listCtrl()->GetItemCount(), 0);
    EXPECT_TRUE(w.access.calObjects().empty());
    EXPECT_EQ(w.access.selectedIndex(), -1);
}

// The connection was closed as a loss: the window shows it, About still
// opens, and File ▸ Connect gets a new connection whose list shows.
inline void ExpectLossThenReconnect(ConnectedWindow& s, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(guitest::WaitFor([&] { return s.access.statusText(0) == "Not Connected"; }))
        << "the connection was not closed";
    EXPECT_TRUE(guitest::WaitFor([&] { return s.peer.peerClosed(); })) << "the tool kept the socket";
    ExpectDisconnected(s);
    EXPECT_TRUE(AboutAnswers(s));

    const int accepted = s.peer.acceptCount();
    guitest::ModalAnswerer answerer(TypeIntoPrompt("127.0.0.1"));
    s.command(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT);
    EXPECT_EQ(answerer.seen().size(), 1u) << "only the prompt, no alert";
    EXPECT_TRUE(guitest::WaitFor([&] { return s.peer.acceptCount() == accepted + 1; }));
    EXPECT_TRUE(s.WaitForList()) << "no list after reconnecting";
    EXPECT_EQ(s.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_TRUE(guitest::WaitFor([&] { return s.access.statusText(1) == "VURN V2.05.0017"; }));
    EXPECT_TRUE(RowsMatchTable(s.access));
}

}  // namespace hostile
