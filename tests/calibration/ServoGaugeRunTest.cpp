// Calibration runs of servo gauges: the spin controls drive the servo, the
// toggle buttons switch the power objects of its panel, and whatever ends
// the wizard switches every offered power object off before the run ends.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/wizard.h>

#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "tests/support/RunChecks.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;

namespace {

// A powered servo (class 0x84, subclass 0x2) whose identifier has bit 31 set,
// two power objects on its panel and one on another panel.
constexpr std::uint32_t kServo = 0xA1284201;
constexpr std::uint32_t kPowerA = 0xA1289002;
constexpr std::uint32_t kPowerB = 0xA1289001;
constexpr std::uint32_t kOtherPanelPower = 0xA1389003;
// A servo without power section (class 0x81).
constexpr std::uint32_t kPlainServo = 0xA1281001;

using ServoWizard = CVURN_ServoGaugeCalWizard;

guitest::ServerSetup PoweredSetup() {
    // Power objects arrive B after A after the other panel's: buttons follow
    // arrival order, not identifier order.
    return {{kOtherPanelPower, kServo, kPowerA, kPowerB, kPlainServo},
            {{kServo, {1000, 2000}}, {kPlainServo, {0, 1000}}},
            "",
            nullptr};
}

vurn::Bytes Out(std::uint32_t id, std::uint32_t value) { return vurn::buildSetOutput(id, value); }

std::size_t OutputsSent(const ConnectedWindow& station) {
    return station.peer.messagesOfType(vurn::MsgSetOutput).size();
}

wxToggleButton* Toggle(const WizardDriver& driver, int k) {
    return dynamic_cast<wxToggleButton*>(driver.Find(ServoWizard::ID_FIRST_TOGGLE + k));
}

wxSpinCtrl* Spin(const WizardDriver& driver, int id) { return dynamic_cast<wxSpinCtrl*>(driver.Find(id)); }

// Texts of the static texts on the first page.
std::vector<wxString> FirstPageTexts(const WizardDriver& driver) {
    std::vector<wxString> texts;
    if (wxWindow* page = driver.Find(ServoWizard::ID_MIN_PAGE))
        for (wxWindow* child : page->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) texts.push_back(text->GetLabel());
    return texts;
}

TEST(CalServoGaugeRun, OffersOnlyThePowerObjectsOfItsPanelInArrivalOrder) {
    ConnectedWindow station(PoweredSetup());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kServo));

    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<wxString> labels;
    bool thirdButton = true;
    std::vector<wxString> texts;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("read the page", [] { return true; },
              [&] {
                  for (int k = 0; k < 2; ++k)
                      labels.push_back(Toggle(driver, k) ? Toggle(driver, k)->GetLabel() : "<none>");
                  thirdButton = driver.Find(ServoWizard::ID_FIRST_TOGGLE + 2) != nullptr;
                  texts = FirstPageTexts(driver);
              })
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    EXPECT_EQ(labels, (std::vector<wxString>{"A1289002", "A1289001"}));
    EXPECT_FALSE(thirdButton);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(),
              "To calibrate the servo you have to enable it's power.\n\nThe following power objects "
              "are available.\nYou may have to try all of them, to find the right one.");
}

