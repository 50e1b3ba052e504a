// The device list: row texts, order, states, column widths and selection.
#include <fstream>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/uiaction.h>

#include "tests/support/ConnectedWindow.h"

using guitest::ConnectedWindow;
using testsupport::LoopbackPeer;
using guitest::MainWindow;
using testsupport::ScriptedServer;
using guitest::WaitFor;

namespace {

wxString Cell(wxListCtrl* list, long row, int column) { return list->GetItemText(row, column); }

// A folder holding a names file, made the working directory for one test.
struct NamesFolder {
    explicit NamesFolder(const std::string& contents) {
        dir = wxFileName::CreateTempFileName("vurn-list");
        wxRemoveFile(dir);
        wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        std::ofstream(std::string((dir + "/demo_ObjectNames.txt").utf8_str()), std::ios::binary) << contents;
        before = wxGetCwd();
        wxSetWorkingDirectory(dir);
    }
    ~NamesFolder() {
        wxSetWorkingDirectory(before);
        wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
    }
    wxString dir, before;
};

}  // namespace

TEST(DeviceList, RowsInAscendingOrderWithTheirStatesAndNoNames) {
    // The server's order is not the list's. The empty stem names no file
    // here, so the table exists but knows no names.
    ConnectedWindow l({{0x12384200, 0x12305400, 0x89000000, 0x1AB81000, 0x12305300}, {}, "", nullptr}, 4);
    ASSERT_NE(l.access.objectNames(), nullptr);
    EXPECT_EQ(Cell(l.list(), 0, 0), "0x12305300 (0x12305300)");
    EXPECT_EQ(Cell(l.list(), 3, 0), "0x1ab81000 (0x1AB81000)") << "unnamed form is lower-case";
    for (long row = 0; row < 4; ++row) EXPECT_EQ(Cell(l.list(), row, 1), "Not yet calibrated");
}

TEST(DeviceList, BeforeAnyNamesTheIdentifierShowsTwiceInDisplayForm) {
    LoopbackPeer peer;
    MainWindow w(peer.port());
    ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= 20; }));
    ASSERT_EQ(w.access.objectNames(), nullptr);
    peer.send(vurn::buildObjectList({0x1AB81000}));
    ASSERT_TRUE(WaitFor([&] { return peer.messagesOfType(vurn::MsgCalStateRequest).size() == 1; }));
    peer.send(vurn::buildCalState(0x1AB81000, 1, 2, 0xFFFFFFFF));
    ASSERT_TRUE(WaitFor([&] { return w.access.listCtrl()->GetItemCount() == 1; }));
    EXPECT_EQ(Cell(w.access.listCtrl(), 0, 0), "0x1AB81000 (0x1AB81000)");
    EXPECT_EQ(Cell(w.access.listCtrl(), 0, 1), "Calibrated");
}

TEST(DeviceList, NamesFromTheFileIncludingEightBitNames) {
    NamesFolder folder(
        "// demo panel\n"
        "0x12305300 Throttle\n"
        "0x12305400   Rudder // pedals\n"
        "0x12384200 Gr\xFCn\n"          // Windows-1252
        "0x12381000 Gr\xC3\xBCn 2\r\n"  // UTF-8
        "0x12389000 Power\n");
    ConnectedWindow l(
        {{0x12389000, 0x12384200, 0x12381000, 0x12305400, 0x12305300, 0x12305A00}, {}, "demo", nullptr});
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 4; }));
    EXPECT_EQ(Cell(l.list(), 0, 0), "Throttle (0x12305300)");
    EXPECT_EQ(Cell(l.list(), 1, 0), "  Rudder (0x12305400)");
    EXPECT_EQ(Cell(l.list(), 2, 0), wxString::FromUTF8("Gr\xC3\xBCn 2 (0x12381000)"));
    EXPECT_EQ(Cell(l.list(), 3, 0), wxString::FromUTF8("Gr\xC3\xBCn (0x12384200)"));

    // Both columns fit their widest cell.
    for (int column = 0; column < 2; ++column) {
        int widest = 0;
        for (long row = 0; row < 4; ++row)
            widest = std::max(widest, l.list()->GetTextExtent(Cell(l.list(), row, column)).x);
        EXPECT_GE(l.list()->GetColumnWidth(column), widest) << column;
    }
    guitest::SaveScreenshot(l.dialog, "device-list-named");
}

