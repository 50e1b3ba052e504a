// The device list: one row per calibration-object table entry, in table order.
#include <iterator>
#include <vector>

#include "app/VURN_CalDialog.h"
#include "link/CalRecordCheck.h"
#include "names/NameText.h"
#include "names/ObjectId.h"
#include "names/ObjectNames.h"

wxString CVURN_CalDialog::DeviceText(unsigned long objectId, const wxString& open,
                                     const wxString& close) const {
    const wxString display = wxString::FromAscii(vurn::displayForm(static_cast<vurn::ObjectId>(objectId)).c_str());
    wxString text = m_objectNames ? ShownName(objectId) : display;
    // Made in place: a list fill makes one per row.
    text.reserve(text.length() + open.length() + display.length() + close.length());
    text.append(open).append(display).append(close);
    return text;
}

wxString CVURN_CalDialog::ShownName(unsigned long objectId) const {
    const std::string name = vurn::shownName(m_objectNames->getObjectName(objectId));
    // A name that begins with a control character shows as having none.
    return wxString::FromUTF8(name.empty() ? vurn::unnamedForm(static_cast<vurn::ObjectId>(objectId)) : name);
}

wxString CVURN_CalDialog::DeviceText(unsigned long objectId) {
    return "Device " + wxString::FromAscii(vurn::displayForm(static_cast<vurn::ObjectId>(objectId)).c_str());
}

namespace {
// What the record check says of a stored record, as `vurn-cal check` says
// it; empty when it says nothing or nothing is shown as stored.
wxString StoredRecordTip(unsigned long objectId, const CVURN_CalObject& entry,
                         const std::optional<vurn::CalRecord>& stored) {
    if (!stored) return wxString();
    return wxString::FromUTF8(vurn::storedRecordReason(
        *stored, vurn::recordKind(static_cast<vurn::ObjectId>(objectId)), vurn::outputRange(entry)));
}
}  // namespace

std::optional<vurn::CalRecord> CVURN_CalDialog::ShownStored(const CVURN_CalObject& entry) const {
    // The first value of a state answer is the minimum only where this
    // server has shown so; elsewhere no stored record is shown.
    if (m_engine.minimumReport() == vurn::MinimumReport::NotReported) return std::nullopt;
    return entry.stored;
}

void CVURN_CalDialog::SetListCtrlData() {
    // Rows and table entries must correspond one to one: a list sent unasked
    // must not add rows in front of the old ones.
    m_listCtrl->DeleteAllRows();
    m_selectedIndex = -1;

    // The rows are made first and handed to the list at once: the table can
    // hold thousands of entries, and each row inserted on its own changes
    // the list's row count once more. Texts that every row shares are made
    // once.
    const wxString open = _(" ("), close = _(")");
    const wxString calibrated = "Calibrated", notCalibrated = "Not yet calibrated";
    std::vector<CVURN_DeviceListCtrl::Row> rows;
    rows.reserve(m_calObjects.size());
    for (const auto& [objectId, entry] : m_calObjects)
        rows.push_back({DeviceText(objectId, open, close), entry.calibrated ? calibrated : notCalibrated});
    m_listCtrl->SetRows(std::move(rows));
    // Read when the pointer comes: a servo's range can arrive after its row.
    m_listCtrl->SetTipSource([this, shown = m_calObjects.size()](long row) {
        if (m_calObjects.size() != shown) return wxString();
        const auto entry = std::next(m_calObjects.begin(), row);
        return StoredRecordTip(entry->first, entry->second, ShownStored(entry->second));
    });
    // Fitted once for the whole list: fitting after every row costs a pass
    // over all rows each time.
    m_listCtrl->FitColumns();
    // After a run no row is selected, so that Calibrate at once does
    // nothing; the run's row keeps the focus, so that Down selects the next
    // one and Enter calibrates it. Otherwise Down picks the first row.
    const auto kept = m_calObjects.find(m_rowToKeep);
    m_rowToKeep = 0;
    if (kept != m_calObjects.end())
        m_listCtrl->KeepPlaceAt(static_cast<long>(std::distance(m_calObjects.begin(), kept)));
    if (!m_calObjects.empty()) m_listCtrl->SetFocus();
}

void CVURN_CalDialog::InsertItem(long row, wxString deviceText, wxString statusText) {
    m_listCtrl->InsertRow(row, deviceText, statusText);
    m_listCtrl->FitColumns();
}

void CVURN_CalDialog::OnItemSelected(wxListEvent& event) { m_selectedIndex = event.GetIndex(); }

void CVURN_CalDialog::OnItemDeSelected(wxListEvent&) { m_selectedIndex = -1; }

void CVURN_CalDialog::OnItemActivated(wxListEvent&) { Calibrate(); }

void CVURN_CalDialog::OnCalibrate(wxCommandEvent&) { Calibrate(); }

void CVURN_CalDialog::OnReadAgain(wxCommandEvent&) {
    // A run's wizard is modal: F5 does not get here during one.
    if (!m_socket->IsConnected()) return;
    const long focused = m_listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (focused >= 0 && static_cast<std::size_t>(focused) < m_calObjects.size())
        m_rowToKeep = std::next(m_calObjects.begin(), focused)->first;
    ReReadData();
}
