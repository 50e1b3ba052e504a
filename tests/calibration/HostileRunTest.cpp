// A hostile server during a calibration run: it closes the connection in
// every phase of the run, or stops reading what the tool sends. The run must
// end without a crash or an assertion, the window must show the loss, close
// the wizard at once, send nothing after the close, tell the user once that
// the record was not stored, and still connect again.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textdlg.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "names/ObjectId.h"
#include "tests/support/RunChecks.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kTwoPoint;
using testids::kThreePoint;
using testids::kPoweredServo;
using testids::kPlainServo;
using testids::kPower;

namespace {

// The server reports 0 for input `id`, and the wizard has taken it in.
void GiveValueZero(caltest::WizardDriver& driver, guitest::ConnectedWindow& station, std::uint32_t id) {
    driver.Step("server reports 0", [] { return true; },
                [&station, id] { station.peer.send(vurn::buildInputValue(id, 0)); })
        .WaitUntil("the value came", [&driver] {
            auto* wizard = dynamic_cast<CVURN_AnalogInputCalWizard*>(driver.Wizard());
            return wizard && wizard->FindWindow(CVURN_AnalogInputCalWizard::ID_MIN_VALUE)->GetLabel() == "0";
        });
}

using InputWizard = CVURN_AnalogInputCalWizard;
using ServoWizard = CVURN_ServoGaugeCalWizard;

const char kNotStored[] = "The connection to the server was lost. The calibration was not stored.";

// The box for a record that went out whole before the server closed: the
// record of WholeFinishedRun.
wxString Unconfirmed(std::uint32_t id) {
    const bool input = id == kTwoPoint || id == kThreePoint;
    return "The connection to the server was lost. The calibration sent to Device " + vurn::displayForm(id) +
           (input ? (id == kThreePoint ? " (0 to 0, center 0)" : " (0 to 0)") : " (1500 to 1500)") +
           " may not be stored: the server did not report it.";
}
bool IsUnconfirmed(const wxString& message) {
    return message.StartsWith("The connection to the server was lost. The calibration sent to ") &&
           message.EndsWith(" may not be stored: the server did not report it.");
}

guitest::ServerSetup Installation() {
    return {{kTwoPoint, kThreePoint, kPoweredServo, kPower, kPlainServo},
            {{kPoweredServo, {1000, 2000}}, {kPlainServo, {1000, 2000}}},
            "",
            nullptr};
}

int PageCount(std::uint32_t id) {
    if (id == kThreePoint) return 3;
    return 2;
}

// What the run sends before the close: the begin, and the live value stream
// or the servo's start output (and for the powered servo, power on).
std::vector<vurn::Bytes> Opening(std::uint32_t id) {
    switch (id) {
    case kPoweredServo:
        return {vurn::buildCalBegin(id), vurn::buildSetOutput(id, 1500), vurn::buildSetOutput(kPower, 255)};
    case kPlainServo: return {vurn::buildCalBegin(id), vurn::buildSetOutput(id, 1500)};
    default: return {vurn::buildCalBegin(id), vurn::buildInputStart(id)};
    }
}

// Everything a finished run sends when nothing goes wrong.
std::vector<vurn::Bytes> WholeFinishedRun(std::uint32_t id) {
    std::vector<vurn::Bytes> run = Opening(id);
    const bool input = id == kTwoPoint || id == kThreePoint;
    if (id == kPoweredServo) run.push_back(vurn::buildSetOutput(kPower, 0));
    const std::uint32_t center = id == kThreePoint ? 0 : 0xFFFFFFFF;
    run.push_back(input ? vurn::buildCalStore(id, 0, 0, center) : vurn::buildCalStore(id, 1500, 1500, 0xFFFFFFFF));
    if (input) run.push_back(vurn::buildInputStop(id));
    run.push_back(vurn::buildCalEnd(id));
    run.push_back(vurn::buildObjectListRequest());
    return run;
}

using caltest::Describe;

// Answers message boxes with OK (a question about the record with Yes) and
// lets the wizard show; counts the boxes that say the record was not stored,
// and those that say it may not be.
struct Boxes {
    Boxes() : answerer(guitest::AnswerBoxesLetWizardsShow) {}
    int notStored() const {
        int count = 0;
        for (const auto& seen : answerer.seen())
            if (seen.message == kNotStored) ++count;
        return count;
    }
    std::vector<wxString> unconfirmed() const {
        std::vector<wxString> boxes;
        for (const auto& seen : answerer.seen())
            if (IsUnconfirmed(seen.message)) boxes.push_back(seen.message);
        return boxes;
    }
    std::size_t others() const {
        std::size_t count = 0;
        for (const auto& seen : answerer.seen())
            if (seen.message != kNotStored && !IsUnconfirmed(seen.message) && !seen.title.StartsWith("Calibration of") &&
                !seen.message.EndsWith("Store this calibration anyway?"))
                ++count;
        return count;
    }
    guitest::ModalAnswerer answerer;
};

// The window shows the loss, still opens About, and File ▸ Connect brings
// the list back; the wire record starts anew with the new connection.
void ExpectDisconnectedThenReconnect(ConnectedWindow& station) {
    CVURN_CalDialogTestAccess& access = station.access;
    EXPECT_TRUE(guitest::WaitFor([&] { return access.statusText(0) == "Not Connected"; }));
    EXPECT_EQ(access.statusText(1), "");
    EXPECT_TRUE(access.fileMenu()->IsEnabled(ID_CONNECT));
    EXPECT_FALSE(access.fileMenu()->IsEnabled(ID_DISCONNECT));
    EXPECT_EQ(access.listCtrl()->GetItemCount(), 0);
    EXPECT_TRUE(access.calObjects().empty());
    EXPECT_EQ(access.wizard(), nullptr);
    EXPECT_EQ(access.calObjectId(), 0u);
    EXPECT_EQ(access.pendingOutput(), 0u);

    const int accepted = station.peer.acceptCount();
    guitest::ModalAnswerer answerer([](wxDialog* dialog) {
        if (auto* prompt = dynamic_cast<wxTextEntryDialog*>(dialog)) prompt->SetValue("127.0.0.1");
        return wxID_OK;
    });
    wxCommandEvent about(wxEVT_COMMAND_MENU_SELECTED, ID_ABOUT);
    station.dialog->GetEventHandler()->ProcessEvent(about);
    wxCommandEvent connect(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT);
    station.dialog->GetEventHandler()->ProcessEvent(connect);
    ASSERT_EQ(answerer.seen().size(), 2u) << "About and the prompt, no alert";
    EXPECT_EQ(answerer.seen()[0].title, "About VURN Calibration");
    EXPECT_TRUE(guitest::WaitFor([&] { return station.peer.acceptCount() == accepted + 1; }));
    EXPECT_TRUE(station.WaitForList());
    EXPECT_EQ(access.statusText(0), "Connected to: 127.0.0.1");
    guitest::Pump(20);
    station.peer.clearReceived();
}

// --- 9. The server closes the connection in every phase of a run -----------

struct CloseCase {
    const char* name;
    std::uint32_t id;
    enum When {
        BeforeCalibrate,   // closed, and the user presses Calibrate before the tool saw it
        OnCalBegin,        // closed as the begin arrives, before the wizard shows
        OnPage,            // closed while the wizard shows page `page` (0-based)
        JustBeforeFinish,  // closed, and Finish pressed before the tool saw it
        OnCalStore,        // closed as the record arrives
    } when;
    int page;
    enum End { Finish, Cancel } end;  // how the user would end it; the loss ends it first
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class HostileClose : public testing::TestWithParam<CloseCase> {};

TEST_P(HostileClose, RunEndsLossShowsNothingSentAfterAndUnstoredRecordReported) {
    const CloseCase& c = GetParam();
    caltest::AssertRecorder asserts;
    ConnectedWindow station(Installation());
    ASSERT_TRUE(station.ready());
    const std::vector<vurn::Bytes> opening = Opening(c.id);

    // Fully closed, and only the server's sending side shut down: then the
    // server goes on recording what the tool sends, so that "nothing after
    // the close" is seen on the wire too.
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "server shuts down its sending side" : "server closes the connection");
        ASSERT_TRUE(station.Select(c.id));
        Boxes boxes;
        WizardDriver driver([&] { return station.access.wizard(); });
        const auto close = [&] {
            if (half)
                station.peer.shutdownSending();
            else
                station.peer.closeConnection();
        };
        const auto noticed = [&] { return station.access.statusText(0) == "Not Connected"; };

