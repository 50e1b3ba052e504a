// Read access to the main window's state for tests.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "app/VURN_CalDialog.h"

class CVURN_CalDialogTestAccess {
public:
    explicit CVURN_CalDialogTestAccess(CVURN_CalDialog& dialog) : m_dialog(dialog) {}

    const std::map<unsigned long, CVURN_CalObject>& calObjects() const { return m_dialog.m_calObjects; }
    const std::list<unsigned long>& powerObjects() const { return m_dialog.m_powerObjects; }
    long selectedIndex() const { return m_dialog.m_selectedIndex; }
    unsigned long calObjectId() const { return m_dialog.m_calObjectId; }
    CVURN_CalWizard* wizard() const { return m_dialog.m_wizard; }
    ObjectNames* objectNames() const { return m_dialog.m_objectNames; }
    const wxString& namesStem() const { return m_dialog.m_namesStem; }
    wxMenu* fileMenu() const { return m_dialog.m_fileMenu; }
    wxListCtrl* listCtrl() const { return m_dialog.m_listCtrl; }
    wxSocketClient* socket() const { return m_dialog.m_socket; }
    // Bytes queued for the server that the socket has not taken yet.
    std::size_t pendingOutput() const { return m_dialog.m_engine.pendingSize(); }
    // Bytes received from the server and not yet framed into a whole message.
    std::size_t bufferedInput() const { return m_dialog.m_engine.bufferedInput(); }
    wxString statusText(int field) const { return m_dialog.m_statusBar->GetStatusText(field); }

    // Asks the window for `count` outputs of `objectId`, values `first`,
    // first + 1, ..., as the servo gauge wizard does.
    void requestOutputs(std::uint32_t objectId, int first, int count) {
        for (int value = first; value < first + count; ++value) {
            wxCommandEvent output(wxEVT_NULL, 0);
            output.SetInt(value);
            output.SetExtraLong(static_cast<long>(objectId));
            m_dialog.OnVURNOutputEvent(output);
        }
    }
    // Makes the socket's send buffer small, so that writes back up sooner.
    void shrinkSendBuffer(int bytes) { m_dialog.m_socket->SetOption(SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }

private:
    CVURN_CalDialog& m_dialog;
};
