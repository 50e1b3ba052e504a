// Pictures of every wizard page, for a person to look at: texts readable,
// nothing cut off. Each also checks that every control of the page lies
// inside the wizard's client area.
#include <gtest/gtest.h>
#include <wx/sizer.h>

#include <algorithm>
#include <optional>
#include <wx/statbox.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_Gauge.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "link/CalRecord.h"
#include "names/ObjectId.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/WizardDriver.h"

using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kTwoPoint;
using testids::kThreePoint;
using testids::kPoweredServo;
using testids::kPlainServo;

namespace {

using InputWizard = CVURN_AnalogInputCalWizard;
using ServoWizard = CVURN_ServoGaugeCalWizard;

// A powered servo on a panel without power objects.
constexpr std::uint32_t kLoneServo = 0x13384201;

guitest::ServerSetup Installation() {
    return {{kTwoPoint, kThreePoint, kPoweredServo, kPlainServo, kLoneServo, 0x12389001, 0x12389002,
             0x12389003},
            {{kPoweredServo, {1000, 2000}}, {kPlainServo, {0, 65535}}},
            "",
            nullptr};
}

// Windows of the page that stick out of their parent or got less room than
// they need, which cuts them off or wraps their text, by label.
std::vector<std::string> CutOff(CVURN_CalWizard* wizard) {
    std::vector<std::string> cut;
    std::function<void(wxWindow*)> visit = [&](wxWindow* window) {
        const wxRect inside(wxPoint(0, 0), window->GetParent()->GetClientSize());
        const wxSize size = window->GetSize();
        const wxSize best = window->GetBestSize();
        if (!inside.Contains(wxRect(window->GetPosition(), size)) || size.x < best.x || size.y < best.y)
            cut.push_back(window->GetLabel().ToStdString());
        for (wxWindow* child : window->GetChildren())
            if (child->IsShown()) visit(child);
    };
    if (wizard->GetCurrentPage()) visit(wizard->GetCurrentPage());
    return cut;
}

// "Current value:" boxes that do not frame what they hold: narrower than
// 100 pixels or than their label, or with the value not at the left edge of
// the box's interior (it sits there with no border) or cut by its frame.
std::vector<std::string> BadValueBoxes(CVURN_CalWizard* wizard) {
    std::vector<std::string> bad;
    wxWindow* page = wizard->GetCurrentPage();
    if (!page) return bad;
    const int inset = wxSizerFlags::GetDefaultBorder();
    for (wxWindow* child : page->GetChildren()) {
        auto* box = dynamic_cast<wxStaticBox*>(child);
        if (!box) continue;
        const int width = box->GetSize().x;
        if (width < 100 || width < box->GetTextExtent(box->GetLabel()).x + 2 * inset)
            bad.push_back("box " + std::to_string(width) + " wide");
        for (wxWindow* value : box->GetChildren()) {
            const wxRect r = value->GetRect();
            if (r.x != 0 || r.y < 0 || r.GetRight() >= box->GetClientSize().x ||
                r.GetBottom() >= box->GetClientSize().y)
                bad.push_back("value at " + std::to_string(r.x) + ".." + std::to_string(r.GetRight()));
        }
    }
    return bad;
}

struct ShotCase {
    const char* name;
    std::uint32_t id;
    std::vector<std::pair<int, std::string>> pages;  // page id, picture name
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

class CalWizardScreenshots : public testing::TestWithParam<ShotCase> {};

TEST_P(CalWizardScreenshots, EveryPageFitsTheWizard) {
    const ShotCase& c = GetParam();
    ConnectedWindow station(Installation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(c.id));

    WizardDriver driver([&] { return station.access.wizard(); });
    std::map<int, std::vector<std::string>> cut, badBoxes;
    if (vurn::objectKind(c.id) == vurn::ObjectKind::AnalogInput)
        driver.OnPage(c.pages.front().first)
            .Step("server reports", [] { return true; },
                  [&] { station.peer.send(vurn::buildInputValue(c.id, -32768)); });
    for (const auto& [page, picture] : c.pages) {
        const int pageId = page;
        driver.OnPage(pageId);
        if (vurn::objectKind(c.id) == vurn::ObjectKind::AnalogInput)
            driver.WaitUntil("value shown", [&driver, pageId] {
                wxWindow* label =
                    driver.Find(pageId == InputWizard::ID_MIN_PAGE      ? InputWizard::ID_MIN_VALUE
                                : pageId == InputWizard::ID_CENTER_PAGE ? InputWizard::ID_CENTER_VALUE
                                                                        : InputWizard::ID_MAX_VALUE);
                return label && label->GetLabel() == "-32768";
            });
        driver.Screenshot(picture)
            .Step("check layout", [] { return true; },
                  [&cut, &badBoxes, &driver, pageId] {
                      cut[pageId] = CutOff(driver.Wizard());
                      badBoxes[pageId] = BadValueBoxes(driver.Wizard());
                  });
        if (&picture != &c.pages.back().second) driver.Press(wxID_FORWARD);
    }
    driver.Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    ASSERT_EQ(cut.size(), c.pages.size());
    for (const auto& [page, controls] : cut) EXPECT_EQ(controls, std::vector<std::string>{}) << page;
    for (const auto& [page, boxes] : badBoxes) EXPECT_EQ(boxes, std::vector<std::string>{}) << page;
}

const ShotCase kShots[] = {
    {"TwoPoint",
     kTwoPoint,
     {{InputWizard::ID_MIN_PAGE, "wizard-two-point-minimum"},
      {InputWizard::ID_MAX_PAGE, "wizard-two-point-maximum"}}},
    {"ThreePoint",
     kThreePoint,
     {{InputWizard::ID_MIN_PAGE, "wizard-three-point-minimum"},
      {InputWizard::ID_CENTER_PAGE, "wizard-three-point-center"},
      {InputWizard::ID_MAX_PAGE, "wizard-three-point-maximum"}}},
    {"PoweredServo",
     kPoweredServo,
     {{ServoWizard::ID_MIN_PAGE, "wizard-servo-powered-minimum"},
      {ServoWizard::ID_MAX_PAGE, "wizard-servo-powered-maximum"}}},
    {"PlainServo",
     kPlainServo,
     {{ServoWizard::ID_MIN_PAGE, "wizard-servo-plain-minimum"},
      {ServoWizard::ID_MAX_PAGE, "wizard-servo-plain-maximum"}}},
    {"PoweredServoWithoutPowerObjects",
     kLoneServo,
     {{ServoWizard::ID_MIN_PAGE, "wizard-servo-no-power-minimum"},
      {ServoWizard::ID_MAX_PAGE, "wizard-servo-no-power-maximum"}}},
};

INSTANTIATE_TEST_SUITE_P(Wizards, CalWizardScreenshots, testing::ValuesIn(kShots),
                         [](const testing::TestParamInfo<ShotCase>& info) { return info.param.name; });

// The shown windows of the page that lie below its "Current value:" box, by
// label, top to bottom.
std::vector<std::string> BelowValueBox(CVURN_CalWizard* wizard) {
    std::vector<std::string> below;
    wxWindow* page = wizard->GetCurrentPage();
    if (!page) return {"<no page>"};
    int boxBottom = -1;
    for (wxWindow* child : page->GetChildren())
        if (dynamic_cast<wxStaticBox*>(child)) boxBottom = child->GetRect().GetBottom();
    if (boxBottom < 0) return {"<no box>"};
    std::vector<std::pair<int, std::string>> found;
    for (wxWindow* child : page->GetChildren())
        if (child->IsShown() && child->GetPosition().y > boxBottom)
            found.emplace_back(child->GetPosition().y,
                               dynamic_cast<CVURN_Gauge*>(child) ? "<gauge>" : child->GetLabel().ToStdString());
    std::sort(found.begin(), found.end());
    for (const auto& [y, label] : found) below.push_back(label);
    return below;
}

struct StoredCase {
    const char* name;
    std::uint32_t id;
    // What the server holds, if anything.
    std::optional<vurn::CalRecord> stored;
    // What the first page shows under the value box, the gauge first.
    std::vector<std::string> below;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class CalWizardStoredLine : public testing::TestWithParam<StoredCase> {};

// The first page says what Finish will replace, and a servo's what it may
// be sent; an object never calibrated has no stored line. Photographed as "wizard-stored-<name>".
TEST_P(CalWizardStoredLine, FirstPageShowsWhatTheServerHolds) {
    const StoredCase& c = GetParam();
    guitest::ServerSetup setup = Installation();
    if (c.stored) setup.calibrations.emplace_back(c.id, *c.stored);
    ConnectedWindow station(setup);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(c.id));

    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<std::string> below, cut;
    driver.OnPage(caltest::FirstPageOf(c.id))
        .Screenshot(std::string("wizard-stored-") + c.name)
        .Step("read the page", [] { return true; },
              [&] {
                  below = BelowValueBox(driver.Wizard());
                  cut = CutOff(driver.Wizard());
              })
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(below, c.below);
    EXPECT_EQ(cut, std::vector<std::string>{});
}

constexpr std::uint32_t kNone = vurn::kNoCenter;

const StoredCase kStoredCases[] = {
    {"ThreePoint", kThreePoint, vurn::CalRecord{12, 1000, 500}, {"<gauge>", "Stored now: 12 to 1000, center 500"}},
    {"ThreePointSigned", kThreePoint, vurn::wizardRecord(-32768, 32767, -2), {"<gauge>", "Stored now: -32768 to 32767, center -2"}},
    {"ThreePointCenterMinusOne", kThreePoint, vurn::wizardRecord(-32768, 32767, -1),
     {"<gauge>", "Stored now: -32768 to 32767, center -1\nThe center is -1, which stands for no center, so the axis would have none."}},
    {"TwoPoint", kTwoPoint, vurn::CalRecord{12, 1000, kNone}, {"<gauge>", "Stored now: 12 to 1000"}},
    // A center word on a two-point input is no part of its calibration.
    {"TwoPointCenterWord", kTwoPoint, vurn::CalRecord{0, 255, 128}, {"<gauge>", "Stored now: 0 to 255"}},
    {"PoweredServo", kPoweredServo, vurn::CalRecord{1200, 1800, kNone}, {"<gauge>", "Outputs 1000 to 2000", "Stored now: 1200 to 1800"}},
    {"PlainServo", kPlainServo, vurn::CalRecord{65535, 0, kNone}, {"<gauge>", "Outputs 0 to 65535", "Stored now: 65535 to 0"}},
    // Stored after the question, as the user chose: shown as it is, with
    // what the record check says of it.
    {"TwoPointNoRange", kTwoPoint, vurn::CalRecord{5, 5, kNone},
     {"<gauge>", "Stored now: 5 to 5\nThe minimum and the maximum are both 5, so the axis would not respond."}},
    {"ThreePointCenterOutside", kThreePoint, vurn::CalRecord{100, 900, 950},
     {"<gauge>", "Stored now: 100 to 900, center 950\nThe center 950 is not between the minimum 100 and the maximum 900."}},
    {"PoweredServoBeyondOutputs", kPoweredServo, vurn::CalRecord{900, 2100, kNone},
     {"<gauge>", "Outputs 1000 to 2000",
      "Stored now: 900 to 2100\nThe range 900..2100 goes beyond the gauge's output range 1000..2000."}},
    {"TwoPointNeverCalibrated", kTwoPoint, std::nullopt, {"<gauge>"}},
    {"ThreePointNeverCalibrated", kThreePoint, std::nullopt, {"<gauge>"}},
    {"PoweredServoNeverCalibrated", kPoweredServo, std::nullopt, {"<gauge>", "Outputs 1000 to 2000"}},
    {"PlainServoNeverCalibrated", kPlainServo, std::nullopt, {"<gauge>", "Outputs 0 to 65535"}},
};

INSTANTIATE_TEST_SUITE_P(Wizards, CalWizardStoredLine, testing::ValuesIn(kStoredCases),
                         [](const testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

// A finished run stores a new record; the next run of the same object shows
// it, as the server reports it when the table is read again.
TEST(CalWizardStoredLine, TheNextRunShowsWhatFinishStored) {
    guitest::ServerSetup setup = Installation();
    setup.calibrations.emplace_back(kPlainServo, vurn::CalRecord{100, 2000, kNone});
    ConnectedWindow station(setup);
    ASSERT_TRUE(station.ready());

    std::vector<std::string> before, after;
    for (std::vector<std::string>* seen : {&before, &after}) {
        ASSERT_TRUE(station.Select(kPlainServo));
        WizardDriver driver([&] { return station.access.wizard(); });
        driver.OnPage(ServoWizard::ID_MIN_PAGE)
            .Step("read the page", [] { return true; }, [&] { *seen = BelowValueBox(driver.Wizard()); });
        if (seen == &before)
            driver.Spin(ServoWizard::ID_MIN_SPIN, 300)
                .Press(wxID_FORWARD)
                .OnPage(ServoWizard::ID_MAX_PAGE)
                .Spin(ServoWizard::ID_MAX_SPIN, 60000)
                .Press(wxID_FORWARD);
        else
            driver.Press(wxID_CANCEL);
        driver.Start();
        station.PressCalibrate();
        EXPECT_EQ(driver.Failure(), "");
        ASSERT_TRUE(station.WaitForList());
    }
    EXPECT_EQ(before, std::vector<std::string>({"<gauge>", "Outputs 0 to 65535", "Stored now: 100 to 2000"}));
    EXPECT_EQ(after, std::vector<std::string>({"<gauge>", "Outputs 0 to 65535", "Stored now: 300 to 60000"}));
}

// The question before a record that cannot work is stored, as it shows.
TEST(CalWizardScreenshots, RecordQuestion) {
    ConnectedWindow station(Installation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));

    guitest::BoxPhotographer photographer("box-record-question", wxID_NO);
    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Press(wxID_FORWARD)
        .OnPage(ServoWizard::ID_MAX_PAGE)
        .Press(wxID_FORWARD)
        .OnPage(ServoWizard::ID_MAX_PAGE)
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(photographer.count(), 1);
    EXPECT_TRUE(station.peer.messagesOfType(vurn::MsgCalStore).empty());
}

}  // namespace
