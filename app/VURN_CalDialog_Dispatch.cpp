// Everything the server sends: each input notification's pass, and showing
// what the engine reports.
#include <wx/filefn.h>

#include "app/VURN_CalDialog.h"
#include "app/VURN_StoreNotice.h"
#include "calibration/VURN_CalEvents.h"
#include "calibration/VURN_CalWizard.h"
#include "names/NameText.h"
#include "names/ObjectNames.h"

namespace {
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
    m_socketIO->ReadMessages();
    if (serial == m_connectionSerial) m_engine.finishPass();
}

void CVURN_CalDialog::GetCalState(unsigned long objectId, bool calibrated) {
    m_engine.advanceChain(objectId, calibrated);
    m_socketIO->FlushOutbox(false);
}

void CVURN_CalDialog::ReReadData() {
    m_engine.reRead();
    m_socketIO->FlushOutbox();
}

void CVURN_CalDialog::OnVURNOutputEvent(wxCommandEvent& event) {
    if (!m_socket->IsConnected()) return;
    m_engine.setOutput(static_cast<std::uint32_t>(event.GetExtraLong()),
                       static_cast<std::uint32_t>(event.GetInt()));
    m_socketIO->FlushOutbox();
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

void CVURN_CalDialog::recordNotStored() {
    TellAfterRun(m_closingByUser ? kClosedBeforeSentNotice : kConnectionLostNotice);
}

void CVURN_CalDialog::recordJudged(const vurn::StoreReport& report) {
    const wxString notice = StoreNotice(report, CalledName(report.objectId), m_closingByUser);
    if (notice.empty()) return;
    // The connection closed: told now, before a window that closes goes.
    if (report.verdict == vurn::StoreVerdict::NoAnswer) {
        TellAfterRun(notice);
        return;
    }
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