TEST(DeviceList, CalibratedStatesAndScreenshot) {
    NamesFolder folder("0x12305300 Throttle\n0x12305400 Elevator trim\n0x12384200 Oil pressure gauge\n");
    ScriptedServer::Calibration stored{10, 900, 0xFFFFFFFF};
    ConnectedWindow l({{0x12305300, 0x12305400, 0x12384200}, {}, "demo", nullptr});
    l.server.setCalibration(0x12305400, stored);
    l.server.setCalibration(0x12384200, {0, 255, 0xFFFFFFFF});
    l.peer.send(vurn::buildConnectDisconnectNotice());
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 3 && Cell(l.list(), 1, 1) == "Calibrated"; }));
    EXPECT_EQ(Cell(l.list(), 0, 1), "Not yet calibrated");
    EXPECT_EQ(Cell(l.list(), 2, 1), "Calibrated");
    guitest::SaveScreenshot(l.dialog, "device-list-states");
}

TEST(DeviceList, SelectionFollowsTheListAndIsClearedByARead) {
    ConnectedWindow l({{0x12305300, 0x12305400, 0x12384200}, {}, "", nullptr}, 3);
    EXPECT_EQ(l.access.selectedIndex(), -1);
    l.SelectRow(1);
    EXPECT_EQ(l.access.selectedIndex(), 1);
    l.SelectRow(2);  // moving the selection: deselect 1, then select 2
    EXPECT_EQ(l.access.selectedIndex(), 2);
    l.list()->SetItemState(2, 0, wxLIST_STATE_SELECTED);
    EXPECT_EQ(l.access.selectedIndex(), -1);

    l.SelectRow(0);
    l.peer.send(vurn::buildConnectDisconnectNotice(vurn::MsgDisconnectNotice));
    ASSERT_TRUE(WaitFor([&] { return l.access.selectedIndex() == -1; }));
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 3; }));
    EXPECT_EQ(l.access.selectedIndex(), -1);
    EXPECT_EQ(l.list()->GetSelectedItemCount(), 0);
}

// F5 through the display reads the table again, as a connect notice does:
// what another tool stored shows, no row is selected, the focus stays on the
// object that had it.
TEST(DeviceList, F5ReadsTheTableAgainWithTheFocusKept) {
    ConnectedWindow l({{0x12305300, 0x12305400, 0x12384200}, {}, "", nullptr}, 3);
    l.SelectRow(1);
    ASSERT_EQ(l.list()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), 1);
    l.server.setCalibration(0x12305400, {10, 900, 0xFFFFFFFF});
    l.dialog->Raise();
    l.list()->SetFocus();
    guitest::Pump(100);
    wxUIActionSimulator().Char(WXK_F5);
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 3 && Cell(l.list(), 1, 1) == "Calibrated"; }));
    EXPECT_EQ(l.peer.messagesOfType(vurn::MsgObjectListRequest).size(), 1u);
    EXPECT_EQ(l.list()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), 1);
    EXPECT_EQ(l.list()->GetSelectedItemCount(), 0);
    EXPECT_EQ(l.access.selectedIndex(), -1);
}

TEST(DeviceList, ListSentUnaskedDoesNotDoubleTheRows) {
    ConnectedWindow l({{0x12305300, 0x12384200}, {}, "", nullptr}, 2);
    l.SelectRow(1);
    l.peer.send(vurn::buildObjectList({0x12305300, 0x12384200}));
    ASSERT_TRUE(WaitFor([&] { return l.access.selectedIndex() == -1; }));
    guitest::Pump(100);
    EXPECT_EQ(l.list()->GetItemCount(), 2);
    EXPECT_EQ(Cell(l.list(), 0, 0), "0x12305300 (0x12305300)");
}