        bool wizardShown = false;
        switch (c.when) {
        case CloseCase::BeforeCalibrate:
            // Closed, and the tool's loop has not run since: it has not seen it.
            close();
            // There must be no wizard; should one show, it is cancelled.
            driver.Step("a wizard shows", [&] { return driver.Wizard() && driver.Wizard()->IsShown(); },
                        [&] {
                            wizardShown = true;
                            driver.Wizard()->EndModal(wxID_CANCEL);
                        });
            break;
        case CloseCase::OnCalBegin:
            // A wizard that shows closes by itself once the tool sees the loss.
            station.peer.closeOnReceiving(vurn::MsgCalBegin, half);
            break;
        case CloseCase::OnCalStore:
            station.peer.closeOnReceiving(vurn::MsgCalStore, half);
            break;
        default: break;
        }
        if (c.when != CloseCase::BeforeCalibrate && c.when != CloseCase::OnCalBegin) {
            driver.OnPage(caltest::FirstPageOf(c.id));
            if (c.id == kPoweredServo) driver.Toggle(ServoWizard::ID_FIRST_TOGGLE, true);
            driver.WaitUntil("the run's first messages arrived",
                             [&] { return station.peer.messages().size() == opening.size(); });
            // An input's pages take only a value that came.
            if (vurn::objectKind(c.id) == vurn::ObjectKind::AnalogInput) GiveValueZero(driver, station, c.id);
        }
        const int lastPage = PageCount(c.id) - 1;
        int page = 0;
        if (c.when == CloseCase::OnPage) {
            // The wizard closes as soon as the tool sees the loss.
            for (; page < c.page; ++page) driver.Press(wxID_FORWARD);
            driver.Step("the server closes", [] { return true; }, close);
        }
        if (c.when == CloseCase::JustBeforeFinish) {
            for (; page < lastPage; ++page) driver.Press(wxID_FORWARD);
            driver.Step(
                "close and Finish at once",
                [&] { return driver.Find(wxID_FORWARD) && driver.Find(wxID_FORWARD)->IsEnabled(); },
                [&] {
                    close();
                    wxWindow* button = driver.Find(wxID_FORWARD);
                    wxCommandEvent event(wxEVT_BUTTON, wxID_FORWARD);
                    event.SetEventObject(button);
                    button->GetEventHandler()->ProcessEvent(event);
                });
        } else if (c.when == CloseCase::OnCalStore) {
            if (c.end == CloseCase::Finish)
                for (; page <= lastPage; ++page) driver.Press(wxID_FORWARD);
            else
                driver.Press(wxID_CANCEL);
        }
        driver.Start();
        station.PressCalibrate();  // returns when the run is over
        guitest::Pump(50);