// The whole conversation of one powered servo calibration: the start value,
// switching from one power object to the other (off before on), releasing,
// the servo following the spin controls on both pages, and Finish switching
// every offered power object off before the record goes out.
TEST(CalServoGaugeRun, DrivesServoAndPowerObjectsAndStoresMinimumAndMaximum) {
    ConnectedWindow station(PoweredSetup());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kServo));

    WizardDriver driver([&] { return station.access.wizard(); });
    bool aReleasedByB = false;
    int minSpinOnReturn = 0;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .WaitUntil("start value sent", [&] { return OutputsSent(station) == 1; })
        .Toggle(ServoWizard::ID_FIRST_TOGGLE, true)
        .WaitUntil("A on", [&] { return OutputsSent(station) == 2; })
        .Toggle(ServoWizard::ID_FIRST_TOGGLE + 1, true)
        .WaitUntil("A off, B on", [&] { return OutputsSent(station) == 4; })
        .Step("A released", [] { return true; }, [&] { aReleasedByB = !Toggle(driver, 0)->GetValue(); })
        .Toggle(ServoWizard::ID_FIRST_TOGGLE + 1, false)
        .Spin(ServoWizard::ID_MIN_SPIN, 1100)
        .Press(wxID_FORWARD)
        .OnPage(ServoWizard::ID_MAX_PAGE)
        .Spin(ServoWizard::ID_MAX_SPIN, 1900)
        .Press(wxID_BACKWARD)
        .OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("min spin shows the current value", [] { return true; },
              [&] { minSpinOnReturn = Spin(driver, ServoWizard::ID_MIN_SPIN)->GetValue(); })
        .Spin(ServoWizard::ID_MIN_SPIN, 1200)
        .Press(wxID_FORWARD)
        .OnPage(ServoWizard::ID_MAX_PAGE)
        .Spin(ServoWizard::ID_MAX_SPIN, 1800)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    EXPECT_TRUE(aReleasedByB);
    EXPECT_EQ(minSpinOnReturn, 1900);
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kServo), Out(kServo, 1500), Out(kPowerA, 255), Out(kPowerA, 0),
                Out(kPowerB, 255), Out(kPowerB, 0), Out(kServo, 1100), Out(kServo, 1900),
                Out(kServo, 1200), Out(kServo, 1800), Out(kPowerA, 0), Out(kPowerB, 0),
                vurn::buildCalStore(kServo, 1200, 1800, 0xFFFFFFFF), vurn::buildCalEnd(kServo),
                vurn::buildObjectListRequest()});
}

// Finish with the servo where it started asks first. No leaves the wizard
// on its last page and sends nothing; a record that works is then stored
// without a question.
TEST(CalServoGaugeRun, UnmovedServoIsAskedAboutAndNoGoesBack) {
    ConnectedWindow station(PoweredSetup());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));

    guitest::ModalAnswerer answerer([](wxDialog* dialog) {
        return dynamic_cast<wxWizard*>(dialog) ? wxID_NONE : wxID_NO;
    });
    WizardDriver driver([&] { return station.access.wizard(); });
    int pageAfterNo = 0;
    std::vector<std::string> sentAfterNo;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Press(wxID_FORWARD)
        .OnPage(ServoWizard::ID_MAX_PAGE)
        .Press(wxID_FORWARD)
        // The start value may still be on its way.
        .Step("answered No", [&] { return station.peer.messages().size() >= 2; },
              [&] {
                  pageAfterNo = driver.CurrentPageId();
                  sentAfterNo = caltest::Describe(station.peer.messages());
              })
        .Spin(ServoWizard::ID_MAX_SPIN, 800)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    EXPECT_EQ(pageAfterNo, ServoWizard::ID_MAX_PAGE);
    EXPECT_EQ(sentAfterNo, caltest::Describe({vurn::buildCalBegin(kPlainServo), Out(kPlainServo, 500)}));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, "VURN Calibration");
    EXPECT_EQ(answerer.seen()[1].message,
              "The minimum and the maximum are both 500, so the gauge would not move.\n\n"
              "Store this calibration anyway?");
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kPlainServo), Out(kPlainServo, 500), Out(kPlainServo, 800),
                vurn::buildCalStore(kPlainServo, 500, 800, 0xFFFFFFFF), vurn::buildCalEnd(kPlainServo),
                vurn::buildObjectListRequest()});
}

