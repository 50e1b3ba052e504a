#include "app/VURN_CalibrationApp.h"

#include <wx/iconbndl.h>
#include <wx/modalhook.h>

#include "app/VURN_CalDialog.h"

wxIMPLEMENT_APP(CVURN_CalibrationApp);

#ifdef __WXMSW__
namespace {
// Every dialog the tool opens (the wizards, the prompts) shows the dial in
// its title bar, as the main window does; Windows would show a blank one.
class DialIcons : public wxModalDialogHook {
public:
    explicit DialIcons(const wxIconBundle& icons) : m_icons(icons) {}

protected:
    int Enter(wxDialog* dialog) override {
        dialog->SetIcons(m_icons);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    wxIconBundle m_icons;
};
}  // namespace
#endif

// The toolkit's own OnInit is not called: the command line is not parsed.
bool CVURN_CalibrationApp::OnInit() {
    CVURN_CalDialog* dialog = new CVURN_CalDialog("VURN Calibration Dialog");
#ifdef __WXMSW__
    // The dial from the program's resources, every size it holds: the title
    // bar and the task bar each take their own. Elsewhere the desktop entry
    // gives the window its icon.
    const wxIconBundle icons("aaaa", nullptr);
    dialog->SetIcons(icons);
    static DialIcons dialogIcons(icons);
    dialogIcons.Register();
#endif
    dialog->Show(true);
    return true;
}