        EXPECT_EQ(driver.Failure(), "");
        EXPECT_EQ(station.access.wizard(), nullptr) << "the run did not end";
        EXPECT_EQ(boxes.others(), 0u);
        EXPECT_TRUE(noticed());
        const std::vector<vurn::Message> wire = station.peer.messages();
        EXPECT_TRUE(guitest::WaitFor([&] { return station.peer.peerClosed(); })) << "the tool kept the socket";

        switch (c.when) {
        case CloseCase::BeforeCalibrate:
            // The run could not begin: no wizard, nothing sent, nothing to report.
            EXPECT_FALSE(wizardShown);
            EXPECT_EQ(boxes.answerer.seen().size(), 0u);
            ExpectWire(wire, {});
            break;
        case CloseCase::OnCalBegin: {
            // The begin went out; whatever the tool sent before it saw the
            // close, never the record.
            ASSERT_GE(wire.size(), 1u);
            ASSERT_LE(wire.size(), opening.size());
            ExpectWire(wire, std::vector<vurn::Bytes>(opening.begin(), opening.begin() + wire.size()));
            // Told once if a wizard was up; the tool may also have seen the
            // loss before it showed one.
            EXPECT_LE(boxes.notStored(), 1);
            break;
        }
        case CloseCase::OnPage:
        case CloseCase::JustBeforeFinish:
            // Told once, whether the loss closed the wizard or Finish found it.
            ExpectWire(wire, opening);
            EXPECT_EQ(boxes.notStored(), 1);
            break;
        case CloseCase::OnCalStore: {
            // The record arrived, and the server closed before it answered
            // for the object: the box says it may not be stored. What follows
            // the record may or may not have gone out before the tool saw the
            // close.
            const std::vector<vurn::Bytes> whole = WholeFinishedRun(c.id);
            ASSERT_LE(wire.size(), whole.size());
            EXPECT_EQ(caltest::Describe(wire), Describe(std::vector<vurn::Bytes>(
                                                   whole.begin(), whole.begin() + wire.size())));
            EXPECT_FALSE(station.peer.messagesOfType(vurn::MsgCalStore).empty());
            EXPECT_EQ(boxes.notStored(), 0);
            EXPECT_EQ(boxes.unconfirmed(), std::vector<wxString>{Unconfirmed(c.id)});
            break;
        }
        }
        if (c.when != CloseCase::OnCalStore) {
            EXPECT_EQ(boxes.unconfirmed(), std::vector<wxString>{});
        }
        ExpectDisconnectedThenReconnect(station);
    }
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

const CloseCase kCloses[] = {
    {"TwoPointBeforeCalibrate", kTwoPoint, CloseCase::BeforeCalibrate, 0, CloseCase::Cancel},
    {"PoweredServoBeforeCalibrate", kPoweredServo, CloseCase::BeforeCalibrate, 0, CloseCase::Cancel},
    {"TwoPointOnBegin", kTwoPoint, CloseCase::OnCalBegin, 0, CloseCase::Finish},
    {"PlainServoOnBegin", kPlainServo, CloseCase::OnCalBegin, 0, CloseCase::Cancel},
    {"TwoPointOnMinimumPage", kTwoPoint, CloseCase::OnPage, 0, CloseCase::Finish},
    {"TwoPointOnMaximumPage", kTwoPoint, CloseCase::OnPage, 1, CloseCase::Cancel},
    {"ThreePointOnMinimumPage", kThreePoint, CloseCase::OnPage, 0, CloseCase::Cancel},
    {"ThreePointOnCenterPage", kThreePoint, CloseCase::OnPage, 1, CloseCase::Finish},
    {"ThreePointOnMaximumPage", kThreePoint, CloseCase::OnPage, 2, CloseCase::Finish},
    {"PoweredServoOnMinimumPage", kPoweredServo, CloseCase::OnPage, 0, CloseCase::Finish},
    {"PoweredServoOnMaximumPage", kPoweredServo, CloseCase::OnPage, 1, CloseCase::Cancel},
    {"PlainServoOnMinimumPage", kPlainServo, CloseCase::OnPage, 0, CloseCase::Cancel},
    {"PlainServoOnMaximumPage", kPlainServo, CloseCase::OnPage, 1, CloseCase::Finish},
    {"TwoPointJustBeforeFinish", kTwoPoint, CloseCase::JustBeforeFinish, 0, CloseCase::Finish},
    {"ThreePointJustBeforeFinish", kThreePoint, CloseCase::JustBeforeFinish, 0, CloseCase::Finish},
    {"PoweredServoJustBeforeFinish", kPoweredServo, CloseCase::JustBeforeFinish, 0, CloseCase::Finish},
    {"TwoPointOnStore", kTwoPoint, CloseCase::OnCalStore, 0, CloseCase::Finish},
    {"PoweredServoOnStore", kPoweredServo, CloseCase::OnCalStore, 0, CloseCase::Finish},
};

INSTANTIATE_TEST_SUITE_P(Phases, HostileClose, testing::ValuesIn(kCloses),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// --- 8. A server that stops reading during a run -----------------------------

guitest::ServerSetup SmallBuffers() {
    guitest::ServerSetup setup = Installation();
    setup.peerReceiveBuffer = 16 * 1024;
    return setup;
}

void ShrinkSendBuffer(ConnectedWindow& station) { station.access.shrinkSendBuffer(16 * 1024); }

// The server stops reading while the user drives the servo; the window goes
// on (its wizard's buttons work) and once the server reads again, every
// output and the record arrive whole and in order.
TEST(HostileStopsReading, BackedUpRunFinishesAndEverythingFollowsInOrder) {
    caltest::AssertRecorder asserts;
    ConnectedWindow station(SmallBuffers());
    ASSERT_TRUE(station.ready());
    ShrinkSendBuffer(station);
    ASSERT_TRUE(station.Select(kPlainServo));

    constexpr int kOutputs = 100000;  // 1.2 MB: more than the sockets buffer
    Boxes boxes;
    WizardDriver driver([&] { return station.access.wizard(); });
    std::size_t backlog = 0;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .WaitUntil("start output sent", [&] { return station.peer.messages().size() == 2; })
        .Step("the server stops reading; the user drives the servo", [] { return true; },
              [&] {
                  station.peer.pauseReading(true);
                  station.access.requestOutputs(kPlainServo, 0, kOutputs);
                  backlog = station.access.pendingOutput();
              })
        .Press(wxID_FORWARD)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());
    EXPECT_GT(backlog, 0u) << "the test must make the socket back up";
    EXPECT_EQ(station.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_EQ(boxes.others(), 0u) << "only the wizard and the question about the record";

    station.peer.pauseReading(false);
    // Waits for the whole run's bytes (checking the size is cheap).
    const std::size_t runBytes = 8 + 12 + 12u * kOutputs + 20 + 8 + 8;
    ASSERT_TRUE(guitest::WaitFor([&] { return station.peer.received().size() >= runBytes; }, 20000))
        << station.peer.received().size() << " bytes arrived, " << station.access.pendingOutput()
        << " wait in the tool, " << station.access.statusText(0).ToStdString();
    std::vector<vurn::Bytes> expected = {vurn::buildCalBegin(kPlainServo), vurn::buildSetOutput(kPlainServo, 1500)};
    for (int value = 0; value < kOutputs; ++value)
        expected.push_back(vurn::buildSetOutput(kPlainServo, static_cast<std::uint32_t>(value)));
    expected.push_back(vurn::buildCalStore(kPlainServo, 1500, 1500, 0xFFFFFFFF));
    expected.push_back(vurn::buildCalEnd(kPlainServo));
    expected.push_back(vurn::buildObjectListRequest());
    ExpectWire(station.RunMessages(), expected);
    EXPECT_TRUE(station.WaitForList());
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

// The server stops reading for good: the tool gives up on it (the connection
// closes on whole messages), the wizard closes at once, and one box says the
// record was not stored.
TEST(HostileStopsReading, ForGoodClosesTheConnectionAndEndsTheRunWithOneBox) {
    caltest::AssertRecorder asserts;
    ConnectedWindow station(SmallBuffers());
    ASSERT_TRUE(station.ready());
    ShrinkSendBuffer(station);
    ASSERT_TRUE(station.Select(kPoweredServo));

    constexpr int kOutputs = 400000;  // 4.8 MB: more than the tool holds back
    Boxes boxes;
    WizardDriver driver([&] { return station.access.wizard(); });
    bool closedWhileUp = false;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Toggle(ServoWizard::ID_FIRST_TOGGLE, true)
        .WaitUntil("power on sent", [&] { return station.peer.messages().size() == 3; })
        .Step("the server stops reading; the user drives the servo", [] { return true; },
              [&] {
                  station.peer.pauseReading(true);
                  station.access.requestOutputs(kPoweredServo, 0, kOutputs);
                  closedWhileUp = station.access.statusText(0) == "Not Connected";
              });
    // The loss closes the wizard: the user has nothing left to press.
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(closedWhileUp);
    EXPECT_EQ(boxes.notStored(), 1);

    station.peer.pauseReading(false);
    ASSERT_TRUE(guitest::WaitFor([&] { return station.peer.peerClosed(); }, 20000));
    // Whole messages in order, the last one possibly cut by the close; no
    // record, no power-off and no end after the close.
    const auto wire = station.peer.messages();
    ASSERT_GE(wire.size(), 3u);
    ExpectWire({wire.begin(), wire.begin() + 3}, Opening(kPoweredServo));
    for (std::size_t i = 3; i < wire.size(); ++i)
        ASSERT_EQ(vurn::describeMessage(wire[i]),
                  vurn::describeMessage(
                      testsupport::Frame(vurn::buildSetOutput(kPoweredServo, static_cast<std::uint32_t>(i - 3)))[0]))
            << i;
    ExpectDisconnectedThenReconnect(station);
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

// --- A server that takes the record and does not keep it --------------------

// Finish sends the record, and the server's answer for the object after it
// says "not calibrated": one box says so, naming the object, and the list
// shows the object as the server reports it.
TEST(HostileDropsTheRecord, TheAnswerAfterItIsTold) {
    caltest::AssertRecorder asserts;
    guitest::ServerSetup setup = Installation();
    setup.wrap = [](testsupport::LoopbackPeer::Responder base) {
        return [base](const vurn::Message& m) {
            return m.type == vurn::MsgCalStore ? std::vector<vurn::Bytes>{} : base(m);
        };
    };
    ConnectedWindow station(setup);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kTwoPoint));

    Boxes boxes;
    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(caltest::FirstPageOf(kTwoPoint));
    GiveValueZero(driver, station, kTwoPoint);
    driver.Press(wxID_FORWARD).Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    ASSERT_TRUE(station.WaitForList());
    const auto told = [&] {
        std::vector<wxString> told;
        for (const auto& seen : boxes.answerer.seen())
            if (seen.message.StartsWith("The server reports")) told.push_back(seen.title + ": " + seen.message);
        return told;
    };
    EXPECT_TRUE(guitest::WaitFor([&] { return !told().empty(); }));
    guitest::Pump(50);
    EXPECT_EQ(told(), std::vector<wxString>{"VURN Calibration: The server reports Device 0x12305300 as not "
                                            "calibrated. The calibration sent (0 to 0) was not stored."});
    EXPECT_EQ(boxes.notStored(), 0);
    EXPECT_EQ(boxes.unconfirmed(), std::vector<wxString>{});
    EXPECT_FALSE(station.peer.messagesOfType(vurn::MsgCalStore).empty());
    EXPECT_EQ(station.list()->GetItemText(0, 1), "Not yet calibrated");
    EXPECT_EQ(station.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

}  // namespace

namespace {

// --- 5. The largest object list, full of power objects, then a servo run -----

// 16,381 power objects and the servo in one list of 65,535 bytes.
vurn::Bytes LargestList(const std::vector<std::uint32_t>& power) {
    vurn::Bytes payload;
    for (std::size_t k = 0; k < 16381; ++k) vurn::putU32(payload, power[k % power.size()]);
    vurn::putU32(payload, kPoweredServo);
    payload.insert(payload.end(), {0x89, 0x00, 0x01});
    return vurn::buildMessage(vurn::MsgObjectList, payload);
}

struct PowerCase {
    const char* name;
    std::vector<std::uint32_t> power;  // repeated to fill the list
    std::size_t buttons;               // toggle buttons the wizard offers
    const char* note;                  // the page's note on the ones left out, or ""
};

void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.name; }

class HostilePowerList : public testing::TestWithParam<PowerCase> {};

TEST_P(HostilePowerList, ServoWizardOpensQuicklyWithOneButtonPerPowerObject) {
    const PowerCase& c = GetParam();
    caltest::AssertRecorder asserts;
    const vurn::Bytes list = LargestList(c.power);
    ASSERT_EQ(list.size(), 0xFFFFu);
    guitest::ServerSetup setup = Installation();
    setup.wrap = [list](testsupport::LoopbackPeer::Responder base) {
        return [base, list](const vurn::Message& m) {
            return m.type == vurn::MsgObjectListRequest ? std::vector<vurn::Bytes>{list} : base(m);
        };
    };
    setup.objects = {kPoweredServo};
    ConnectedWindow station(setup);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPoweredServo));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);  // 1500 and 1500
    WizardDriver driver([&] { return station.access.wizard(); });
    wxStopWatch watch;
    long openMs = -1;
    std::size_t buttons = 0;
    wxString note;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("count the buttons", [] { return true; },
              [&] {
                  openMs = watch.Time();
                  while (driver.Find(ServoWizard::ID_FIRST_TOGGLE + static_cast<int>(buttons))) ++buttons;
                  for (wxWindow* child : driver.Find(ServoWizard::ID_MIN_PAGE)->GetChildren())
                      if (auto* text = dynamic_cast<wxStaticText*>(child))
                          if (text->GetLabel().StartsWith("(")) note = text->GetLabel();
              })
        .Toggle(ServoWizard::ID_FIRST_TOGGLE, true)
        .WaitUntil("power on sent", [&] { return station.peer.messages().size() == 3; })
        .Press(wxID_FORWARD)
        .Press(wxID_FORWARD);
    driver.Start();
    watch.Start();
    station.PressCalibrate();
    std::printf("%s: wizard up after %ld ms with %zu buttons\n", c.name, openMs, buttons);
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(note, c.note);
    EXPECT_LT(openMs, 3000);
    // Each power object offered is switched off once at the end.
    std::vector<vurn::Bytes> expected = {vurn::buildCalBegin(kPoweredServo), vurn::buildSetOutput(kPoweredServo, 1500),
                                         vurn::buildSetOutput(c.power[0], 255)};
    for (std::size_t k = 0; k < c.buttons; ++k) expected.push_back(vurn::buildSetOutput(c.power[k], 0));
    expected.push_back(vurn::buildCalStore(kPoweredServo, 1500, 1500, 0xFFFFFFFF));
    expected.push_back(vurn::buildCalEnd(kPoweredServo));
    expected.push_back(vurn::buildObjectListRequest());
    ExpectWire(station.RunMessages(), expected);
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

std::vector<std::uint32_t> PowerObjectsOfThePanel(std::size_t count) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t n = 0; ids.size() < count; ++n) ids.push_back(0x12389000u | ((n >> 8) << 8) | (n & 0xFFu));
    return ids;
}

