// How a calibration run starts and ends: Finish, Cancel, the close box, the
// object unplugged, the server gone, nothing to run.
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "tests/support/RunChecks.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kTwoPoint;
using testids::kPoweredServo;
using testids::kPlainServo;
using testids::kPower;

namespace {

using InputWizard = CVURN_AnalogInputCalWizard;
using ServoWizard = CVURN_ServoGaugeCalWizard;

std::size_t TopLevelWindowCount() { return wxTopLevelWindows.GetCount(); }

// A key pressed in the device list: it reaches the list through the window
// that draws its rows, and a key press the list takes makes no character.
void PressKey(wxListCtrl* list, int key) {
    wxWindow* rows = list->GetTargetWindow();
    for (const wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR}) {
        wxKeyEvent event(type);
        event.m_keyCode = key;
        event.SetEventObject(rows);
        if (rows->GetEventHandler()->ProcessEvent(event)) break;
    }
}

// How a run ends, each with the box it shows (if any) and what went over the
// wire. The server may unplug the object under calibration (a new object
// list without it) or go away; either closes the wizard at once as its close
// box does (the power object it had switched on is switched off where the
// server can still hear it), one box says why nothing was stored, and there
// is no second box. A list that unplugs the object restarts the state
// queries, and the server is told to hold the answer, so that the wire stays
// exact.
struct EndingCase {
    const char* name;
    std::uint32_t target;
    enum How { Finish, Cancel, CloseBox, Unplugged, ServerGone } how;
    std::vector<vurn::Bytes> before;  // what the run sent before it was ended
    std::vector<vurn::Bytes> after;   // and afterwards
    const char* box;                  // the one box, or nullptr
    long focusAfter;                  // the row with the focus once the list is back, or -1
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class CalRunEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(CalRunEnding, ShowsOneBoxAtMostAndSendsWhatTheEndingAllows) {
    const EndingCase& c = GetParam();
    // The names file names the powered servo only.
    const std::string stem = "calending" + std::to_string(getpid());
    const std::string file = stem + "_ObjectNames.txt";
    {
        std::ofstream names(file);
        names << "0x12384201 Left fuel gauge\n";
    }
    caltest::AssertRecorder asserts;
    ConnectedWindow station({{kTwoPoint, kPoweredServo, kPower, kPlainServo}, {}, stem, nullptr});
    std::remove(file.c_str());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(c.target));
    const std::size_t windowsBefore = TopLevelWindowCount();

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(caltest::FirstPageOf(c.target));
    if (c.target == kPoweredServo)
        driver.Toggle(ServoWizard::ID_FIRST_TOGGLE, true);
    else
        driver.Step("server reports a value", [] { return true; },
                    [&] { station.peer.send(vurn::buildInputValue(c.target, 77)); });
    driver.WaitUntil("the run's first messages arrived",
                     [&] { return station.peer.messages().size() == c.before.size(); });
    const std::vector<std::uint32_t> remaining = {kPower, kPlainServo};
    switch (c.how) {
    case EndingCase::Finish:
        // The minimum is what the page shows when Next is pressed.
        driver
            .WaitUntil("first value shown",
                       [&] {
                           wxWindow* label = driver.Find(InputWizard::ID_MIN_VALUE);
                           return label && label->GetLabel() == "77";
                       })
            .Press(wxID_FORWARD)
            .Step("server reports another value", [] { return true; },
                  [&] { station.peer.send(vurn::buildInputValue(c.target, 900)); })
            .WaitUntil("value shown",
                       [&] {
                           wxWindow* label = driver.Find(InputWizard::ID_MAX_VALUE);
                           return label && label->GetLabel() == "900";
                       })
            .Press(wxID_FORWARD);
        break;
    case EndingCase::Cancel: driver.Press(wxID_CANCEL); break;
    case EndingCase::CloseBox: driver.CloseBox(); break;
    case EndingCase::Unplugged:
        driver.Step("the object is unplugged", [] { return true; }, [&] {
            station.server.setAnswerStateRequests(false);
            station.server.setObjects(remaining);
            station.peer.send(vurn::buildObjectList(remaining));
        });
        break;
    case EndingCase::ServerGone:
        driver.Step("the server goes away", [] { return true; }, [&] { station.peer.closeConnection(); });
        break;
    }
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    std::vector<vurn::Bytes> expected = c.before;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    if (c.how == EndingCase::ServerGone) {
        ASSERT_TRUE(guitest::WaitFor([&] { return station.peer.peerClosed(); }));
        ExpectWire(station.peer.messages(), expected);
    } else {
        ExpectWire(station.RunMessages(), expected);
    }
    std::vector<wxString> boxes;
    for (const auto& seen : answerer.seen())
        if (!seen.title.StartsWith("Calibration of")) boxes.push_back(seen.title + ": " + seen.message);
    EXPECT_EQ(boxes, c.box ? std::vector<wxString>{wxString("VURN Calibration: ") + c.box}
                           : std::vector<wxString>{});

