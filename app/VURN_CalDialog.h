// The main window: menus, status bar, device list, the connection to the
// server and the calibration run. Its operations live in app/ (window and
// device list), link/ (connection and message dispatch) and calibration/ (the
// run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/socket.h>
#include <wx/wizard.h>

#include "app/VURN_DeviceListCtrl.h"
#include "link/CalTableModel.h"
#include "link/MessageFramer.h"
#include "link/Messages.h"

class CVURN_CalWizard;
class ObjectNames;

// What the user is told when the connection ends during a calibration run.
inline const char kConnectionLostNotice[] =
    "The connection to the server was lost. The calibration was not stored.";

enum {
    ID_CONNECT = 6000,
    ID_DISCONNECT = 6001,
    ID_CALIBRATE = 6002,
    ID_ABOUT = 6003,
    ID_SOCKET = 6004,
    ID_LIST = 6006,
    ID_WIZARD = 6007,
};

struct CVURN_ServerVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t build = 0;
};

class CVURN_CalDialog : public wxFrame {
public:
    // `port` is the server's port; only tests pass another one.
    explicit CVURN_CalDialog(const wxString& title, unsigned short port = vurn::kServerPort);
    virtual ~CVURN_CalDialog();

    // Window (app/VURN_CalDialog.cpp)
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void UpdateStatusBarText();
    void OnUpdateStatusBarText(wxMenuEvent& event);

    // Device list (app/VURN_CalDialog_List.cpp)
    void InsertItem(long row, wxString deviceText, wxString statusText);
    void SetListCtrlData();
    void OnItemSelected(wxListEvent& event);
    void OnItemDeSelected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnCalibrate(wxCommandEvent& event);

    // Connection (link/VURN_CalDialog_Connection.cpp)
    // True when the connection FAILED.
    bool OpenConnection(wxString host);
    void CloseConnection();
    void OnOpenConnection(wxCommandEvent& event);
    void OnCloseConnection(wxCommandEvent& event);
    void OnSocketEvent(wxSocketEvent& event);
    void RegisterForConnectDisconnect();

    // Message dispatch (link/VURN_CalDialog_Dispatch.cpp)
    void ReadEventData();
    void ReReadData();
    void GetCalState(unsigned long objectId, bool calibrated);
    void OnVURNOutputEvent(wxCommandEvent& event);
    void OnDeviceLost(wxWizardEvent& event);

    // Calibration run (calibration/VURN_CalibrationRun.cpp)
    void Calibrate();

private:
    // Queues a whole message for the server and writes what the socket takes
    // now; the rest follows on output notifications, so the stream never
    // carries part of a message. False when not connected (the message is
    // dropped) or when the connection had to be closed.
    bool SendMessage(const vurn::Bytes& message);
    void FlushOutbox();
    // Waits for a connect started without waiting, keeping the window painted.
    bool WaitForConnect();
    // One pass of the receive loop: every message that is waiting.
    void ReadMessages();
    void HandleMessage(const vurn::Message& message);
    // What the pass's messages leave to its end, done once however many
    // asked for it: reading the names file and rebuilding the device list.
    void FinishPass();
    void EmptyTableAndList();
    // `open` and `close` are the translated brackets around the display form.
    wxString DeviceText(unsigned long objectId, const wxString& open, const wxString& close) const;
    // Closes the running wizard the way its close box does, and keeps `why`
    // to tell the user once the run is over.
    void EndRunFromOutside(const wxString& why);

    wxMenu* m_fileMenu = nullptr;
    wxMenuBar* m_menuBar = nullptr;
    wxStatusBar* m_statusBar = nullptr;
    wxString m_connectionText;
    wxString m_serverVersionText;
    wxSocketClient* m_socket = nullptr;
    CVURN_ServerVersion m_serverVersion;
    wxString m_namesStem;
    CVURN_DeviceListCtrl* m_listCtrl = nullptr;
    CVURN_CalWizard* m_wizard = nullptr;
    ObjectNames* m_objectNames = nullptr;
    // The stem of the names file read last and the connection it came on:
    // the same stem again on that connection does not read the file again.
    std::string m_namesFileStem;
    std::uintptr_t m_namesSerial = 0;
    // The stem to read at the end of the pass, if it names another file.
    std::optional<std::string> m_pendingStem;
    // The device list must show the table again at the end of the pass.
    bool m_listStale = false;
    std::map<unsigned long, CVURN_CalObject> m_calObjects;
    // m_calObjects.end() while no state query is under way.
    std::map<unsigned long, CVURN_CalObject>::iterator m_calStateCursor;
    std::list<unsigned long> m_powerObjects;
    // Decides what each message does to the three containers above.
    vurn::CalTableModel m_calTable{m_calObjects, m_powerObjects, m_calStateCursor};
    long m_selectedIndex = -1;
    unsigned long m_calObjectId = 0;
    // Why the run in progress ended before the user ended it; told once the
    // run is over.
    wxString m_runEndNotice;

    unsigned short m_port;
    vurn::MessageFramer m_framer;
    vurn::Bytes m_outbox;
    std::size_t m_outboxSent = 0;
    // Tells this connection's socket notifications from those queued by an
    // earlier one; changes whenever a connection opens or closes.
    std::uintptr_t m_connectionSerial = 0;
    bool m_connecting = false;

    friend class CVURN_CalDialogTestAccess;
};
