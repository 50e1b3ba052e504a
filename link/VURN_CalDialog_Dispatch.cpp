// Everything the server sends: the receive loop, and carrying out what each
// message does to the calibration-object table and the state-query chain.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

#include <wx/filefn.h>

#include "app/VURN_CalDialog.h"
#include "app/VURN_CalEvents.h"
#include "calibration/VURN_CalWizard.h"
#include "link/HeldInputValues.h"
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
constexpr int kChainAnswerWaitMs = 2;
}  // namespace

void CVURN_CalDialog::ReadEventData() {
    if (!m_socket->IsConnected()) return;
    ReadMessages();
    FinishPass();
}

void CVURN_CalDialog::ReadMessages() {
    const std::uintptr_t serial = m_connectionSerial;
    const auto start = std::chrono::steady_clock::now();
    // False once a handler has closed the connection.
    const auto handle = [this, serial](const vurn::Message& message) {
        HandleMessage(message);
        return serial == m_connectionSerial;
    };

    std::uint8_t buffer[16384];
    std::size_t total = 0;
    // The toolkit's read also re-arms the input notification; once that is
    // done, reading the descriptor directly spares the re-arming per answer.
    bool armed = false;
    for (;;) {
        while (total < kMaxReadPerNotification) {
            std::size_t count = 0;
            if (!armed) {
                m_socket->Read(buffer, sizeof buffer);
                count = m_socket->LastReadCount();
                armed = true;
            } else {
                const ssize_t got = ::recv(static_cast<int>(m_socket->GetSocket()), buffer,
                                           sizeof buffer, MSG_DONTWAIT);
                count = got > 0 ? static_cast<std::size_t>(got) : 0;
            }
            if (count == 0) break;
            m_framer.addData(buffer, count);
            total += count;
            if (count < sizeof buffer) break;
        }

        vurn::Message message;
        vurn::HeldInputValues held;
        for (;;) {
            const vurn::MessageFramer::Status status = m_framer.next(message);
            if (status == vurn::MessageFramer::Status::NeedMore) break;
            if (status == vurn::MessageFramer::Status::BadLength) {
                // A length below 4 cannot be framed: the stream is lost.
                CloseConnection();
                return;
            }
            if (message.type == vurn::MsgInputValue) {
                if (const auto value = vurn::parseInputValue(message)) {
                    held.hold(value->objectId, message);
                    continue;
                }
            }
            if (!held.empty() && !held.release(handle)) return;
            if (!handle(message)) return;
        }
        if (!held.empty() && !held.release(handle)) return;

        // While the state-query chain runs, the next answer is usually a few
        // microseconds away: waiting for it here, briefly and within one
        // frame's time, saves a pass through the event loop per object.
        const bool chainWaiting = m_calTable.chainRunning() && m_outbox.empty();
        if (!chainWaiting || total >= kMaxReadPerNotification ||
            std::chrono::steady_clock::now() - start > kMaxChainWait)
            break;
        pollfd readable{static_cast<int>(m_socket->GetSocket()), POLLIN, 0};
        if (::poll(&readable, 1, kChainAnswerWaitMs) <= 0) break;
    }
    // Bytes left in the socket are not read on here: the toolkit's read
    // above re-armed the input notification, which comes back for them
    // after the loop has painted and run its timers. (Reading on from a
    // queued call would run inside the same pass over queued events, and a
    // server that never stops sending would hold the window still.)
}

void CVURN_CalDialog::HandleMessage(const vurn::Message& message) {
    const vurn::Reaction reaction = m_calTable.handle(message, m_calObjectId);
    switch (reaction.kind) {
    case vurn::Reaction::Kind::None: break;
    case vurn::Reaction::Kind::InputValue: {
        wxCommandEvent event(wxEVT_SOCKET_INPUT_EVENT, 0);
        event.SetInt(reaction.value);
        AddPendingEvent(event);
        break;
    }
    case vurn::Reaction::Kind::ReRead: ReReadData(); break;
    case vurn::Reaction::Kind::ObjectList:
        // Only a run listens for the loss; outside one, a flood of lists
        // would only fill the event queue.
        if (reaction.deviceLost && m_calObjectId != 0) {
            wxWizardEvent event(wxEVT_DEVICE_LOST_EVENT, wxID_ANY, true, nullptr);
            AddPendingEvent(event);
        }
        GetCalState(0, false);
        break;
    case vurn::Reaction::Kind::ServerVersion:
        m_serverVersion.major = reaction.version.major;
        m_serverVersion.minor = reaction.version.minor;
        m_serverVersion.build = reaction.version.build;
        m_serverVersionText = wxString::FromAscii(vurn::versionText(reaction.version).c_str());
        UpdateStatusBarText();
        break;
    case vurn::Reaction::Kind::NamesStem:
        // Bytes as they came: the stem names a file, it is not shown.
        m_namesStem = wxString::From8BitData(reaction.stem.data(), reaction.stem.size());
        if (m_objectNames && m_namesSerial == m_connectionSerial && m_namesFileStem == reaction.stem)
            m_pendingStem.reset();
        else
            m_pendingStem = reaction.stem;
        break;
    case vurn::Reaction::Kind::CalState: GetCalState(reaction.objectId, reaction.calibrated); break;
    }
}

void CVURN_CalDialog::FinishPass() {
    if (m_pendingStem) {
        delete m_objectNames;
        m_objectNames = nullptr;
        m_objectNames = new ObjectNames(std::string(wxGetCwd().fn_str()), *m_pendingStem, 0);
        m_namesFileStem = *m_pendingStem;
        m_namesSerial = m_connectionSerial;
        m_pendingStem.reset();
    }
    // Row i must show entry i whenever a row can be selected: a server that
    // names an object the shown list lacks gets the list rebuilt.
    if (m_listStale || m_calTable.listOutOfStep(static_cast<std::size_t>(m_listCtrl->GetItemCount())))
        SetListCtrlData();
}

void CVURN_CalDialog::GetCalState(unsigned long objectId, bool calibrated) {
    const vurn::ChainStep step = m_calTable.advance(objectId, calibrated, m_calObjectId);
    switch (step.kind) {
    case vurn::ChainStep::Kind::Idle: break;
    // Filled at the end of the pass, with the names the pass may have brought.
    case vurn::ChainStep::Kind::Finished: m_listStale = true; break;
    case vurn::ChainStep::Kind::Ask:
        if (m_socket->IsConnected()) SendMessage(vurn::CalTableModel::stateQuery(step.objectId));
        break;
    }
}

void CVURN_CalDialog::ReReadData() {
    EmptyTableAndList();
    if (m_socket->IsConnected()) SendMessage(vurn::buildObjectListRequest());
}

void CVURN_CalDialog::EmptyTableAndList() {
    m_calTable.clear();
    m_listStale = false;
    m_listCtrl->DeleteAllRows();
    m_selectedIndex = -1;
}

void CVURN_CalDialog::OnVURNOutputEvent(wxCommandEvent& event) {
    if (m_socket->IsConnected())
        SendMessage(vurn::buildSetOutput(static_cast<std::uint32_t>(event.GetExtraLong()),
                                         static_cast<std::uint32_t>(event.GetInt())));
}

void CVURN_CalDialog::OnDeviceLost(wxWizardEvent&) {
    wxString object = wxString::FromUTF8(vurn::givenName(m_objectNames, m_calObjectId));
    if (object.empty()) object = wxString::Format("Device 0x%08lX", m_calObjectId);
    EndRunFromOutside(object + " is no longer connected. The calibration was not stored.");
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