    // The run deleted the wizard once; nothing is left to delete later.
    EXPECT_EQ(station.access.wizard(), nullptr);
    EXPECT_EQ(station.access.calObjectId(), 0u);

    // The list is rebuilt with no row selected; the run's row keeps the
    // focus, so that Down moves on to the next object.
    if (c.how == EndingCase::Unplugged) {
        // The list comes once the server answers the state queries again.
        station.server.setAnswerStateRequests(true);
        station.peer.send(vurn::buildConnectDisconnectNotice());
    }
    if (c.how != EndingCase::ServerGone) {
        ASSERT_TRUE(station.WaitForList());
    }
    wxListCtrl* list = station.list();
    EXPECT_EQ(station.access.selectedIndex(), -1);
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    if (c.focusAfter >= 0) {
        EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), c.focusAfter);
        wxWindow* focus = wxWindow::FindFocus();
        EXPECT_TRUE(focus == list || (focus && focus->GetParent() == list));
    }
    {
        // Calibrate, and Enter on the row with the focus, start nothing.
        guitest::ModalAnswerer cancel([](wxDialog*) { return wxID_CANCEL; });
        station.peer.clearReceived();
        station.PressCalibrate();
        PressKey(list, WXK_RETURN);
        guitest::Pump(100);
        EXPECT_TRUE(cancel.seen().empty());
        EXPECT_TRUE(station.peer.received().empty());
    }
    // Down selects the next object, Space the one just calibrated.
    const long picked = c.how == EndingCase::Cancel ? c.focusAfter : c.focusAfter + 1;
    if (c.focusAfter >= 0 && picked < list->GetItemCount()) {
        PressKey(list, c.how == EndingCase::Cancel ? WXK_SPACE : WXK_DOWN);
        EXPECT_EQ(station.access.selectedIndex(), picked);
        EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), picked);
    }
    guitest::Pump(100);
    EXPECT_EQ(TopLevelWindowCount(), windowsBefore);
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

const EndingCase kEndings[] = {
    {"Finish", kTwoPoint, EndingCase::Finish,
     {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint)},
     {vurn::buildCalStore(kTwoPoint, 77, 900, 0xFFFFFFFF), vurn::buildInputStop(kTwoPoint), vurn::buildCalEnd(kTwoPoint),
      vurn::buildObjectListRequest()},
     nullptr, 0},
    {"Cancel", kTwoPoint, EndingCase::Cancel,
     {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint)},
     {vurn::buildInputStop(kTwoPoint), vurn::buildCalEnd(kTwoPoint), vurn::buildObjectListRequest()},
     nullptr, 0},
    {"CloseBoxWithPowerOn", kPoweredServo, EndingCase::CloseBox,
     {vurn::buildCalBegin(kPoweredServo), vurn::buildSetOutput(kPoweredServo, 0), vurn::buildSetOutput(kPower, 255)},
     {vurn::buildSetOutput(kPower, 0), vurn::buildCalEnd(kPoweredServo), vurn::buildObjectListRequest()},
     nullptr, 2},
    // The names file does not name the input: its number names it.
    {"AnalogInputUnplugged", kTwoPoint, EndingCase::Unplugged,
     {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint)},
     // The table still holds the input, the first entry; the restarted
     // query chain leaves it out while it is under calibration.
     {vurn::buildCalBegin(kPlainServo), vurn::buildCalStateRequest(kPlainServo),
      vurn::buildServoRangeRequest(kPlainServo), vurn::buildCalEnd(kPlainServo), vurn::buildInputStop(kTwoPoint),
      vurn::buildCalEnd(kTwoPoint), vurn::buildObjectListRequest()},
     "Device 0x12305300 is no longer connected. The calibration was not stored.", -1},
    {"ServoGaugeWithPowerOnUnplugged", kPoweredServo, EndingCase::Unplugged,
     {vurn::buildCalBegin(kPoweredServo), vurn::buildSetOutput(kPoweredServo, 0), vurn::buildSetOutput(kPower, 255)},
     {vurn::buildCalBegin(kTwoPoint), vurn::buildCalStateRequest(kTwoPoint), vurn::buildCalEnd(kTwoPoint),
      vurn::buildSetOutput(kPower, 0), vurn::buildCalEnd(kPoweredServo), vurn::buildObjectListRequest()},
     "Left fuel gauge is no longer connected. The calibration was not stored.", -1},
    // Nothing reaches a server that has gone; the wizard does not wait for
    // Finish to say so.
    {"AnalogInputServerGone", kTwoPoint, EndingCase::ServerGone,
     {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint)},
     {},
     "The connection to the server was lost. The calibration was not stored.", -1},
    {"ServoGaugeWithPowerOnServerGone", kPoweredServo, EndingCase::ServerGone,
     {vurn::buildCalBegin(kPoweredServo), vurn::buildSetOutput(kPoweredServo, 0), vurn::buildSetOutput(kPower, 255)},
     {},
     "The connection to the server was lost. The calibration was not stored.", -1},
};

