// How a calibration run starts and ends apart from Finish and Cancel: the
// object vanishing from the server, the connection lost, nothing to run.
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/wizard.h>

#include "calibration/VURN_CalWizard.h"
#include "tests/calibration/CalibrationStation.h"
#include "tests/calibration/WizardDriver.h"
#include "tests/support/GuiTest.h"

using caltest::CalibrationStation;
using caltest::ExpectWire;
using caltest::WizardDriver;

namespace {

constexpr std::uint32_t kInput = 0x12305300;
constexpr std::uint32_t kServo = 0x12384201;
constexpr std::uint32_t kPower = 0x12389001;
constexpr std::uint32_t kPlainServo = 0x12381001;

enum { FIRST_PAGE = 6000, MIN_LABEL = 6003, FIRST_TOGGLE = 6004 };

std::size_t TopLevelWindowCount() { return wxTopLevelWindows.GetCount(); }

// The server sends a new object list without the object under calibration
// (it was unplugged). The wizard closes as if cancelled: no record, the
// power object it had switched on is switched off, the calibration ends and
// the table is read again. The list itself restarts the state queries, and
// the server is told to hold the answer, so that the wire stays exact.
struct VanishCase {
    const char* name;
    std::uint32_t target;
    std::vector<std::uint32_t> remaining;
    std::vector<vurn::Bytes> before;  // what the run sent before the list came
    std::vector<vurn::Bytes> after;   // and afterwards, up to MsgObjectListRequest
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }

class CalObjectVanishes : public testing::TestWithParam<VanishCase> {};

TEST_P(CalObjectVanishes, ClosesTheWizardAndEndsTheRunAsCancelled) {
    const VanishCase& c = GetParam();
    caltest::AssertRecorder asserts;
    CalibrationStation station({{kInput, kServo, kPower, kPlainServo}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(c.target));
    const std::size_t windowsBefore = TopLevelWindowCount();

    WizardDriver driver([&] { return station.access->wizard(); });
    driver.OnPage(FIRST_PAGE);
    if (c.target == kServo)
        driver.Toggle(FIRST_TOGGLE, true);
    else
        driver.Step("server reports a value", [] { return true; },
                    [&] { station.peer.send(vurn::buildInputValue(c.target, 77)); });
    driver
        .WaitUntil("the run's first messages arrived",
                   [&] { return station.peer.messages().size() == c.before.size(); })
        .Step("the object vanishes", [] { return true; },
              [&] {
                  station.server.setAnswerStateRequests(false);
                  station.server.setObjects(c.remaining);
                  station.peer.send(vurn::buildObjectList(c.remaining));
              });
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    std::vector<vurn::Bytes> expected = c.before;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    ExpectWire(station.RunMessages(), expected);

    // The run deleted the wizard once; nothing is left to delete later.
    EXPECT_EQ(station.access->wizard(), nullptr);
    EXPECT_EQ(station.access->calObjectId(), 0u);
    guitest::Pump(100);
    EXPECT_EQ(TopLevelWindowCount(), windowsBefore);
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

const VanishCase kVanishes[] = {
    {"AnalogInput",
     kInput,
     {kServo, kPower, kPlainServo},
     {vurn::buildCalBegin(kInput), vurn::buildInputStart(kInput)},
     // The table still holds the input, the first entry; the restarted
     // query chain leaves it out while it is under calibration.
     {vurn::buildCalBegin(kPlainServo), vurn::buildCalStateRequest(kPlainServo),
      vurn::buildServoRangeRequest(kPlainServo), vurn::buildCalEnd(kPlainServo), vurn::buildInputStop(kInput),
      vurn::buildCalEnd(kInput), vurn::buildObjectListRequest()}},
    {"ServoGaugeWithPowerOn",
     kServo,
     {kInput, kPower, kPlainServo},
     {vurn::buildCalBegin(kServo), vurn::buildSetOutput(kServo, 0), vurn::buildSetOutput(kPower, 255)},
     {vurn::buildCalBegin(kInput), vurn::buildCalStateRequest(kInput), vurn::buildCalEnd(kInput),
      vurn::buildSetOutput(kPower, 0), vurn::buildCalEnd(kServo), vurn::buildObjectListRequest()}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, CalObjectVanishes, testing::ValuesIn(kVanishes),
                         [](const testing::TestParamInfo<VanishCase>& info) { return info.param.name; });

// The server goes away while the user works; Finish cannot store the record
// and the user is told so instead of being left to believe it was stored.
TEST(CalConnectionLost, FinishSaysTheRecordWasNotStored) {
    CalibrationStation station({{kInput}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kInput));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access->wizard(); });
    driver.OnPage(FIRST_PAGE)
        .Step("server reports a value", [] { return true; },
              [&] { station.peer.send(vurn::buildInputValue(kInput, 42)); })
        .WaitUntil("value shown",
                   [&] {
                       auto* label = dynamic_cast<wxStaticText*>(driver.Find(MIN_LABEL));
                       return label && label->GetLabel() == "42";
                   })
        .Step("server goes away", [] { return true; }, [&] { station.peer.closeConnection(); })
        .WaitUntil("tool noticed", [&] { return !station.access->socket()->IsConnected(); })
        .Press(wxID_FORWARD)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, "VURN Calibration");
    EXPECT_EQ(answerer.seen()[1].message,
              "The calibration could not be stored: the connection to the server is closed.");
    EXPECT_TRUE(station.peer.messagesOfType(vurn::MsgCalStore).empty());
    EXPECT_EQ(station.access->wizard(), nullptr);
    EXPECT_EQ(station.access->calObjectId(), 0u);
}

// Cancel after the connection was lost is no failure: nothing was to be stored.
TEST(CalConnectionLost, CancelSaysNothing) {
    CalibrationStation station({{kInput}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kInput));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access->wizard(); });
    driver.OnPage(FIRST_PAGE)
        .Step("server goes away", [] { return true; }, [&] { station.peer.closeConnection(); })
        .WaitUntil("tool noticed", [&] { return !station.access->socket()->IsConnected(); })
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(answerer.seen().size(), 1u);
}

