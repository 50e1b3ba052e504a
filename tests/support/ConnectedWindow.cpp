/*
 * Puts a real window in front of a scripted server and decides when the two have settled. The base
 * classes are built in order: the peer has its responder before the main window connects to its
 * port. Waiting runs the event loop and polls the window's table, its list and the peer's record,
 * while user actions are sent as toolkit events through the controls' handlers.
 */
#include "tests/support/ConnectedWindow.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>

#include "names/ObjectId.h"
#include "tests/support/GuiTest.h"

namespace guitest {

std::vector<std::uint32_t> Calibratable(const std::vector<std::uint32_t>& objects) {
    std::vector<std::uint32_t> ids;
    for (const std::uint32_t id : objects)
        if (vurn::isCalibratable(id)) ids.push_back(id);
    // The table is a map ordered by identifier, so sorting gives row order; it also brings
    // duplicates together for unique, and B, A, B becomes A, B.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool ListFilled(const CVURN_CalDialogTestAccess& access, int rows, const testsupport::LoopbackPeer* wire) {
    const auto& table = access.calObjects();
    if (access.listCtrl()->GetItemCount() != rows || table.size() != static_cast<std::size_t>(rows)) return false;
    // An empty table has no last entry to look up, so matching counts are enough.
    if (!wire || table.empty()) return true;
    const vurn::Bytes end = vurn::buildCalEnd(table.rbegin()->first);
    const vurn::Bytes got = wire->received();
    // The size test comes first because the subtraction would otherwise reach before the start of
    // the record.
    return got.size() >= end.size() && std::equal(end.begin(), end.end(), got.end() - end.size());
}

CVURN_CalDialog* OpenWithTheRowSelected(std::uint16_t port) {
    auto* dialog = new CVURN_CalDialog("VURN Calibration Dialog", port);
    CVURN_CalDialogTestAccess access(*dialog);
    dialog->Show();
    if (!WaitFor([&] { return access.listCtrl()->GetItemCount() == 1; }, 10000)) {
        std::fprintf(stderr, "the device list was not filled\n");
        // Destroy() lets the toolkit delete the window once its pending events are handled.
        dialog->Destroy();
        return nullptr;
    }
    access.listCtrl()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    return dialog;
}

namespace {

// The list can be complete before the last servo's range answer, which
// follows its state answer, has been read: a run needs the range.
bool RangesRecorded(const ServerSetup& setup, const CVURN_CalDialogTestAccess& access) {
    for (const auto& [id, range] : setup.ranges) {
        const auto entry = access.calObjects().find(id);
        // A range may be set for an object that has no row; waiting for it would run into the
        // timeout.
        if (entry == access.calObjects().end()) continue;
        if (entry->second.outputMin != range.outputMin || entry->second.outputMax != range.outputMax)
            return false;
    }
    return true;
}

}  // namespace

ScriptedLoopback::ScriptedLoopback(const ServerSetup& setup)
    : peer(setup.peerReceiveBuffer), server(setup.objects, setup.namesStem) {
    // The server's data is complete before the responder is installed, so no answer goes out
    // without it.
    for (const auto& [id, range] : setup.ranges) server.setRange(id, range);
    for (const auto& [id, calibration] : setup.calibrations) server.setCalibration(id, calibration);
    testsupport::LoopbackPeer::Responder responder = server.responder();
    if (setup.wrap) responder = setup.wrap(responder);
    peer.setResponder(responder);
}

ConnectedWindow::ConnectedWindow(const ServerSetup& setup, int rows)
    : ScriptedLoopback(setup), MainWindow(peer.port()), m_rows(rows) {
    m_ready = WaitFor([&] { return ListFilled(access, ExpectedRows(), &peer) && RangesRecorded(setup, access); });
    EXPECT_TRUE(m_ready) << "the list did not come";
    // Gives late messages time to arrive, so that they are cleared here and do not turn up in the
    // test's record.
    Pump(20);
    peer.clearReceived();
}

int ConnectedWindow::ExpectedRows() const {
    // Counted on each call from the objects the server holds at that moment, unless the test gave
    // a fixed number.
    return m_rows != kServedRows ? m_rows : static_cast<int>(Calibratable(server.objects()).size());
}

bool ConnectedWindow::WaitForList(int timeoutMs) {
    return WaitFor([&] { return ListFilled(access, ExpectedRows(), &peer); }, timeoutMs);
}

void ConnectedWindow::SelectRow(long row) {
    list()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// ProcessEvent runs the handler before it returns. The event starts at the button and, as a
// command event, can travel up to the dialog.
void ConnectedWindow::PressCalibrate() {
    wxWindow* button = dialog->FindWindow(ID_CALIBRATE);
    wxCommandEvent event(wxEVT_BUTTON, ID_CALIBRATE);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void ConnectedWindow::ActivateSelectedRow() {
    wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, ID_LIST);
    event.SetEventObject(list());
    // The row comes from the window's own selection, so one must be selected first.
    event.m_itemIndex = access.selectedIndex();
    list()->GetEventHandler()->ProcessEvent(event);
}

std::vector<vurn::Message> ConnectedWindow::RunMessages() {
    // If the request does not come in time, the loop below finds no end and returns everything
    // recorded.
    WaitFor([&] { return !peer.messagesOfType(vurn::MsgObjectListRequest).empty(); });
    std::vector<vurn::Message> run;
    for (const vurn::Message& m : peer.messages()) {
        run.push_back(m);
        if (m.type == vurn::MsgObjectListRequest) break;
    }
    return run;
}

}  // namespace guitest