TEST(DeviceList, UnpluggedObjectDisappearsAfterTheNotice) {
    ConnectedWindow l({{0x12305300, 0x12384200, 0x12381000}, {}, "", nullptr}, 3);
    l.server.setObjects({0x12305300, 0x12381000});
    l.peer.send(vurn::buildConnectDisconnectNotice(vurn::MsgDisconnectNotice));
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 2; }));
    EXPECT_EQ(Cell(l.list(), 1, 0), "0x12381000 (0x12381000)");
}

TEST(DeviceList, ClosedConnectionEmptiesListAndCalibrateDoesNothing) {
    ConnectedWindow l({{0x12305300}, {}, "", nullptr}, 1);
    l.SelectRow(0);
    l.peer.closeConnection();
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 0; }));
    EXPECT_EQ(l.access.selectedIndex(), -1);
    l.command(wxEVT_COMMAND_BUTTON_CLICKED, ID_CALIBRATE);
    EXPECT_EQ(l.access.calObjectId(), 0u);
}

TEST(DeviceList, ObjectNamedOnlyByALateAnswerKeepsRowsAndEntriesInStep) {
    // A state or range for an object the list does not show would shift the
    // table under the rows; the list is rebuilt so row i is entry i again.
    ConnectedWindow l({{0x12305300, 0x12384200}, {}, "", nullptr}, 2);
    l.SelectRow(1);
    l.peer.send(vurn::buildServoRange(0x11184200, 0, 10));
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 3; }));
    l.peer.send(vurn::buildCalState(0x10005300, 0, 1, 2));
    ASSERT_TRUE(WaitFor([&] { return l.list()->GetItemCount() == 4; }));
    long row = 0;
    for (const auto& [id, entry] : l.access.calObjects()) {
        EXPECT_TRUE(Cell(l.list(), row, 0).EndsWith(wxString::Format("(0x%08lX)", id))) << row;
        EXPECT_EQ(Cell(l.list(), row, 1), entry.calibrated ? "Calibrated" : "Not yet calibrated");
        ++row;
    }
    EXPECT_EQ(l.access.selectedIndex(), -1) << "the old selection named another row";
}

// Once the list is filled it has the keyboard focus: Down picks the first
// row and Enter starts its calibration, without the mouse.
TEST(DeviceList, DownAndEnterStartACalibrationWithoutTheMouse) {
    ConnectedWindow l({{0x12305300, 0x12305400}, {}, "", nullptr}, 2);
    ASSERT_EQ(wxWindow::FindFocus(), l.list());
    // Keys reach the list through the window that draws its rows, the
    // tallest of its children (the other one holds the column titles).
    wxWindow* rows = nullptr;
    for (wxWindow* child : l.list()->GetChildren())
        if (!rows || child->GetSize().y > rows->GetSize().y) rows = child;
    ASSERT_NE(rows, nullptr);
    const auto press = [rows](wxEventType type, int key) {
        wxKeyEvent event(type);
        event.m_keyCode = key;
        event.SetEventObject(rows);
        rows->GetEventHandler()->ProcessEvent(event);
    };

    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    l.peer.clearReceived();
    press(wxEVT_KEY_DOWN, WXK_DOWN);
    EXPECT_EQ(l.access.selectedIndex(), 0);
    press(wxEVT_KEY_DOWN, WXK_RETURN);
    press(wxEVT_CHAR, WXK_RETURN);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Calibration of 0x12305300");
    ASSERT_TRUE(WaitFor([&] { return !l.peer.messagesOfType(vurn::MsgCalBegin).empty(); }));
    EXPECT_EQ(vurn::parseObjectId(l.peer.messagesOfType(vurn::MsgCalBegin).front()), 0x12305300u);
}

