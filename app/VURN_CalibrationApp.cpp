#include "app/VURN_CalibrationApp.h"

#include "app/VURN_CalDialog.h"

wxIMPLEMENT_APP(CVURN_CalibrationApp);

// The toolkit's own OnInit is not called: the command line is not parsed.
bool CVURN_CalibrationApp::OnInit() {
    CVURN_CalDialog* dialog = new CVURN_CalDialog("VURN Calibration Dialog");
    dialog->Show(true);
    return true;
}
