/*
 * Checks the record a wizard would store and asks only when a problem is found.
 */
#include "calibration/VURN_RecordQuestion.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>

bool ConfirmRecord(wxDialog* wizard, std::int32_t minimum, std::int32_t center,
                   std::int32_t maximum, vurn::RecordKind kind, const vurn::OutputRange& outputs) {
    // The center goes last here, unlike in the parameters; a swap would still compile.
    const vurn::CalRecord record = vurn::wizardRecord(minimum, maximum, center);
    const vurn::RecordProblem problem = vurn::checkRecord(record, kind, outputs);
    if (problem == vurn::RecordProblem::None) return true;
    wxMessageDialog box(wizard,
                        wxString::FromUTF8(vurn::recordQuestion(problem, record, kind, outputs)),
                        "VURN Calibration", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    const bool yes = box.ShowModal() == wxID_YES;
    // The box runs its own event loop, so the wizard may have ended meanwhile, which voids a Yes.
    return yes && wizard->IsModal();
}
