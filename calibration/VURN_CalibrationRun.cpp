// One calibration of the selected object: tell the server, run the wizard
// that suits the object, store the result if the user finished, tell the
// server that the calibration ends and re-read the table.
#include <iterator>
#include <memory>

#include <wx/evtloop.h>
#include <wx/msgdlg.h>

#include "app/VURN_CalDialog.h"
#include "app/VURN_CalEvents.h"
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
    m_calObjectId = objectId;

    if (!m_socket->IsConnected()) {
        m_calObjectId = 0;
        ReReadData();
        return;
    }

    // The server may have closed the connection before the toolkit told us:
    // then there is no run to begin, and no wizard is shown.
    if (!SendMessage(vurn::buildCalBegin(objectId))) {
        m_calObjectId = 0;
        return;
    }

    const vurn::ObjectKind kind = vurn::objectKind(objectId);
    if (kind != vurn::ObjectKind::AnalogInput && kind != vurn::ObjectKind::ServoGauge) {
        // Only an identifier outside the object list gets here; there is no
        // wizard for it, so the run ends as if cancelled.
        SendMessage(vurn::buildCalEnd(objectId));
        m_calObjectId = 0;
        ReReadData();
        return;
    }

    // The base puts "Calibration of " in front of the title.
    wxString title = wxString::Format("Device 0x%08lX", objectId);
    if (m_objectNames)
        title = wxString::FromUTF8(vurn::nameToUtf8(m_objectNames->getObjectName(objectId)));

    CVURN_AnalogInputCalWizard* inputWizard = nullptr;
    if (kind == vurn::ObjectKind::AnalogInput) {
        if (!SendMessage(vurn::buildInputStart(objectId))) {
            m_calObjectId = 0;
            return;
        }
        inputWizard = new CVURN_AnalogInputCalWizard(this, ID_WIZARD, objectId, title);
        m_wizard = inputWizard;
        Connect(wxID_ANY, wxID_ANY, wxEVT_SOCKET_INPUT_EVENT,
                wxCommandEventHandler(CVURN_AnalogInputCalWizard::OnSocketInputEvent), nullptr,
                inputWizard);
    } else {
        m_wizard = new CVURN_ServoGaugeCalWizard(this, ID_WIZARD, objectId, title, GetEventHandler(),
                                                 object.outputMin, object.outputMax,
                                                 m_powerObjects, m_objectNames);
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
    // still up, so that no power object stays switched on. Everything queued
    // after the marker stays for the main loop.
    wxEvtHandler* const handler = GetEventHandler();
    const auto delivered = std::make_shared<bool>(false);
    handler->CallAfter([delivered] { *delivered = true; });
    const wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
    // Inside a yield the queue may hold events that must wait; the main loop
    // delivers them then.
    while (!*delivered && !(loop && loop->IsYielding())) handler->ProcessPendingEvents();

    if (finished) {
        const bool stored = SendMessage(vurn::buildCalStore(
            objectId, static_cast<std::uint32_t>(m_wizard->m_minValue),
            static_cast<std::uint32_t>(m_wizard->m_maxValue),
            static_cast<std::uint32_t>(m_wizard->m_centerValue)));
        if (!stored && m_runEndNotice.empty()) m_runEndNotice = kConnectionLostNotice;
    }

    if (inputWizard) {
        SendMessage(vurn::buildInputStop(objectId));
        Disconnect(wxID_ANY, wxID_ANY, wxEVT_SOCKET_INPUT_EVENT,
                   wxCommandEventHandler(CVURN_AnalogInputCalWizard::OnSocketInputEvent), nullptr,
                   inputWizard);
    } else {
        Disconnect(wxID_ANY, wxID_ANY, wxEVT_VURN_OUTPUT_EVENT,
                   wxCommandEventHandler(CVURN_CalDialog::OnVURNOutputEvent));
    }

    delete m_wizard;
    m_wizard = nullptr;

    SendMessage(vurn::buildCalEnd(objectId));
    m_calObjectId = 0;
    ReReadData();

    // One box for whatever ended the run without a stored record.
    const wxString notice = m_runEndNotice;
    m_runEndNotice.clear();
    if (!notice.empty()) wxMessageBox(notice, "VURN Calibration", wxOK | wxICON_ERROR | wxCENTRE, this);
}
