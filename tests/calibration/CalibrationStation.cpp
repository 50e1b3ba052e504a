/*
 * Brings a calibration dialog up against a scripted loopback server, drives its list and button
 * from code, and compares what it sent with the bytes a test expects. The constructor waits until
 * the table has been read and then clears the peer's record, so later calls see the run's messages
 * and not those of the first read. A test selects a row, presses Calibrate or activates the row,
 * and then collects the run. Toolkit assertions are gathered separately, in one list that all
 * recorders share.
 */
#include "tests/calibration/CalibrationStation.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>

#include "tests/support/GuiTest.h"

namespace caltest {

namespace {

// The query chain ends every group with MsgCalEnd; once the list is filled
// and the last group has arrived, the tool is quiet.
bool ChainDone(const guitest::LoopbackPeer& peer, const CVURN_CalDialogTestAccess& access) {
    // An empty table and an empty list also agree, 0 and 0, so that case is turned down
    // explicitly.
    if (access.listCtrl()->GetItemCount() != static_cast<int>(access.calObjects().size()) ||
        access.calObjects().empty())
        return false;
    const auto messages = peer.messages();
    // The table is ordered by id. With ids 3, 7 and 9, only a MsgCalEnd for 9 at the very end of
    // the record counts; a message received after it makes this false again.
    return !messages.empty() && messages.back().type == vurn::MsgCalEnd &&
           vurn::parseObjectId(messages.back()) == access.calObjects().rbegin()->first;
}

// The list can be complete before the last servo's range answer, which
// follows its state answer, has been read: the run needs the range.
bool RangesRecorded(const StationSetup& setup, const CVURN_CalDialogTestAccess& access) {
    for (const auto& [id, range] : setup.ranges) {
        const auto entry = access.calObjects().find(id);
        if (entry == access.calObjects().end()) continue;
        if (entry->second.outputMin != range.outputMin || entry->second.outputMax != range.outputMax)
            return false;
    }
    return true;
}

}  // namespace

CalibrationStation::CalibrationStation(const StationSetup& setup)
    : peer(setup.peerReceiveBuffer), server(setup.objects, setup.namesStem) {
    // The answers are in place before the dialog is created, because the dialog gets the peer's
    // port and may ask at once.
    for (const auto& [id, range] : setup.ranges) server.setRange(id, range);
    guitest::LoopbackPeer::Responder responder = server.responder();
    if (setup.wrap) responder = setup.wrap(responder);
    peer.setResponder(responder);

    dialog = new CVURN_CalDialog("VURN Calibration Dialog", peer.port());
    access = new CVURN_CalDialogTestAccess(*dialog);
    dialog->Show();
    m_ready = guitest::WaitFor([&] { return ChainDone(peer, *access) && RangesRecorded(setup, *access); });
    // Events still queued are handled before the record is cleared, so that what they send is not
    // taken for part of the run.
    guitest::Pump(20);
    peer.clearReceived();
}

CalibrationStation::~CalibrationStation() {
    delete access;
    dialog->Destroy();
    // Destroy() on a top-level window only schedules the deletion, which the event loop carries
    // out. Pumping here lets that happen while peer and server still exist, as members are
    // destroyed after this body.
    guitest::Pump(20);
}

bool CalibrationStation::Select(std::uint32_t objectId) {
    const auto& table = access->calObjects();
    const auto found = table.find(objectId);
    if (found == table.end()) return false;
    // Rows are taken to follow the table's id order: with ids 3, 7 and 9, object 7 is row 1.
    const long row = std::distance(table.begin(), found);
    access->listCtrl()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    return access->selectedIndex() == row;
}

void CalibrationStation::PressCalibrate() {
    wxWindow* button = dialog->FindWindow(ID_CALIBRATE);
    wxCommandEvent event(wxEVT_BUTTON, ID_CALIBRATE);
    event.SetEventObject(button);
    // The handler runs inside this call, including any modal wizard it shows, so whatever answers
    // the wizard must be started beforehand.
    button->GetEventHandler()->ProcessEvent(event);
}

void CalibrationStation::ActivateSelectedRow() {
    wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, ID_LIST);
    event.SetEventObject(access->listCtrl());
    event.m_itemIndex = access->selectedIndex();
    access->listCtrl()->GetEventHandler()->ProcessEvent(event);
}

std::vector<vurn::Message> CalibrationStation::RunMessages() {
    // The result of the wait is not used: on a timeout the messages so far are returned without
    // the closing request, and a comparison with the full run then fails.
    guitest::WaitFor([&] { return !peer.messagesOfType(vurn::MsgObjectListRequest).empty(); });
    std::vector<vurn::Message> run;
    for (const vurn::Message& m : peer.messages()) {
        run.push_back(m);
        if (m.type == vurn::MsgObjectListRequest) break;
    }
    return run;
}

bool CalibrationStation::WaitForList() {
    return guitest::WaitFor([&] { return ChainDone(peer, *access); });
}

std::vector<std::string> Describe(const std::vector<vurn::Message>& messages) {
    std::vector<std::string> lines;
    for (const vurn::Message& m : messages) lines.push_back(vurn::describeMessage(m));
    return lines;
}

std::vector<std::string> Describe(const std::vector<vurn::Bytes>& messages) {
    // The buffers are joined and framed again, so expected bytes are described by the same code as
    // received messages.
    vurn::Bytes all;
    for (const vurn::Bytes& m : messages) all.insert(all.end(), m.begin(), m.end());
    return Describe(guitest::Frame(all));
}

}  // namespace caltest

namespace caltest {

namespace {
std::vector<std::string>& RecordedAsserts() {
    // The assert handler is a plain function without a user pointer, so its list has to be
    // reachable without a recorder object.
    static std::vector<std::string> messages;
    return messages;
}

void RecordAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    RecordedAsserts().push_back(wxString::Format("%s:%d %s: %s %s", file, line, func, cond, msg)
                                    .ToStdString());
}
}  // namespace

AssertRecorder::AssertRecorder() {
    RecordedAsserts().clear();
    m_previous = wxSetAssertHandler(RecordAssert);
}

AssertRecorder::~AssertRecorder() { wxSetAssertHandler(m_previous); }

const std::vector<std::string>& AssertRecorder::messages() const { return RecordedAsserts(); }

void ExpectWire(const std::vector<vurn::Message>& actual, const std::vector<vurn::Bytes>& expected) {
    EXPECT_EQ(Describe(actual), Describe(expected));
    vurn::Bytes actualBytes;
    for (const vurn::Message& m : actual) {
        // A received message holds type and payload apart, so the wire bytes are rebuilt before
        // comparing.
        const vurn::Bytes bytes = vurn::buildMessage(m.type, m.payload);
        actualBytes.insert(actualBytes.end(), bytes.begin(), bytes.end());
    }
    vurn::Bytes expectedBytes;
    for (const vurn::Bytes& m : expected) expectedBytes.insert(expectedBytes.end(), m.begin(), m.end());
    EXPECT_EQ(actualBytes, expectedBytes);
}

}  // namespace caltest
