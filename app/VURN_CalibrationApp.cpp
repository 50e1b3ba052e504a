#include "app/VURN_CalibrationApp.h"

#include <wx/iconbndl.h>

#include "app/VURN_CalDialog.h"

wxIMPLEMENT_APP(CVURN_CalibrationApp);

// The toolkit's own OnInit is not called: the command line is not parsed.
bool CVURN_CalibrationApp::OnInit() {
    CVURN_CalDialog* dialog = new CVURN_CalDialog("VURN Calibration Dialog");
#ifdef __WXMSW__
    // The dial from the program's resources, every size it holds: the title
    // bar and the task bar each take their own. Elsewhere the desktop entry
    // gives the window its icon.
    dialog->SetIcons(wxIconBundle("aaaa", nullptr));
#endif
    dialog->Show(true);
    return true;
}