// A power button keeps its number as its label; the name the names file
// gives its object is its tooltip.
TEST(CalServoGaugeRun, PowerButtonsCarryTheirObjectsNamesAsTooltips) {
    const std::string stem = "powernames" + std::to_string(getpid());
    const std::string file = stem + "_ObjectNames.txt";
    {
        std::ofstream names(file);
        names << "0xA1289001 Left panel lamps\n";
    }
    guitest::ServerSetup setup = PoweredSetup();
    setup.namesStem = stem;
    ConnectedWindow station(setup);
    std::remove(file.c_str());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kServo));

    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<wxString> labels, tips;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("read the buttons", [] { return true; },
              [&] {
                  for (int k = 0; k < 2; ++k) {
                      if (!Toggle(driver, k)) continue;
                      labels.push_back(Toggle(driver, k)->GetLabel());
                      tips.push_back(Toggle(driver, k)->GetToolTipText());
                  }
              })
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    EXPECT_EQ(labels, (std::vector<wxString>{"A1289002", "A1289001"}));
    EXPECT_EQ(tips, (std::vector<wxString>{"", "Left panel lamps"}));
}

// However the wizard ends with a power object on, the power-off requests it
// queues on the way out reach the server before the calibration ends.
struct EndCase {
    const char* name;
    bool onSecondPage;
    enum { Finish, Cancel, CloseBox } how;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class CalServoGaugeEnd : public testing::TestWithParam<EndCase> {};

TEST_P(CalServoGaugeEnd, SwitchesThePressedPowerObjectOff) {
    const EndCase& c = GetParam();
    ConnectedWindow station(PoweredSetup());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kServo));

    // Finish without moving the servo is asked about, and answered Yes.
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Toggle(ServoWizard::ID_FIRST_TOGGLE + 1, true)
        .WaitUntil("B on", [&] { return OutputsSent(station) == 2; });
    if (c.onSecondPage) driver.Press(wxID_FORWARD).OnPage(ServoWizard::ID_MAX_PAGE);
    if (c.how == EndCase::Finish)
        driver.Press(wxID_FORWARD);
    else if (c.how == EndCase::Cancel)
        driver.Press(wxID_CANCEL);
    else
        driver.CloseBox();
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    std::vector<vurn::Bytes> expected = {vurn::buildCalBegin(kServo), Out(kServo, 1500),
                                         Out(kPowerB, 255), Out(kPowerA, 0), Out(kPowerB, 0)};
    if (c.how == EndCase::Finish) expected.push_back(vurn::buildCalStore(kServo, 1500, 1500, 0xFFFFFFFF));
    expected.push_back(vurn::buildCalEnd(kServo));
    expected.push_back(vurn::buildObjectListRequest());
    ExpectWire(station.RunMessages(), expected);
}

const EndCase kEnds[] = {
    {"Finish", true, EndCase::Finish},
    {"CancelOnFirstPage", false, EndCase::Cancel},
    {"CancelOnSecondPage", true, EndCase::Cancel},
    {"CloseBox", false, EndCase::CloseBox},
};

INSTANTIATE_TEST_SUITE_P(Ends, CalServoGaugeEnd, testing::ValuesIn(kEnds),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST(CalServoGaugeRun, ClassEightyOneHasNoPowerSection) {
    ConnectedWindow station(PoweredSetup());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);  // 500 and 500
    WizardDriver driver([&] { return station.access.wizard(); });
    bool anyToggle = true;
    std::vector<wxString> texts;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("read the page", [] { return true; },
              [&] {
                  anyToggle = driver.Find(ServoWizard::ID_FIRST_TOGGLE) != nullptr;
                  texts = FirstPageTexts(driver);
              })
        .Press(wxID_FORWARD)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    EXPECT_FALSE(anyToggle);
    EXPECT_EQ(texts, (std::vector<wxString>{
                         "Please move the servo to it's minimum position\n with the control below.",
                         "Outputs 0 to 1000"}));
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kPlainServo), Out(kPlainServo, 500),
                vurn::buildCalStore(kPlainServo, 500, 500, 0xFFFFFFFF), vurn::buildCalEnd(kPlainServo),
                vurn::buildObjectListRequest()});
}