TEST(CalNothingToRun, NoRowSelectedSendsNothing) {
    CalibrationStation station({{kInput, kServo}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_EQ(station.access->selectedIndex(), -1);

    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    station.PressCalibrate();
    guitest::Pump(200);
    EXPECT_TRUE(station.peer.received().empty());
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(station.access->listCtrl()->GetItemCount(), 2);
}

// The socket closed while the table still holds the selected object: the run
// does not start, and the table is emptied as a re-read without a server does.
TEST(CalNothingToRun, DisconnectedShowsNoWizardAndEmptiesTheTable) {
    CalibrationStation station({{kInput, kServo}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kServo));
    station.access->socket()->Close();

    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    station.PressCalibrate();
    guitest::Pump(200);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_TRUE(station.peer.received().empty());
    EXPECT_EQ(station.access->calObjectId(), 0u);
    EXPECT_TRUE(station.access->calObjects().empty());
    EXPECT_EQ(station.access->listCtrl()->GetItemCount(), 0);
    EXPECT_EQ(station.access->selectedIndex(), -1);
}

// An identifier that only a servo-range answer put into the table has no
// wizard: the run ends at once, as after Cancel.
TEST(CalNothingToRun, ObjectWithoutWizardEndsAtOnce) {
    constexpr std::uint32_t kStray = 0x12306100;
    caltest::StationSetup setup{{kInput, kServo}, {}, "", nullptr};
    setup.wrap = [](guitest::LoopbackPeer::Responder base) {
        return [base](const vurn::Message& m) {
            std::vector<vurn::Bytes> replies = base(m);
            if (m.type == vurn::MsgObjectListRequest)
                replies.insert(replies.begin(), vurn::buildServoRange(kStray, 0, 0));
            return replies;
        };
    };
    CalibrationStation station(setup);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kStray));

    guitest::ModalAnswerer answerer([](wxDialog*) { return wxID_CANCEL; });
    station.PressCalibrate();
    ExpectWire(station.RunMessages(), {vurn::buildCalBegin(kStray), vurn::buildCalEnd(kStray),
                                       vurn::buildObjectListRequest()});
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(station.access->calObjectId(), 0u);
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
    caltest::StationSetup setup{{kId}, {}, stem, nullptr};
    if (!c.namesStemAnswered)
        setup.wrap = [](guitest::LoopbackPeer::Responder base) {
            return [base](const vurn::Message& m) {
                return m.type == vurn::MsgNamesStemRequest ? std::vector<vurn::Bytes>{} : base(m);
            };
        };
    CalibrationStation station(setup);
    std::remove(file.c_str());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kId));

    WizardDriver driver([&] { return station.access->wizard(); });
    wxString caption;
    driver.OnPage(FIRST_PAGE)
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
