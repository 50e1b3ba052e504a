#include "app/VURN_CalDialog.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#ifdef __WXMSW__
#include <wx/filename.h>
#include <wx/stdpaths.h>
#endif

#include "Version.h"
#include "calibration/VURN_CalEvents.h"
#include "names/ObjectNames.h"

namespace {
// Sizes in pixels at 96 DPI, scaled with the screen's (FromDIP).
// Status field 1, the server's version.
constexpr int kVersionFieldWidth = 150;
// Room around a list row's text, and around a cell's text.
constexpr int kListRowPadding = 8;
constexpr int kListColumnPadding = 24;
// The header counts as one row; the toolkit counts a window manager's frame
// into the minimum, which takes about one more.
constexpr int kListMinRows = 6;

#ifdef __WXMSW__
// Windows' own status bar holds the texts it shows: each is handed to it.
using CVURN_StatusBar = wxStatusBar;
#else
// The toolkit's status bar paints a changed field at once, synchronously,
// every time a text is set. The tool sets its texts on every connect, loss
// and server version, and nothing it does blocks the loop for long: the
// field is repainted with the next paint instead (several changes in one
// pass of the loop cost one paint).
class CVURN_StatusBar : public wxStatusBar {
public:
    CVURN_StatusBar(wxWindow* parent, wxWindowID id, long style) : wxStatusBar(parent, id, style) {}

protected:
    void DoUpdateStatusText(int number) override {
        wxRect rect;
        if (GetFieldRect(number, rect)) Refresh(true, &rect);
    }
};
#endif
}  // namespace

CVURN_CalDialog::CVURN_CalDialog(const wxString& title, unsigned short port)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, FromDIP(wxSize(400, 300), nullptr),
              wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxRESIZE_BORDER),
      m_port(port) {
#ifdef __WXGTK__
    // Under a window manager the toolkit would hold the first show back
    // until the manager reports its frame, and then lay the window out once
    // at 2 x 1 pixels, squeezing the menu bar below its own width (GTK
    // complains on the terminal). Shown at once, it is laid out at its real
    // size only.
    m_deferShow = false;
#endif
    wxEVT_VURN_OUTPUT_EVENT = wxNewEventType();

    m_fileMenu = new wxMenu;
    m_fileMenu->Append(ID_CONNECT, _("&Connect to VURN"), _("Connect to VURN"));
    m_fileMenu->Append(ID_DISCONNECT, _("&Disconnect from VURN"), _("Disconnect from VURN"));
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(wxID_EXIT, _("E&xit\tAlt-X"), _("Quit"));
    wxMenu* helpMenu = new wxMenu;
    helpMenu->Append(ID_ABOUT, _("&About VURN Calibration..."),
                     _("Information about VURN Calibration"));

    m_menuBar = new wxMenuBar;
    m_menuBar->Append(m_fileMenu, _("&File"));
    m_menuBar->Append(helpMenu, _("&Help"));
    SetMenuBar(m_menuBar);
    m_fileMenu->Enable(ID_DISCONNECT, false);

    Connect(wxID_EXIT, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(CVURN_CalDialog::OnQuit));
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(CVURN_CalDialog::OnClose));
    Connect(ID_CONNECT, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(CVURN_CalDialog::OnOpenConnection));
    Connect(ID_DISCONNECT, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(CVURN_CalDialog::OnCloseConnection));
    Connect(ID_ABOUT, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(CVURN_CalDialog::OnAbout));
    Connect(wxID_ANY, wxEVT_MENU_CLOSE, wxMenuEventHandler(CVURN_CalDialog::OnUpdateStatusBarText),
            nullptr, this);

    m_statusBar = new CVURN_StatusBar(this, wxID_ANY, wxST_SIZEGRIP);
    const int widths[] = {-1, FromDIP(kVersionFieldWidth)};
    m_statusBar->SetFieldsCount(2, widths);
    m_connectionText = "Not Connected";
    SetStatusBar(m_statusBar);
    UpdateStatusBarText();

    wxPanel* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER);
    m_listCtrl = new CVURN_DeviceListCtrl(panel, ID_LIST);

    Connect(ID_LIST, wxEVT_COMMAND_LIST_ITEM_SELECTED,
            wxListEventHandler(CVURN_CalDialog::OnItemSelected));
    Connect(ID_LIST, wxEVT_COMMAND_LIST_ITEM_DESELECTED,
            wxListEventHandler(CVURN_CalDialog::OnItemDeSelected));
    Connect(ID_LIST, wxEVT_COMMAND_LIST_ITEM_ACTIVATED,
            wxListEventHandler(CVURN_CalDialog::OnItemActivated));

    wxButton* calibrateButton = new wxButton(panel, ID_CALIBRATE, "Calibrate");
    wxButton* closeButton = new wxButton(panel, wxID_EXIT, "Close");

    Connect(ID_CALIBRATE, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(CVURN_CalDialog::OnCalibrate));
    Connect(wxID_EXIT, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(CVURN_CalDialog::OnQuit));
    // What other tools store while the window is open shows after F5.
    wxAcceleratorEntry readAgain(wxACCEL_NORMAL, WXK_F5, ID_READ_AGAIN);
    SetAcceleratorTable(wxAcceleratorTable(1, &readAgain));
    Connect(ID_READ_AGAIN, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(CVURN_CalDialog::OnReadAgain));

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(calibrateButton, 0);
    buttons->Add(closeButton, 0);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_listCtrl, 1, wxEXPAND | wxALL, FromDIP(10));
    top->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, FromDIP(10));
    panel->SetSizer(top);

    // The window opens larger; made small, it keeps the column titles and a
    // few rows of the list, both buttons and the connection text readable.
    const int rowHeight = m_listCtrl->GetCharHeight() + FromDIP(kListRowPadding);
    const int columnWidth = m_listCtrl->GetTextExtent("Not yet calibrated").x + FromDIP(kListColumnPadding);
    m_listCtrl->SetMinSize(wxSize(2 * columnWidth, kListMinRows * rowHeight));
    wxSize minClient = top->GetMinSize();
    minClient.x = std::max(minClient.x, FromDIP(kVersionFieldWidth) +
                                            GetTextExtent("Connected to: 000.000.000.000").x +
                                            FromDIP(kListColumnPadding));
    SetMinClientSize(minClient);

    m_selectedIndex = -1;

    m_socket = new wxSocketClient(wxSOCKET_NONE);
    m_socketIO = std::make_unique<CVURN_SocketIO>(*m_socket, m_engine, [this] { CloseConnection(); });
    Connect(ID_SOCKET, wxEVT_SOCKET, wxSocketEventHandler(CVURN_CalDialog::OnSocketEvent));

    OpenConnection(wxString::FromAscii(vurn::kDefaultHost));
}

