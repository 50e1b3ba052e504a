// Base of the calibration wizards: the object under calibration, the value
// the user is working with and the three results that the calibration run
// sends to the server when the user finishes.
#pragma once

#include <cstdint>

#include <wx/intl.h>
#include <wx/wizard.h>

#include "link/CalRecord.h"

class CVURN_CalWizard : public wxWizard {
public:
    CVURN_CalWizard(wxWindow* parent, int id, unsigned long objectId, wxString title)
        : m_wizardId(id), m_objectId(objectId) {
        Create(parent, id, _("Calibration of ") + title, wxBitmapBundle(), wxDefaultPosition,
               wxDEFAULT_DIALOG_STYLE);
    }
    virtual ~CVURN_CalWizard() {}

    // The id the toolkit puts into this wizard's own events.
    int m_wizardId;
    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 0;
    // -1: no center (kNoCenter on the wire).
    std::int32_t m_centerValue = vurn::signedWord(vurn::kNoCenter);
    // Set by the derived wizard; owned by the wizard window, not by this part.
    wxWizardPage* m_firstPage = nullptr;
    // What the user sees and adjusts; results are copies of it.
    std::int32_t m_currentValue = 0;
    unsigned long m_objectId;
};
