// Pictures of every wizard page, for a person to look at: texts readable,
// nothing cut off. Each also checks that every control of the page lies
// inside the wizard's client area.
#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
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
// 100 pixels or than their label, or with the value on the frame's edge.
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
            if (r.x < inset || r.GetRight() + inset >= box->GetClientSize().x)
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
