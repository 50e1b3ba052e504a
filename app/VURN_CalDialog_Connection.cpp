// The connection to the server: connect, close, socket notifications and the
// outgoing byte stream.
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "app/SocketCalls.h"
#include "app/VURN_CalDialog.h"

namespace {
// The toolkit would wait ten minutes for an address that does not answer.
constexpr long kConnectTimeoutMs = 10000;
// The longest a read waits while the socket blocks (see ReadMessages).
constexpr long kBlockingReadWaitUs = 2000;
}  // namespace

void CVURN_CalDialog::OnOpenConnection(wxCommandEvent&) {
    if (m_connecting) return;
    const wxString host = wxGetTextFromUser(_("Enter the address of the computer running the VURN:"),
                                            _("Connect ..."), wxGetTranslation(wxString::FromAscii(vurn::kDefaultHost)), nullptr,
                                            wxDefaultCoord, wxDefaultCoord, true);
    if (host.empty()) return;
    if (OpenConnection(host)) {
        wxMessageBox("Couldn't connect to the specified host.", "Alert!", wxOK | wxCENTRE);
    }
}

void CVURN_CalDialog::OnCloseConnection(wxCommandEvent&) { CloseConnection(); }

bool CVURN_CalDialog::OpenConnection(wxString host) {
    if (m_connecting) return true;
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
        connected = WaitForConnect();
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
    vurn::SetNoDelay(*m_socket);
    m_blocking = false;
    vurn::SetReceiveWait(*m_socket, kBlockingReadWaitUs);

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

bool CVURN_CalDialog::WaitForConnect() {
    m_connecting = true;
    // No user input while waiting (a second connect, a quit); paints go on.
    wxWindowDisabler disabler;
    wxStopWatch watch;
    bool finished = false;
    while (!(finished = m_socket->WaitOnConnect(0, 0)) && watch.Time() < kConnectTimeoutMs) {
        wxMilliSleep(5);
        if (wxTheApp) wxTheApp->Yield(true);
    }
    m_connecting = false;
    return finished && m_socket->IsConnected();
}

void CVURN_CalDialog::CloseConnection() {
    m_socket->Notify(false);
    m_socket->Close();
    m_blocking = false;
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
    case wxSOCKET_OUTPUT: FlushOutbox(); break;
    case wxSOCKET_LOST: CloseConnection(); break;
    default: break;
    }
}

void CVURN_CalDialog::RegisterForConnectDisconnect() {
    if (!m_socket->IsConnected()) return;
    m_engine.registerConnectDisconnect();
    FlushOutbox();
}

void CVURN_CalDialog::FlushOutbox(bool checkPeer) {
    if (m_engine.broken()) {
        CloseConnection();
        return;
    }
    if (!m_socket->IsConnected() || m_engine.pendingSize() == 0) return;
    const wxSOCKET_T fd = m_socket->GetSocket();
    // The server may have closed before the toolkit reports the loss (its
    // report waits for the event loop); whatever is written until then only
    // seems to go out.
    if (checkPeer && vurn::ServerHasClosed(fd)) {
        CloseConnection();
        return;
    }
    while (m_engine.pendingSize() > 0) {
        // Written to the descriptor directly: the toolkit's write would also
        // arm a notification for every message.
        const vurn::SendResult sent = vurn::SendNow(fd, m_engine.pendingData(), m_engine.pendingSize());
        if (sent.sent > 0) {
            m_engine.sent(sent.sent);
            continue;
        }
        if (sent.full && SetBlocking(false)) {
            // The socket is full. The toolkit's write, finding it full too,
            // arms the notification that says when it can take more.
            m_socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG | wxSOCKET_OUTPUT_FLAG);
            m_socket->Write(m_engine.pendingData(), m_engine.pendingSize());
            m_engine.sent(m_socket->LastWriteCount());
            if (m_engine.pendingSize() > 0) return;
            continue;
        }
        CloseConnection();
        return;
    }
    m_socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
}

bool CVURN_CalDialog::SetBlocking(bool block) {
    if (block == m_blocking) return true;
    if (!vurn::SetSocketBlocking(m_socket->GetSocket(), block)) return false;
    m_blocking = block;
    return true;
}
