// The device list: one row per calibration-object table entry, in table order.
#include "app/VURN_CalDialog.h"
#include "names/NameText.h"
#include "names/ObjectId.h"
#include "names/ObjectNames.h"

wxString CVURN_CalDialog::DeviceText(unsigned long objectId) const {
    const wxString display = wxString::Format("0x%08lX", objectId);
    wxString text = display;
    if (m_objectNames)
        text = wxString::FromUTF8(vurn::nameToUtf8(m_objectNames->getObjectName(objectId)));
    return text + _(" (") + display + _(")");
}

void CVURN_CalDialog::SetListCtrlData() {
    // Rows and table entries must correspond one to one: a list sent unasked
    // must not add rows in front of the old ones.
    m_listCtrl->DeleteAllRows();
    m_selectedIndex = -1;
    m_listStale = false;

    long row = 0;
    for (const auto& [objectId, entry] : m_calObjects) {
        const wxString status = entry.calibrated ? "Calibrated" : "Not yet calibrated";
        InsertItem(row, DeviceText(objectId), status);
        ++row;
    }
    // Fitted once for the whole list: fitting after every row costs a pass
    // over all rows each time.
    m_listCtrl->FitColumns();
}

void CVURN_CalDialog::InsertItem(long row, wxString deviceText, wxString statusText) {
    m_listCtrl->InsertRow(row, deviceText, statusText);
}

void CVURN_CalDialog::OnItemSelected(wxListEvent& event) { m_selectedIndex = event.GetIndex(); }

void CVURN_CalDialog::OnItemDeSelected(wxListEvent&) { m_selectedIndex = -1; }

void CVURN_CalDialog::OnItemActivated(wxListEvent&) { Calibrate(); }

void CVURN_CalDialog::OnCalibrate(wxCommandEvent&) { Calibrate(); }