// A powered servo alone on its panel: the power text shows, a line says
// that there is nothing to offer, and ending the wizard has nothing to
// switch off.
TEST(CalServoGaugeRun, PoweredServoWithoutPowerObjectsOnItsPanel) {
    ConnectedWindow station({{kServo, kOtherPanelPower}, {{kServo, {10, 20}}}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kServo));

    WizardDriver driver([&] { return station.access.wizard(); });
    bool anyToggle = true;
    std::vector<wxString> texts;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("read the page", [] { return true; },
              [&] {
                  anyToggle = driver.Find(ServoWizard::ID_FIRST_TOGGLE) != nullptr;
                  texts = FirstPageTexts(driver);
              })
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    EXPECT_FALSE(anyToggle);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "(No power objects are available on this panel.)");
    EXPECT_EQ(texts[3], "Outputs 10 to 20");
    ExpectWire(station.RunMessages(), {vurn::buildCalBegin(kServo), Out(kServo, 15),
                                       vurn::buildCalEnd(kServo), vurn::buildObjectListRequest()});
}

// Output ranges as the server reports them, including ones a spin control
// cannot hold: the controls get a valid signed 32-bit range, the servo starts
// in its middle, and the toolkit never complains.
struct RangeCase {
    const char* name;
    std::uint32_t outputMin, outputMax;
    int spinMin, spinMax, start;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class CalServoGaugeRange : public testing::TestWithParam<RangeCase> {};

TEST_P(CalServoGaugeRange, StartsInTheMiddleOfAValidRange) {
    const RangeCase& c = GetParam();
    caltest::AssertRecorder asserts;
    ConnectedWindow station({{kPlainServo}, {{kPlainServo, {c.outputMin, c.outputMax}}}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);  // a range of one value
    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<int> minSpin, maxSpin;
    const auto read = [](wxSpinCtrl* spin) {
        return spin ? std::vector<int>{spin->GetMin(), spin->GetMax(), spin->GetValue()} : std::vector<int>{};
    };
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("read the controls", [] { return true; },
              [&] {
                  minSpin = read(Spin(driver, ServoWizard::ID_MIN_SPIN));
                  maxSpin = read(Spin(driver, ServoWizard::ID_MAX_SPIN));
              })
        // The user cannot leave the range either.
        .Spin(ServoWizard::ID_MIN_SPIN, c.spinMax == INT_MAX ? INT_MAX : c.spinMax + 1)
        .Press(wxID_FORWARD)
        .Spin(ServoWizard::ID_MAX_SPIN, c.spinMin == INT_MIN ? INT_MIN : c.spinMin - 1)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    EXPECT_EQ(minSpin, (std::vector<int>{c.spinMin, c.spinMax, c.start}));
    EXPECT_EQ(maxSpin, (std::vector<int>{c.spinMin, c.spinMax, c.start}));
    const auto sent = station.RunMessages();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(caltest::Describe({sent[1]}), caltest::Describe({Out(kPlainServo, c.start)}));
    const auto stores = station.peer.messagesOfType(vurn::MsgCalStore);
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(vurn::parseCalStore(stores[0])->minimum, static_cast<std::uint32_t>(c.spinMax));
    EXPECT_EQ(vurn::parseCalStore(stores[0])->maximum, static_cast<std::uint32_t>(c.spinMin));
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

const RangeCase kRanges[] = {
    {"NotYetReported", 0, 0, 0, 0, 0},
    {"ThousandToTwoThousand", 1000, 2000, 1000, 2000, 1500},
    {"OddWidthDropsTheHalf", 1000, 2001, 1000, 2001, 1500},
    {"Inverted", 2000, 1000, 1000, 2000, 1500},
    {"MaximumBeyondInt32", 5, 0xFFFFFFFF, 5, INT_MAX, 5 + (INT_MAX - 5) / 2},
    {"BothBeyondInt32", 0x80000000, 0xFFFFFFFF, INT_MAX, INT_MAX, INT_MAX},
    {"InvertedAndBeyondInt32", 0xFFFFFFFF, 0, 0, INT_MAX, INT_MAX / 2},
};

INSTANTIATE_TEST_SUITE_P(Ranges, CalServoGaugeRange, testing::ValuesIn(kRanges),
                         [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

}  // namespace
