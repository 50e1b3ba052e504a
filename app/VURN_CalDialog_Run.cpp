// One calibration of the selected object: tell the server, run the wizard
// that suits the object, store the result if the user finished, tell the
// server that the calibration ends and re-read the table.
#include <iterator>
#include <memory>
#include <optional>

#include <wx/evtloop.h>
#include <wx/msgdlg.h>

#include "app/VURN_CalDialog.h"
#include "calibration/VURN_CalEvents.h"
#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "names/NameText.h"
#include "names/ObjectId.h"
#include "names/ObjectNames.h"

void CVURN_CalDialog::Calibrate() {
    // A run is modal; this only guards against a second start from inside it.
    if (m_wizard) return;
    if (m_selectedIndex < 0 || static_cast<std::size_t>(m_selectedIndex) >= m_calObjects.size())
        return;

    const auto entry = std::next(m_calObjects.begin(), m_selectedIndex);
    const unsigned long objectId = entry->first;
    // Copied: a connect/disconnect notice during the run empties the table.
    const CVURN_CalObject object = entry->second;

    if (!m_socket->IsConnected()) {
        ReReadData();
        return;
    }

    const vurn::ClientEngine::RunKind kind = m_engine.beginRun(objectId);
    // The server may have closed the connection before the toolkit told us:
    // then there is no run to begin, and no wizard is shown.
    m_socketIO->FlushOutbox();
    if (!m_socket->IsConnected()) {
        m_engine.abandonRun();
        return;
    }
    // No wizard fits the object; the engine has ended the run.
    if (kind == vurn::ClientEngine::RunKind::None) return;
    m_inRun = true;

    // The base puts "Calibration of " in front of the title.
    wxString title = DeviceText(objectId);
    if (m_objectNames)
        title = ShownName(objectId);

    CVURN_AnalogInputCalWizard* inputWizard = nullptr;
    if (kind == vurn::ClientEngine::RunKind::AnalogInput) {
        inputWizard = new CVURN_AnalogInputCalWizard(this, ID_WIZARD, objectId, title, ShownStored(object));
        m_wizard = inputWizard;
        Connect(wxID_ANY, wxID_ANY, wxEVT_SOCKET_INPUT_EVENT,
                wxCommandEventHandler(CVURN_AnalogInputCalWizard::OnSocketInputEvent), nullptr,
                inputWizard);
    } else {
        m_wizard = new CVURN_ServoGaugeCalWizard(this, ID_WIZARD, objectId, title, GetEventHandler(),
                                                 object.outputMin, object.outputMax,
                                                 m_powerObjects, m_objectNames, ShownStored(object));
        Connect(wxID_ANY, wxID_ANY, wxEVT_VURN_OUTPUT_EVENT,
                wxCommandEventHandler(CVURN_CalDialog::OnVURNOutputEvent));
    }
    Connect(wxID_ANY, wxID_ANY, wxEVT_DEVICE_LOST_EVENT,
            wxWizardEventHandler(CVURN_CalDialog::OnDeviceLost));

    const bool finished = m_wizard->RunWizard(m_wizard->m_firstPage);

    Disconnect(wxID_ANY, wxID_ANY, wxEVT_DEVICE_LOST_EVENT,
               wxWizardEventHandler(CVURN_CalDialog::OnDeviceLost));

    // The wizard queues its power-off requests while it closes, and the modal
    // loop has not handled them yet: deliver them while the output path is
    // still up, so that no power object stays switched on and they go out
    // before the record. Everything queued after the marker stays for the
    // main loop.
    wxEvtHandler* const handler = GetEventHandler();
    const auto delivered = std::make_shared<bool>(false);
    handler->CallAfter([delivered] { *delivered = true; });
    const wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
    // Inside a yield the queue may hold events that must wait; the main loop
    // delivers them then.
    while (!*delivered && !(loop && loop->IsYielding())) handler->ProcessPendingEvents();

    std::optional<vurn::CalRecord> record;
    if (finished) record = vurn::wizardRecord(m_wizard->m_minValue, m_wizard->m_maxValue, m_wizard->m_centerValue);

    if (inputWizard) {
        Disconnect(wxID_ANY, wxID_ANY, wxEVT_SOCKET_INPUT_EVENT,
                   wxCommandEventHandler(CVURN_AnalogInputCalWizard::OnSocketInputEvent), nullptr,
                   inputWizard);
    } else {
        Disconnect(wxID_ANY, wxID_ANY, wxEVT_VURN_OUTPUT_EVENT,
                   wxCommandEventHandler(CVURN_CalDialog::OnVURNOutputEvent));
    }

    delete m_wizard;
    m_wizard = nullptr;

    // The record if finished, input stop, end, and the table read again.
    // A connection lost meanwhile leaves no place to keep.
    if (m_socket->IsConnected()) m_rowToKeep = objectId;
    m_engine.endRun(record);
    m_socketIO->FlushOutbox();
    ShowRunEndNotice();
}

void CVURN_CalDialog::ShowRunEndNotice() {
    m_inRun = false;
    // One box for whatever ended the run without a stored record.
    const wxString notice = m_runEndNotice;
    m_runEndNotice.clear();
    if (!notice.empty()) wxMessageBox(notice, "VURN Calibration", wxOK | wxICON_ERROR | wxCENTRE, this);
}