// Each column is as wide as its widest cell and cuts no text: the list draws
// a cell's text in its column's width less 8 pixels. Rows of narrow and of
// wide letters, whose widths summed letter by letter rank otherwise than
// whole, and 8-bit names. A name holding a NUL shows up to it.
TEST(DeviceList, ColumnsFitTheirWidestCell) {
    struct ColumnCase {
        const char* name;
        std::string names;  // the names file, none when empty
        std::vector<std::pair<std::uint32_t, ScriptedServer::Calibration>> calibrations;
    };
    const ScriptedServer::Calibration stored{10, 900, 0xFFFFFFFF};
    const ColumnCase cases[] = {
        {"Identifiers", "", {}},
        {"OneCalibrated", "", {{0x12305301, stored}}},
        {"NarrowAndWideLetters",
         "0x12305300 " + std::string(40, 'i') + "\n0x12305301 " + std::string(12, 'W') +
             "\n0x12305302 fill fill fill ffi ffl\n",
         {{0x12305300, stored}, {0x12305301, stored}, {0x12305302, stored}}},
        {"EightBitAndControlCharacters",
         std::string("0x12305300 Gr\xFCn \xC4rger \xD8l\n") + std::string("0x12305301 Rudder\0junk\n", 23) +
             "0x12305302 Gear\tlever\n",
         {}},
    };
    constexpr int kTextInset = 8;
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.name);
        NamesFolder folder(c.names);
        guitest::ServerSetup setup{{0x12305300, 0x12305301, 0x12305302}, {}, c.names.empty() ? "" : "demo", nullptr};
        setup.calibrations = c.calibrations;
        ConnectedWindow l(setup);
        ASSERT_TRUE(l.ready());
        for (int column = 0; column < 2; ++column) {
            int widest = 0;
            for (long row = 0; row < 3; ++row)
                widest = std::max(widest, l.list()->GetTextExtent(Cell(l.list(), row, column)).x);
            const int width = l.list()->GetColumnWidth(column);
            EXPECT_GE(width, widest + kTextInset) << "column " << column << ": a cell is cut";
            EXPECT_LE(width, widest + kTextInset + 4) << "column " << column << ": wider than its widest cell";
        }
        if (c.names.find("Rudder") != std::string::npos) {
            EXPECT_EQ(Cell(l.list(), 1, 0), "Rudder (0x12305301)");
            EXPECT_EQ(Cell(l.list(), 2, 0), "Gear (0x12305302)");
        }
    }
}

// At the window's first size (400 x 300) and at its smallest, a long name is
// shown whole (up to the length any name is kept to) and the list scrolls
// sideways to it; both columns keep their widths.
TEST(DeviceList, ListNarrowerThanItsColumnsScrollsSideways) {
    NamesFolder folder("0x12305300 " + std::string(300, 'W') + "\n0x12305301 Rudder\n");
    std::vector<std::uint32_t> objects;
    for (std::uint32_t n = 0; n < 30; ++n) objects.push_back(0x12305300 + n);
    ConnectedWindow l({objects, {}, "demo", nullptr});
    ASSERT_TRUE(l.ready());
    const wxString first = Cell(l.list(), 0, 0);
    EXPECT_EQ(first, wxString(std::string(255, 'W')) + wxString::FromUTF8("\xE2\x80\xA6 (0x12305300)"));
    const int device = l.list()->GetColumnWidth(0), status = l.list()->GetColumnWidth(1);
    EXPECT_GT(device, l.list()->GetTextExtent(first).x);

    struct Size {
        const char* name;
        wxSize size;
    };
    for (const Size& s : {Size{"first", wxSize(400, 300)}, Size{"smallest", l.dialog->GetMinSize()}}) {
        SCOPED_TRACE(s.name);
        l.dialog->SetSize(s.size);
        guitest::Pump(200);
        EXPECT_EQ(l.list()->GetColumnWidth(0), device);
        EXPECT_EQ(l.list()->GetColumnWidth(1), status);
        const int shown = l.list()->GetTargetWindow()->GetClientSize().x;
        ASSERT_LT(shown, device + status);
        // The scroll range covers both columns; the thumb shows what fits.
        EXPECT_GE(l.list()->GetScrollRange(wxHORIZONTAL) * 15, device + status - 15);
        EXPECT_GT(l.list()->GetScrollThumb(wxHORIZONTAL), 0);
        guitest::SaveScreenshot(l.dialog, std::string("device-list-columns-") + s.name);
    }
}
