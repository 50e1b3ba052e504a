/*
 * Declares the application object whose OnInit opens the main window.
 */
#pragma once

#include <wx/app.h>

class CVURN_CalibrationApp : public wxApp {
public:
    bool OnInit() override;
};

wxDECLARE_APP(CVURN_CalibrationApp);
