// The main window: menus, status bar, device list, the connection to the
// server and the calibration run. The conversation with the server is the
// client engine's (link/ClientEngine.h), the socket's I/O its own object's
// (app/VURN_SocketIO.h); the window shows what the engine reports and
// passes on what the user does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/socket.h>
#include <wx/wizard.h>

#include "app/VURN_DeviceListCtrl.h"
#include "app/VURN_SocketIO.h"
#include "link/ClientEngine.h"
#include "link/ClientListener.h"
#include "link/Messages.h"

class CVURN_CalWizard;
class ObjectNames;

// What the user is told when the connection ends during a calibration run.
inline const char kConnectionLostNotice[] =
    "The connection to the server was lost. The calibration was not stored.";
// And when the user closed it before the record went out.
inline const char kClosedBeforeSentNotice[] =
    "The connection to the server was closed before the calibration was sent. The calibration was not stored.";

enum {
    ID_CONNECT = 6000,
    ID_DISCONNECT = 6001,
    ID_CALIBRATE = 6002,
    ID_ABOUT = 6003,
    ID_SOCKET = 6004,
    ID_LIST = 6006,
    ID_WIZARD = 6007,
    // F5; no menu item.
    ID_READ_AGAIN = 6008,
};

using CVURN_ServerVersion = vurn::ServerVersion;

class CVURN_CalDialog : public wxFrame, private vurn::ClientListener {
public:
    // `port` is the server's port; only tests pass another one.
    explicit CVURN_CalDialog(const wxString& title, unsigned short port = vurn::kServerPort);
    virtual ~CVURN_CalDialog();

    // Window (app/VURN_CalDialog.cpp)
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    // A record the server has not reported yet is told before the window goes.
    void OnClose(wxCloseEvent& event);
    void UpdateStatusBarText();
    void OnUpdateStatusBarText(wxMenuEvent& event);

    // Device list (app/VURN_CalDialog_List.cpp)
    // Inserts one row. Kept as the window's documented way to add a row, and
    // for tests that build a list by hand; SetListCtrlData hands the list
    // all its rows at once instead, since thousands inserted one by one
    // would each change the row count.
    void InsertItem(long row, wxString deviceText, wxString statusText);
    void SetListCtrlData();
    void OnItemSelected(wxListEvent& event);
    void OnItemDeSelected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnCalibrate(wxCommandEvent& event);
    // Reads the table again as a connect notice does, the focus kept on the
    // object that has it.
    void OnReadAgain(wxCommandEvent& event);

    // Connection (app/VURN_CalDialog_Connection.cpp)
    // True when the connection FAILED.
    bool OpenConnection(wxString host);
    void CloseConnection();
    void OnOpenConnection(wxCommandEvent& event);
    void OnCloseConnection(wxCommandEvent& event);
    void OnSocketEvent(wxSocketEvent& event);
    void RegisterForConnectDisconnect();

    // Message dispatch (app/VURN_CalDialog_Dispatch.cpp)
    void ReadEventData();
    void ReReadData();
    // One step of the calibration-state query chain: records the answer for
    // `objectId` (0 starts again at the first entry) and asks for the next.
    // Nothing in the tool calls it now, since the engine steps its own chain
    // as the answers arrive; kept as the window's documented entry to the
    // chain, and it still works when called.
    void GetCalState(unsigned long objectId, bool calibrated);
    void OnVURNOutputEvent(wxCommandEvent& event);
    void OnDeviceLost(wxWizardEvent& event);

    // Calibration run (app/VURN_CalDialog_Run.cpp)
    void Calibrate();

private:
    // `open` and `close` are the translated brackets around the display form.
    wxString DeviceText(unsigned long objectId, const wxString& open, const wxString& close) const;
    // The object's name as shown, from the names table (which must exist).
    wxString ShownName(unsigned long objectId) const;
    // "Device 0x12305300": how an object is called where it has no name.
    static wxString DeviceText(unsigned long objectId);
    // Closes the running wizard the way its close box does, and keeps `why`
    // to tell the user once the run is over.
    void EndRunFromOutside(const wxString& why);
    // The run's ending notice, at the end of the run.
    void ShowRunEndNotice();
    // Tells what became of a run's record: at once, or at the end of a run
    // in progress, unless another notice is waiting already.
    void TellAfterRun(const wxString& notice);
    // The stored record the window shows for an entry: none where this
    // server's state answers do not carry the stored minimum.
    std::optional<vurn::CalRecord> ShownStored(const CVURN_CalObject& entry) const;
    // How a notice calls an object: its name, or "Device 0x12305300".
    wxString CalledName(unsigned long objectId) const;

    // What the engine reports (app/VURN_CalDialog_Dispatch.cpp).
    void tableEmptied() override;
    void tableReady() override;
    std::size_t shownRows() const override;
    void serverVersion(const vurn::ServerVersion& version) override;
    void namesStem(const std::string& stem, bool newFile) override;
    void inputValue(std::int32_t value) override;
    void objectLost() override;
    void recordNotStored() override;
    void recordJudged(const vurn::StoreReport& report) override;

    wxMenu* m_fileMenu = nullptr;
    wxMenuBar* m_menuBar = nullptr;
    wxStatusBar* m_statusBar = nullptr;
    wxString m_connectionText;
    wxString m_serverVersionText;
    wxSocketClient* m_socket = nullptr;
    // Reads and writes m_socket for the engine below; made with the socket.
    std::unique_ptr<CVURN_SocketIO> m_socketIO;
    CVURN_ServerVersion m_serverVersion;
    wxString m_namesStem;
    CVURN_DeviceListCtrl* m_listCtrl = nullptr;
    CVURN_CalWizard* m_wizard = nullptr;
    ObjectNames* m_objectNames = nullptr;
    // The conversation with the server; declared before the members below,
    // which are views into it.
    vurn::ClientEngine m_engine{*this};
    const std::map<unsigned long, CVURN_CalObject>& m_calObjects = m_engine.calObjects();
    // m_calObjects.end() while no state query is under way. Read by nothing
    // here: the engine owns the chain it tracks. Kept so that the window's
    // documented state can still be looked at, in a debugger say, under the
    // name it is known by.
    const std::map<unsigned long, CVURN_CalObject>::iterator& m_calStateCursor = m_engine.calStateCursor();
    const std::list<unsigned long>& m_powerObjects = m_engine.powerObjects();
    long m_selectedIndex = -1;
    // The object of the run that ended last, whose row the next fill of the
    // list gives the focus but not the selection (when it is still there),
    // so that the user keeps his place; 0 for none.
    unsigned long m_rowToKeep = 0;
    // The object under calibration, 0 outside a run.
    const unsigned long& m_calObjectId = m_engine.runObject();
    // From the start of a run until its notice is shown.
    bool m_inRun = false;
    // While the user closes the connection (Disconnect, or the window
    // closing): a record not yet confirmed was not lost, only cut off.
    bool m_closingByUser = false;
    // Why the run in progress ended before the user ended it; told once the
    // run is over.
    wxString m_runEndNotice;

    unsigned short m_port;
    // Tells this connection's socket notifications from those queued by an
    // earlier one; changes whenever a connection opens or closes.
    std::uintptr_t m_connectionSerial = 0;

    friend class CVURN_CalDialogTestAccess;
};