INSTANTIATE_TEST_SUITE_P(Endings, CalRunEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// The server goes away while Finish asks about the record: the answer
// stores nothing, and the loss is told once.
TEST(CalRunEndingWhileAsked, ServerGoneWhileTheQuestionShows) {
    ConnectedWindow station({{kTwoPoint}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kTwoPoint));

    guitest::ModalAnswerer answerer([&](wxDialog* dialog) {
        if (dynamic_cast<wxWizard*>(dialog)) return static_cast<int>(wxID_NONE);
        if (answerer.seen().size() == 2) {
            // The question: the server goes, the tool sees it (as its loss
            // notification would tell it), the user says Yes.
            station.peer.closeConnection();
            station.dialog->CloseConnection();
            return static_cast<int>(wxID_YES);
        }
        return static_cast<int>(wxID_OK);
    });
    WizardDriver driver([&] { return station.access.wizard(); });
    // One value, taken as the minimum and the maximum: the question.
    driver.OnPage(InputWizard::ID_MIN_PAGE)
        .Step("server reports a value", [] { return true; },
              [&] { station.peer.send(vurn::buildInputValue(kTwoPoint, 5)); })
        .WaitUntil("value shown", [&] { return driver.Wizard()->m_currentValue == 5; })
        .Press(wxID_FORWARD)
        .OnPage(InputWizard::ID_MAX_PAGE)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    ASSERT_EQ(answerer.seen().size(), 3u);
    EXPECT_TRUE(answerer.seen()[1].message.EndsWith("Store this calibration anyway?"));
    EXPECT_EQ(answerer.seen()[2].message, "The connection to the server was lost. The calibration was not stored.");
    EXPECT_TRUE(station.peer.messagesOfType(vurn::MsgCalStore).empty());
    EXPECT_EQ(station.access.wizard(), nullptr);
}

// Screenshots of the two boxes that end a run from outside.
TEST(CalRunEndingScreenshots, UnpluggedAndServerGone) {
    for (const bool unplugged : {true, false}) {
        ConnectedWindow station({{kTwoPoint, kPlainServo}, {}, "", nullptr});
        ASSERT_TRUE(station.ready());
        ASSERT_TRUE(station.Select(kTwoPoint));
        guitest::BoxPhotographer photographer(unplugged ? "box-object-unplugged" : "box-server-gone", wxID_OK);
        WizardDriver driver([&] { return station.access.wizard(); });
        driver.OnPage(InputWizard::ID_MIN_PAGE).Step("the run is ended from outside", [] { return true; }, [&] {
            if (unplugged) {
                station.server.setObjects({kPlainServo});
                station.peer.send(vurn::buildObjectList({kPlainServo}));
            } else {
                station.peer.closeConnection();
            }
        });
        driver.Start();
        station.PressCalibrate();
        EXPECT_EQ(driver.Failure(), "");
        EXPECT_EQ(photographer.count(), 1);
    }
}

TEST(CalNothingToRun, NoRowSelectedSendsNothing) {
    ConnectedWindow station({{kTwoPoint, kPoweredServo}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_EQ(station.access.selectedIndex(), -1);

    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    station.PressCalibrate();
    guitest::Pump(200);
    EXPECT_TRUE(station.peer.received().empty());
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(station.access.listCtrl()->GetItemCount(), 2);
}

// The socket closed while the table still holds the selected object: the run
// does not start, and the table is emptied as a re-read without a server does.
TEST(CalNothingToRun, DisconnectedShowsNoWizardAndEmptiesTheTable) {
    ConnectedWindow station({{kTwoPoint, kPoweredServo}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPoweredServo));
    station.access.socket()->Close();

    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    station.PressCalibrate();
    guitest::Pump(200);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_TRUE(station.peer.received().empty());
    EXPECT_EQ(station.access.calObjectId(), 0u);
    EXPECT_TRUE(station.access.calObjects().empty());
    EXPECT_EQ(station.access.listCtrl()->GetItemCount(), 0);
    EXPECT_EQ(station.access.selectedIndex(), -1);
}

// An identifier that only a servo-range answer put into the table has no
// wizard: the run ends at once, as after Cancel.
TEST(CalNothingToRun, ObjectWithoutWizardEndsAtOnce) {
    constexpr std::uint32_t kStray = 0x12306100;
    guitest::ServerSetup setup{{kTwoPoint, kPoweredServo}, {}, "", nullptr};
    setup.wrap = [](testsupport::LoopbackPeer::Responder base) {
        return [base](const vurn::Message& m) {
            std::vector<vurn::Bytes> replies = base(m);
            if (m.type == vurn::MsgObjectListRequest)
                replies.insert(replies.begin(), vurn::buildServoRange(kStray, 0, 0));
            return replies;
        };
    };
    // The stray entry shows as a row of its own.
    ConnectedWindow station(setup, 3);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kStray));

    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    station.PressCalibrate();
    ExpectWire(station.RunMessages(), {vurn::buildCalBegin(kStray), vurn::buildCalEnd(kStray),
                                       vurn::buildObjectListRequest()});
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(station.access.calObjectId(), 0u);
    EXPECT_TRUE(station.WaitForList());
}

// The wizard's caption: "Calibration of " and the object's name, its number
// when the names file does not name it, and "Device" and its number without
// a names table. Activating the row (double-click, Enter) starts the run.
struct TitleCase {
    const char* name;
    bool namesStemAnswered;
    const char* namesFileLine;
    const char* caption;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class CalWizardCaption : public testing::TestWithParam<TitleCase> {};

TEST_P(CalWizardCaption, NamesTheObject) {
    const TitleCase& c = GetParam();
    constexpr std::uint32_t kId = 0x1A305300;
    const std::string stem = "caltitle" + std::to_string(getpid());
    const std::string file = stem + "_ObjectNames.txt";
    {
        std::ofstream names(file);
        names << c.namesFileLine << "\n";
    }
    guitest::ServerSetup setup{{kId}, {}, stem, nullptr};
    if (!c.namesStemAnswered)
        setup.wrap = [](testsupport::LoopbackPeer::Responder base) {
            return [base](const vurn::Message& m) {
                return m.type == vurn::MsgNamesStemRequest ? std::vector<vurn::Bytes>{} : base(m);
            };
        };
    ConnectedWindow station(setup);
    std::remove(file.c_str());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kId));

    WizardDriver driver([&] { return station.access.wizard(); });
    wxString caption;
    driver.OnPage(InputWizard::ID_MIN_PAGE)
        .Step("read the caption", [] { return true; }, [&] { caption = driver.Wizard()->GetTitle(); })
        .Press(wxID_CANCEL);
    driver.Start();
    station.ActivateSelectedRow();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(caption, wxString::FromUTF8(c.caption));
}

const TitleCase kTitles[] = {
    {"Named", true, "0x1A305300 Throttle \xC3\xA4xis", "Calibration of Throttle \xC3\xA4xis"},
    {"NotNamed", true, "0x1A305400 Other axis", "Calibration of 0x1a305300"},
    {"NoNamesTable", false, "", "Calibration of Device 0x1A305300"},
};

INSTANTIATE_TEST_SUITE_P(Titles, CalWizardCaption, testing::ValuesIn(kTitles),
                         [](const testing::TestParamInfo<TitleCase>& info) { return info.param.name; });

}  // namespace
