// Placeholder until the wizards are written.
#pragma once

#include <wx/wizard.h>

class CVURN_CalWizard : public wxWizard {};