const PowerCase kPowerLists[] = {
    {"OnePowerObjectOverAndOver", {kPower}, 1, ""},
    {"TwoPowerObjectsOverAndOver", {kPower, 0x12389002}, 2, ""},
    // A page of 4,096 buttons took ten seconds to build: the first 32 are offered.
    {"EveryPowerObjectThePanelCanHave", PowerObjectsOfThePanel(4096), 32,
     "(4064 more power objects of this panel are not offered.)"},
};

INSTANTIATE_TEST_SUITE_P(Lists, HostilePowerList, testing::ValuesIn(kPowerLists),
                         [](const testing::TestParamInfo<PowerCase>& info) { return info.param.name; });

}  // namespace

namespace {

// --- 6. The list read again while an analog input run goes on ---------------

wxString Label(const WizardDriver& driver, int id) {
    auto* label = dynamic_cast<wxStaticText*>(driver.Find(id));
    return label ? label->GetLabel() : wxString();
}

// Messages about `id` in `messages`.
std::vector<vurn::Message> About(const std::vector<vurn::Message>& messages, std::uint32_t id) {
    std::vector<vurn::Message> about;
    for (const vurn::Message& m : messages)
        if (vurn::parseObjectId(m) == id) about.push_back(m);
    return about;
}

// An object list nobody asked for rebuilds the device list and clears its
// selection, a connect notice empties it; the values sent after either
// still reach the wizard, the chains they start leave the object out, and
// Finish stores what the wizard showed last.
TEST(HostileRelistDuringRun, LiveValuesFollowTheRunAndTheStoredValuesAreTheLastShown) {
    caltest::AssertRecorder asserts;
    ConnectedWindow station(Installation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kTwoPoint));
    const vurn::Bytes relist = vurn::buildObjectList({kTwoPoint, kThreePoint, kPoweredServo, kPower, kPlainServo});
    // The `count`th chain since the start has asked about its last entry,
    // and the list shows the table.
    const auto chainsOver = [&](std::size_t count) {
        return [&station, count] {
            std::size_t ends = 0;
            for (const vurn::Message& m : station.peer.messagesOfType(vurn::MsgCalEnd))
                ends += vurn::parseObjectId(m) == kPoweredServo;
            return ends == count && station.access.listCtrl()->GetItemCount() == 4;
        };
    };

    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(InputWizard::ID_MIN_PAGE)
        .Step("11", [] { return true; }, [&] { station.peer.send(vurn::buildInputValue(kTwoPoint, 11)); })
        .WaitUntil("label 11", [&] { return Label(driver, InputWizard::ID_MIN_VALUE) == "11"; })
        .Step("unasked list", [] { return true; }, [&] { station.peer.send(relist); })
        .WaitUntil("the list rebuilt", chainsOver(1))
        .Step("22", [] { return true; }, [&] { station.peer.send(vurn::buildInputValue(kTwoPoint, 22)); })
        .WaitUntil("label 22", [&] { return Label(driver, InputWizard::ID_MIN_VALUE) == "22"; })
        .Press(wxID_FORWARD)
        .OnPage(InputWizard::ID_MAX_PAGE)
        .Step("notice", [] { return true; },
              [&] { station.peer.send(vurn::buildConnectDisconnectNotice()); })
        .WaitUntil("the table read again", chainsOver(2))
        .Step("77", [] { return true; }, [&] { station.peer.send(vurn::buildInputValue(kTwoPoint, 77)); })
        .WaitUntil("label 77", [&] { return Label(driver, InputWizard::ID_MAX_VALUE) == "77"; })
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    // Up to the run's own re-read (the second request), the object appears
    // only in the run's messages: no chain asked about it.
    ASSERT_TRUE(guitest::WaitFor([&] { return station.peer.messagesOfType(vurn::MsgObjectListRequest).size() == 2; }));
    EXPECT_TRUE(station.WaitForList());
    const std::vector<vurn::Message> sent = station.peer.messages();
    auto runEnd = sent.begin();
    for (int requests = 0; runEnd != sent.end() && requests < 2; ++runEnd)
        requests += runEnd->type == vurn::MsgObjectListRequest;
    ExpectWire(About({sent.begin(), runEnd}, kTwoPoint),
               {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint),
                vurn::buildCalStore(kTwoPoint, 22, 77, 0xFFFFFFFF), vurn::buildInputStop(kTwoPoint),
                vurn::buildCalEnd(kTwoPoint)});
    // The re-read at the end of the run asks about it again.
    EXPECT_EQ(About({runEnd, sent.end()}, kTwoPoint).size(), 3u);
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

}  // namespace
