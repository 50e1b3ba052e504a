// The connection to the server: connect, close and socket notifications.
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "app/VURN_CalDialog.h"

void CVURN_CalDialog::OnOpenConnection(wxCommandEvent&) {
    if (m_socketIO->Connecting()) return;
    const wxString host = wxGetTextFromUser(_("Enter the address of the computer running the VURN:"),
                                            _("Connect ..."), wxGetTranslation(wxString::FromAscii(vurn::kDefaultHost)), nullptr,
                                            wxDefaultCoord, wxDefaultCoord, true);
    if (host.empty()) return;
    if (OpenConnection(host)) {
        wxMessageBox("Couldn't connect to the specified host.", "Alert!", wxOK | wxCENTRE);
    }
}

void CVURN_CalDialog::OnCloseConnection(wxCommandEvent&) {
    m_closingByUser = true;
    CloseConnection();
    m_closingByUser = false;
}

bool CVURN_CalDialog::OpenConnection(wxString host) {
    if (m_socketIO->Connecting()) return true;
    if (m_socket->IsConnected()) CloseConnection();

    // Resolving the name and waiting for the server can take seconds: say so.
    wxBusyCursor busy;
    m_connectionText = "Connecting to " + host + "...";
    UpdateStatusBarText();
    m_statusBar->Update();

    wxIPV4address address;
    // An unresolved name would leave the address at 0.0.0.0, which reaches a
    // server on this machine: fail instead.
    const bool resolved = address.Hostname(host);
    bool connected = false;
    if (resolved) {
        address.Service(m_port);
        m_socket->SetFlags(wxSOCKET_NONE);
        m_socket->Notify(false);
        m_socket->Connect(address, false);
        connected = m_socketIO->WaitForConnect();
    }
    if (!connected) {
        CloseConnection();
        UpdateStatusBarText();
        return true;
    }

    ++m_connectionSerial;
    m_socket->SetClientData(reinterpret_cast<void*>(m_connectionSerial));
    m_socket->SetEventHandler(*this, ID_SOCKET);
    m_socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    m_socket->SetFlags(wxSOCKET_NOWAIT);
    m_socket->Notify(true);
    m_socketIO->Opened();

    // The connected state is set before the first write: a write that finds
    // the connection gone closes it, and the closed state must win.
    wxIPV4address peer;
    if (m_socket->GetPeer(peer))
        m_connectionText = "Connected to: " + peer.IPAddress();
    else
        m_connectionText = "Connected to: " + address.IPAddress();
    m_fileMenu->Enable(ID_DISCONNECT, true);
    m_fileMenu->Enable(ID_CONNECT, false);

    // Asks for the version, the names stem and the object list.
    m_engine.open();
    RegisterForConnectDisconnect();
    UpdateStatusBarText();
    // A write above may have found the connection gone already.
    return !m_socket->IsConnected();
}

void CVURN_CalDialog::CloseConnection() {
    m_socket->Notify(false);
    m_socket->Close();
    m_socketIO->Closed();
    // Notifications queued by the closed connection are ignored from now on.
    ++m_connectionSerial;

    m_connectionText = "Not Connected";
    m_serverVersionText.clear();
    m_fileMenu->Enable(ID_DISCONNECT, false);
    m_fileMenu->Enable(ID_CONNECT, true);
    UpdateStatusBarText();
    // Empties the table and the list.
    m_rowToKeep = 0;
    m_engine.close();
    // Nothing the wizard does can reach the server any more.
    EndRunFromOutside(kConnectionLostNotice);
}

void CVURN_CalDialog::OnSocketEvent(wxSocketEvent& event) {
    if (reinterpret_cast<std::uintptr_t>(event.GetClientData()) != m_connectionSerial) return;
    switch (event.GetSocketEvent()) {
    case wxSOCKET_INPUT: ReadEventData(); break;
    case wxSOCKET_OUTPUT: m_socketIO->FlushOutbox(); break;
    case wxSOCKET_LOST: CloseConnection(); break;
    default: break;
    }
}

void CVURN_CalDialog::RegisterForConnectDisconnect() {
    if (!m_socket->IsConnected()) return;
    m_engine.registerConnectDisconnect();
    m_socketIO->FlushOutbox();
}
