// Everything the server sends: the receive loop that feeds the engine, and
// showing what the engine reports.
#include <chrono>

#include <wx/filefn.h>

#include "app/SocketCalls.h"
#include "app/VURN_CalDialog.h"
#include "calibration/VURN_CalEvents.h"
#include "calibration/VURN_CalWizard.h"
#include "names/NameText.h"
#include "names/ObjectNames.h"

namespace {
// Bytes taken from the socket per input notification, so that a server that
// never stops sending cannot keep the window from repainting: what is left
// makes the socket notify again, and that notification waits its turn in the
// toolkit's loop behind paints, timers and the user's input.
constexpr std::size_t kMaxReadPerNotification = 256 * 1024;
// How long one input notification may wait for answers of the query chain.
constexpr auto kMaxChainWait = std::chrono::milliseconds(16);

// The folder the tool started in, as files/ takes paths: the file system's
// own bytes on POSIX systems, UTF-8 on Windows.
std::string WorkingFolder() {
#ifdef __WXMSW__
    return wxGetCwd().utf8_string();
#else
    return std::string(wxGetCwd().fn_str());
#endif
}
}  // namespace

void CVURN_CalDialog::ReadEventData() {
    if (!m_socket->IsConnected()) return;
    const std::uintptr_t serial = m_connectionSerial;
    ReadMessages();
    if (serial == m_connectionSerial) m_engine.finishPass();
}

void CVURN_CalDialog::ReadMessages() {
    const std::uintptr_t serial = m_connectionSerial;
    const auto start = std::chrono::steady_clock::now();
    const wxSOCKET_T fd = m_socket->GetSocket();

    std::uint8_t buffer[16384];
    std::size_t total = 0;
    // The toolkit's read also re-arms the input notification; once that is
    // done, reading the descriptor directly spares the re-arming per answer.
    bool armed = false;
    // The next read waits for the chain's next answer.
    bool wait = false;
    for (;;) {
        bool answered = true;
        while (total < kMaxReadPerNotification) {
            std::size_t count = 0;
            if (!armed) {
                m_socket->Read(buffer, sizeof buffer);
                count = m_socket->LastReadCount();
                armed = true;
            } else {
                count = vurn::ReceiveNow(fd, buffer, sizeof buffer, wait);
            }
            if (wait && count == 0) answered = false;
            wait = false;
            if (count == 0) break;
            m_engine.feed(buffer, count);
            total += count;
            if (count < sizeof buffer) break;
        }
        if (!answered) break;

        const bool whole = m_engine.handleWaiting();
        // Answers to the chain go out at once, without the check for a
        // closed server: a query nobody answers any more costs nothing, and
        // the loss is reported on its own.
        FlushOutbox(false);
        if (!whole && serial == m_connectionSerial) CloseConnection();
        if (serial != m_connectionSerial) return;

        // While the state-query chain runs, the next answer is usually a few
        // microseconds away: waiting for it here, briefly and within one
        // frame's time, saves a pass through the event loop per object. The
        // socket blocks for the rest of the pass, so that the wait is the
        // read itself.
        if (!m_engine.awaitingAnswer() || total >= kMaxReadPerNotification ||
            std::chrono::steady_clock::now() - start > kMaxChainWait || !SetBlocking(true))
            break;
        wait = true;
    }
    // A socket that cannot be made non-blocking again cannot serve the
    // toolkit's reads.
    if (!SetBlocking(false)) CloseConnection();
    // Bytes left in the socket are not read on here: the toolkit's read
    // above re-armed the input notification, which comes back for them
    // after the loop has painted and run its timers. (Reading on from a
    // queued call would run inside the same pass over queued events, and a
    // server that never stops sending would hold the window still.)
}

void CVURN_CalDialog::GetCalState(unsigned long objectId, bool calibrated) {
    m_engine.advanceChain(objectId, calibrated);
    FlushOutbox(false);
}

void CVURN_CalDialog::ReReadData() {
    m_engine.reRead();
    FlushOutbox();
}

