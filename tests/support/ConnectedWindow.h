// A main window connected to a scripted loopback server, with its device list
// filled and the wire record cleared: the starting point of most tests that
// drive the window, calibration runs included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MainWindow.h"
#include "tests/support/ScriptedServer.h"

namespace guitest {

// What the scripted server serves.
struct ServerSetup {
    std::vector<std::uint32_t> objects;
    // Servo output ranges the server reports, by object.
    std::vector<std::pair<std::uint32_t, testsupport::ScriptedServer::Range>> ranges;
    std::string namesStem;
    // Wraps the scripted server's answers (e.g. to add or drop some).
    std::function<testsupport::LoopbackPeer::Responder(testsupport::LoopbackPeer::Responder)> wrap;
    // The server's receive buffer (LoopbackPeer), 0 for the system's.
    int peerReceiveBuffer = 0;
    // Calibrations the server holds from the start, by object.
    std::vector<std::pair<std::uint32_t, testsupport::ScriptedServer::Calibration>> calibrations = {};
};

// The calibratable objects of `objects`, once each, in the list's order.
std::vector<std::uint32_t> Calibratable(const std::vector<std::uint32_t>& objects);

// The device list is filled: it shows every entry of the table, `rows` of
// them, and, where `wire` records what the tool sends, the state queries that
// read them are over (the last thing sent ends the last entry's group). The
// rows can show before the peer has recorded that group's last message.
bool ListFilled(const CVURN_CalDialogTestAccess& access, int rows, const testsupport::LoopbackPeer* wire = nullptr);

// A main window shown on `port`, once its list shows one row, with that row
// selected: where a benchmark's calibration run starts. Null, with the
// window destroyed and the reason on standard error, when the list does not
// come.
CVURN_CalDialog* OpenWithTheRowSelected(std::uint16_t port);

// The scripted server, made before the window that connects to it.
struct ScriptedLoopback {
    explicit ScriptedLoopback(const ServerSetup& setup);
    testsupport::LoopbackPeer peer;
    testsupport::ScriptedServer server;
};

class ConnectedWindow : public ScriptedLoopback, public MainWindow {
public:
    // One row per calibratable object the server lists.
    static constexpr int kServedRows = -1;

    // Connects, waits until the list is filled with `rows` rows and the servo
    // ranges of `setup` are known, then clears the wire record. A list that
    // does not come fails the test; check ready() before going on.
    explicit ConnectedWindow(const ServerSetup& setup, int rows = kServedRows);

    bool ready() const { return m_ready; }
    // Waits until the list is filled again (after a re-read).
    bool WaitForList(int timeoutMs = 5000);

    wxListCtrl* list() const { return access.listCtrl(); }
    // Selects a row of the list as the user does.
    void SelectRow(long row);
    // Presses "Calibrate"; returns when the run is over.
    void PressCalibrate();
    // Activates the selected row (double-click or Enter).
    void ActivateSelectedRow();

    // What the tool sent since the record was cleared, up to and including
    // the first MsgObjectListRequest (a run's last message), once it has
    // arrived.
    std::vector<vurn::Message> RunMessages();

private:
    int ExpectedRows() const;

    int m_rows;
    bool m_ready = false;
};

}  // namespace guitest
