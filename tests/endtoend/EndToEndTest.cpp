// The real main window against the stand-in server with its demo installation.
#include <fstream>

#include <gtest/gtest.h>
#include <wx/filename.h>

#include "sim/SimServer.h"
#include "tests/support/ConnectedWindow.h"

using guitest::MainWindow;
using guitest::WaitFor;

namespace {

// A working folder with the demo's names file and a calibration store, and
// the stand-in server serving from it.
struct DemoServer {
    // The folder, names file and store must be in place before the server starts, and the working
    // directory must be switched before a test builds its MainWindow, because the tool looks for
    // the names file there.
    DemoServer() {
        dir = wxFileName::CreateTempFileName("vurn-e2e");
        // CreateTempFileName leaves an empty file behind to reserve the name, so it has to go
        // before a directory can take the same name.
        wxRemoveFile(dir);
        wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        wxCopyFile(wxString(VURN_SOURCE_DIR) + "/demo/demo_ObjectNames.txt", dir + "/demo_ObjectNames.txt");
        // The three-point axis of the left panel was calibrated earlier.
        std::ofstream(std::string((dir + "/store.txt").utf8_str()))
            << "0x12305400 0xFFFFFE00 0x000001FF 0x00000000\n";
        before = wxGetCwd();
        wxSetWorkingDirectory(dir);
        vurn::sim::SimOptions options;
        // Port 0 lets the system pick a free port; the tests pass the one actually bound, from
        // port(), to the window.
        options.port = 0;
        options.storePath = std::string((dir + "/store.txt").utf8_str());
        options.info = [](const std::string&) {};
        server = std::make_unique<vurn::sim::SimServerThread>(options);
    }
    ~DemoServer() {
        // Stopped first, so that the server no longer uses store.txt when its folder goes; the
        // working directory is moved out of the folder before the removal for the same reason.
        server->stop();
        wxSetWorkingDirectory(before);
        wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
    }
    wxString dir, before;
    std::unique_ptr<vurn::sim::SimServerThread> server;
};

std::vector<wxString> Rows(wxListCtrl* list) {
    std::vector<wxString> rows;
    for (long row = 0; row < list->GetItemCount(); ++row)
        rows.push_back(list->GetItemText(row, 0) + " | " + list->GetItemText(row, 1));
    return rows;
}

}  // namespace

TEST(EndToEnd, DemoInstallationShowsItsNamedObjectsAndStates) {
    // Declared before the window, so destroyed after it: the server outlives its client.
    DemoServer demo;
    MainWindow w(demo.server->port());
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return w.access.statusText(1) == "VURN V2.05.0017"; }));
    ASSERT_TRUE(WaitFor([&] { return guitest::ListFilled(w.access, 6); }));
    // Wide enough for the longest names, which the first size cuts.
    w.dialog->SetSize(wxSize(700, 300));
    // Only 0x12305400 has a line in store.txt (-512 to 511, center 0 when read as signed), so it
    // is the one calibrated row.
    const std::vector<wxString> expected{
        "Left throttle (0x12305300) | Not yet calibrated",
        "Left rudder trim (0x12305400) | Calibrated",
        "Left fuel gauge (0x12384200) | Not yet calibrated",
        "Center airspeed gauge (0x12481000) | Not yet calibrated",
        "Right elevator trim (0x12505401) | Not yet calibrated",
        "Right oil pressure gauge (0x12584200) | Not yet calibrated",
    };
    // The result is dropped on purpose: on a timeout the comparison below fails and prints both
    // lists.
    WaitFor([&] { return Rows(w.access.listCtrl()) == expected; });
    EXPECT_EQ(Rows(w.access.listCtrl()), expected);
    // The servo ranges arrived with the states.
    EXPECT_EQ(w.access.calObjects().at(0x12384200).outputMin, 1000u);
    EXPECT_EQ(w.access.calObjects().at(0x12384200).outputMax, 2000u);
    EXPECT_EQ(w.access.powerObjects().size(), 3u);
    guitest::SaveScreenshot(w.dialog, "device-list-demo");
}

TEST(EndToEnd, UnpluggedObjectLeavesTheListAndComesBack) {
    DemoServer demo;
    MainWindow w(demo.server->port());
    // Waiting for all six rows first means that a count of five later shows a row removed, not a
    // list still filling.
    ASSERT_TRUE(WaitFor([&] { return guitest::ListFilled(w.access, 6); }));
    ASSERT_TRUE(demo.server->call([](vurn::sim::SimServer& s) { return s.unplug(0x12481000); }));
    ASSERT_TRUE(WaitFor([&] { return w.access.listCtrl()->GetItemCount() == 5; }));
    for (const wxString& row : Rows(w.access.listCtrl())) EXPECT_FALSE(row.Contains("0x12481000")) << row;
    ASSERT_TRUE(demo.server->call([](vurn::sim::SimServer& s) { return s.plug(0x12481000); }));
    ASSERT_TRUE(WaitFor([&] { return w.access.listCtrl()->GetItemCount() == 6; }));
}
