// A real main window on a server's port, for one test.
#pragma once

#include <cstdint>
#include <iterator>

#include "app/VURN_CalDialog.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScriptedServer.h"

namespace guitest {

struct MainWindow {
    explicit MainWindow(unsigned short port)
        : dialog(new CVURN_CalDialog("VURN Calibration Dialog", port)), access(*dialog) {
        dialog->Show();
    }
    ~MainWindow() {
        if (!destroyed) dialog->Destroy();
        guitest::Pump(10);
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Sends a command event to the window as a menu or button would.
    void command(wxEventType type, int id) {
        wxCommandEvent event(type, id);
        event.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(event);
    }

    // The row of `objectId` in the list, or -1 when it has none.
    long RowOf(std::uint32_t objectId) const {
        const auto& table = access.calObjects();
        const auto found = table.find(objectId);
        if (found == table.end()) return -1;
        const long row = std::distance(table.begin(), found);
        return row < access.listCtrl()->GetItemCount() ? row : -1;
    }
    // Selects the row of `objectId` as the user does; false when there is none.
    bool Select(std::uint32_t objectId) {
        const long row = RowOf(objectId);
        if (row < 0) return false;
        access.listCtrl()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        return access.selectedIndex() == row;
    }
    // What the row of `objectId` says of its calibration; "" when there is
    // no such row, as while the list is read again.
    wxString StatusOf(std::uint32_t objectId) const {
        const long row = RowOf(objectId);
        return row < 0 ? wxString() : access.listCtrl()->GetItemText(row, 1);
    }

    CVURN_CalDialog* dialog;
    CVURN_CalDialogTestAccess access;
    bool destroyed = false;
};

}  // namespace guitest