CVURN_CalDialog::~CVURN_CalDialog() {
    m_socketIO.reset();
    if (m_socket) {
        // Destroy rather than delete: notifications may still be queued for it.
        m_socket->Destroy();
        m_socket = nullptr;
    }
    delete m_objectNames;
    m_objectNames = nullptr;
}

void CVURN_CalDialog::OnQuit(wxCommandEvent&) {
    delete m_objectNames;
    m_objectNames = nullptr;
    Close(true);
}

void CVURN_CalDialog::OnClose(wxCloseEvent& event) {
    if (m_engine.awaitingConfirmation()) {
        m_closingByUser = true;
        CloseConnection();
        m_closingByUser = false;
    }
    event.Skip();
}

void CVURN_CalDialog::OnAbout(wxCommandEvent&) {
    // The tool's own version, the project's from the build.
    wxString message = "VURN Calibration software v" VURN_VERSION;
    message += "\n\nCopyright (C) 2026 The VURN Calibration developers\n\n";
    // There is no web site: the last line says where the manual is.
#ifdef __WXMSW__
    // The README the installer and the zip put beside bin\, where the
    // program is.
    wxFileName readme(wxStandardPaths::Get().GetExecutablePath());
    readme.RemoveLastDir();
    readme.SetFullName("README.txt");
    message += "Manual: " + readme.GetFullPath();
#else
    message += "Manual: man vurn-calibration";
#endif
    wxMessageDialog dialog(this, message, "About VURN Calibration", wxOK | wxICON_INFORMATION);
    dialog.ShowModal();
}

void CVURN_CalDialog::UpdateStatusBarText() {
    // A field is only set when its text changes; a menu's help text shown in
    // field 0 is replaced all the same.
    if (m_statusBar->GetStatusText(0) != m_connectionText) m_statusBar->SetStatusText(m_connectionText, 0);
    if (m_statusBar->GetStatusText(1) != m_serverVersionText)
        m_statusBar->SetStatusText(m_serverVersionText, 1);
}

void CVURN_CalDialog::OnUpdateStatusBarText(wxMenuEvent&) { UpdateStatusBarText(); }
