// One main window connected to a scripted loopback server, with the table
// read and the wire record cleared: the starting point of a calibration run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/debug.h>

#include "app/VURN_CalDialog.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScriptedServer.h"

namespace caltest {

struct StationSetup {
    std::vector<std::uint32_t> objects;
    // Servo output ranges the server reports, by object.
    std::vector<std::pair<std::uint32_t, guitest::ScriptedServer::Range>> ranges;
    std::string namesStem;
    // Wraps the scripted server's answers (e.g. to add or drop some).
    std::function<guitest::LoopbackPeer::Responder(guitest::LoopbackPeer::Responder)> wrap;
    // The server's receive buffer (LoopbackPeer), 0 for the system's.
    int peerReceiveBuffer = 0;
};

class CalibrationStation {
public:
    // Connects, waits for the device list and clears the wire record; check
    // ready() before going on.
    explicit CalibrationStation(const StationSetup& setup);
    ~CalibrationStation();

    bool ready() const { return m_ready; }

    // Selects the device-list row of `objectId` through the list control.
    bool Select(std::uint32_t objectId);
    // Presses "Calibrate"; returns when the run is over.
    void PressCalibrate();
    // Activates the selected row (double-click or Enter).
    void ActivateSelectedRow();

    // What the tool sent since the record was cleared, up to and including
    // the first MsgObjectListRequest (the run's last message), once it has
    // arrived.
    std::vector<vurn::Message> RunMessages();
    // Waits until the device list shows the table again after a run.
    bool WaitForList();

    guitest::LoopbackPeer peer;
    guitest::ScriptedServer server;
    CVURN_CalDialog* dialog = nullptr;
    CVURN_CalDialogTestAccess* access = nullptr;

private:
    bool m_ready = false;
};

// One line per message ("MsgCalStore len=20 id=... "), for readable failures.
std::vector<std::string> Describe(const std::vector<vurn::Message>& messages);
std::vector<std::string> Describe(const std::vector<vurn::Bytes>& messages);

}  // namespace caltest

namespace caltest {

// Toolkit assertions raised while it lives (they would otherwise show a
// dialog and stall the test).
class AssertRecorder {
public:
    AssertRecorder();
    ~AssertRecorder();
    const std::vector<std::string>& messages() const;

private:
    wxAssertHandler_t m_previous;
};

// Expects the tool to have sent exactly `expected`, byte for byte.
void ExpectWire(const std::vector<vurn::Message>& actual, const std::vector<vurn::Bytes>& expected);

}  // namespace caltest
