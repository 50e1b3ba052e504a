// A real main window on a server's port, for one test.
#pragma once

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

    CVURN_CalDialog* dialog;
    CVURN_CalDialogTestAccess access;
    bool destroyed = false;
};

}  // namespace guitest