void CVURN_CalDialog::OnVURNOutputEvent(wxCommandEvent& event) {
    if (!m_socket->IsConnected()) return;
    m_engine.setOutput(static_cast<std::uint32_t>(event.GetExtraLong()),
                       static_cast<std::uint32_t>(event.GetInt()));
    FlushOutbox();
}

void CVURN_CalDialog::tableEmptied() {
    m_listCtrl->DeleteAllRows();
    m_selectedIndex = -1;
}

// Filled at the end of the pass, with the names the pass may have brought.
void CVURN_CalDialog::tableReady() { SetListCtrlData(); }

std::size_t CVURN_CalDialog::shownRows() const {
    return static_cast<std::size_t>(m_listCtrl->GetItemCount());
}

void CVURN_CalDialog::serverVersion(const vurn::ServerVersion& version) {
    m_serverVersion = version;
    m_serverVersionText = wxString::FromAscii(vurn::versionText(version).c_str());
    UpdateStatusBarText();
}

// Every stem reads the file afresh: a file edited or made readable since is
// seen whatever its stamps say. A flood of stems costs one read per pass, as
// only a pass's last stem comes here.
void CVURN_CalDialog::namesStem(const std::string& stem, bool) {
    // Bytes as they came: the stem names a file, it is not shown.
    m_namesStem = wxString::From8BitData(stem.data(), stem.size());
    delete m_objectNames;
    m_objectNames = nullptr;
    m_objectNames = new ObjectNames(WorkingFolder(), stem, 0);
}

void CVURN_CalDialog::inputValue(std::int32_t value) {
    wxCommandEvent event(wxEVT_SOCKET_INPUT_EVENT, 0);
    event.SetInt(value);
    AddPendingEvent(event);
}

// Only a run listens for the loss; outside one, a flood of lists would only
// fill the event queue.
void CVURN_CalDialog::objectLost() {
    wxWizardEvent event(wxEVT_DEVICE_LOST_EVENT, wxID_ANY, true, nullptr);
    AddPendingEvent(event);
}

void CVURN_CalDialog::recordNotStored() { TellAfterRun(kConnectionLostNotice); }

void CVURN_CalDialog::recordUnconfirmed(unsigned long objectId) {
    TellAfterRun("The connection to the server was lost. The calibration of " + CalledName(objectId) +
                 " may not be stored.");
}

void CVURN_CalDialog::recordNotTaken(unsigned long objectId) {
    const wxString notice =
        "The server reports " + CalledName(objectId) + " as not calibrated. The calibration was not stored.";
    // Heard in the middle of a pass over the server's messages: a box's own
    // loop must not read the socket before the pass is over.
    CallAfter([this, notice] { TellAfterRun(notice); });
}

void CVURN_CalDialog::TellAfterRun(const wxString& notice) {
    if (m_runEndNotice.empty()) m_runEndNotice = notice;
    // A record that was still on its way when the run ended is told now.
    if (!m_inRun) ShowRunEndNotice();
}

wxString CVURN_CalDialog::CalledName(unsigned long objectId) const {
    const wxString name = wxString::FromUTF8(vurn::shownName(vurn::givenName(m_objectNames, objectId)));
    return name.empty() ? DeviceText(objectId) : name;
}

void CVURN_CalDialog::OnDeviceLost(wxWizardEvent&) {
    EndRunFromOutside(CalledName(m_calObjectId) + " is no longer connected. The calibration was not stored.");
}

void CVURN_CalDialog::EndRunFromOutside(const wxString& why) {
    if (!m_wizard || !m_wizard->IsModal()) return;
    if (m_runEndNotice.empty()) m_runEndNotice = why;
    // Closed the way the close box closes it, so that the wizard's cancel
    // handling runs; its modal run then returns as cancelled and the run
    // deletes it.
    m_wizard->Close();
    if (m_wizard->IsModal()) m_wizard->EndModal(wxID_CANCEL);
}
