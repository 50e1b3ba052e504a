// What the technician types into a servo wizard's spin control is the value:
// real keys and clicks through the display, every way of leaving a page,
// and the exact outputs and record that reach the server.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/wizard.h>

#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "tests/support/RunChecks.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kPlainServo;

namespace {

// kPlainServo has no power section; with the output range 1000..2000 given
// here it starts at 1500.
using ServoWizard = CVURN_ServoGaugeCalWizard;
using Act = std::function<void(WizardDriver&)>;

Act Type(int spinId, const char* text) {
    return [=](WizardDriver& d) { d.TypeInto(spinId, text); };
}
Act Press(int keyCode, int modifiers = 0) {
    return [=](WizardDriver& d) { d.Key(keyCode, modifiers); };
}
Act Click(int id) {
    return [=](WizardDriver& d) { d.ClickOn(id); };
}
Act Page(int pageId) {
    return [=](WizardDriver& d) { d.OnPage(pageId); };
}
// The control shows `text` and its page states the servo's output range.
Act Shows(int spinId, int pageId, const char* text, const char* outputs) {
    return [=](WizardDriver& d) {
        d.WaitUntil(std::string("box shows ") + text + " under \"" + outputs + "\"", [=, &d] {
            auto* spin = dynamic_cast<wxSpinCtrl*>(d.Find(spinId));
            return spin && spin->GetTextValue() == text && d.OutputsLine(pageId) == outputs;
        });
    };
}

constexpr int kMin = ServoWizard::ID_MIN_SPIN;
constexpr int kMax = ServoWizard::ID_MAX_SPIN;
constexpr int kMinPage = ServoWizard::ID_MIN_PAGE;
constexpr int kMaxPage = ServoWizard::ID_MAX_PAGE;

struct TypedCase {
    const char* name;
    // From the minimum page to the end of the wizard.
    std::vector<Act> acts;
    // Every servo output after the start value, in order.
    std::vector<std::uint32_t> outputs;
    std::uint32_t minimum, maximum;
    // The servo's output range as the server reports it.
    std::uint32_t low = 1000, high = 2000;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class CalTypedValue : public testing::TestWithParam<TypedCase> {};

// The minimum page's value is shown under the maximum page's box each time
// that page comes up; the record holds what the controls showed, and the
// servo got each value once, before the page changed.
TEST_P(CalTypedValue, IsDrivenShownAndStored) {
    const TypedCase& c = GetParam();
    ConnectedWindow station({{kPlainServo}, {{kPlainServo, {c.low, c.high}}}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));
    // Any question about the record fails the case: the values here work.
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);

    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<wxString> takenShown;
    std::vector<wxString> minSpinShown;
    driver.OnPage(kMinPage);
    for (const Act& act : c.acts) act(driver);
    // Each arrival on the maximum page: the line under the box and the
    // first page's control (hidden now, shown again after Back).
    bool wasOnMax = false;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const bool onMax = driver.CurrentPageId() == kMaxPage;
        if (onMax && !wasOnMax) {
            takenShown.push_back(driver.TakenLine(kMaxPage));
            minSpinShown.push_back(dynamic_cast<wxSpinCtrl*>(driver.Find(kMin))->GetTextValue());
        }
        wasOnMax = onMax;
    });
    watch.Start(2);
    driver.Start();
    station.PressCalibrate();
    watch.Stop();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    std::vector<vurn::Bytes> wire{vurn::buildCalBegin(kPlainServo), vurn::buildSetOutput(kPlainServo, c.low + (c.high - c.low) / 2)};
    for (std::uint32_t value : c.outputs) wire.push_back(vurn::buildSetOutput(kPlainServo, value));
    wire.push_back(vurn::buildCalStore(kPlainServo, c.minimum, c.maximum, 0xFFFFFFFF));
    wire.push_back(vurn::buildCalEnd(kPlainServo));
    wire.push_back(vurn::buildObjectListRequest());
    ExpectWire(station.RunMessages(), wire);
    EXPECT_EQ(answerer.seen().size(), 1u) << "only the wizard was shown, no question";
    ASSERT_FALSE(takenShown.empty());
    EXPECT_EQ(takenShown.back(), wxString::Format("Minimum: %u", c.minimum));
    // The first page's control shows the value of the last page shown.
    EXPECT_EQ(minSpinShown.back(), wxString::Format("%u", c.minimum));
}

const TypedCase kTyped[] = {
    {"Enter",
     {Type(kMin, "1200"), Press(WXK_RETURN), Page(kMaxPage), Type(kMax, "1800"), Press(WXK_RETURN)},
     {1200, 1800}, 1200, 1800},
    {"ClickNextAndFinish",
     {Type(kMin, "1200"), Click(wxID_FORWARD), Page(kMaxPage), Type(kMax, "1800"), Click(wxID_FORWARD)},
     {1200, 1800}, 1200, 1800},
    {"AltNAndAltF",
     {Type(kMin, "1200"), Press('n', wxMOD_ALT), Page(kMaxPage), Type(kMax, "1800"), Press('f', wxMOD_ALT)},
     {1200, 1800}, 1200, 1800},
    {"TabThenEnter",
     {Type(kMin, "1200"), Press(WXK_TAB), Press(WXK_RETURN), Page(kMaxPage), Type(kMax, "1800"),
      Press(WXK_TAB), Press(WXK_RETURN)},
     {1200, 1800}, 1200, 1800},
    // Back takes the maximum page's typed value; the first page then shows
    // it, and Next takes that as the minimum unless it is changed.
    {"BackThenNext",
     {Type(kMin, "1200"), Press(WXK_RETURN), Page(kMaxPage), Type(kMax, "1900"), Click(wxID_BACKWARD),
      Page(kMinPage), Type(kMin, "1100"), Click(wxID_FORWARD), Page(kMaxPage), Type(kMax, "1800"),
      Press(WXK_RETURN)},
     {1200, 1900, 1100, 1800}, 1100, 1800},
    // Arrows and PageUp step from what is shown, typed text included.
    {"ArrowsThenText",
     {Type(kMin, "1200"), Press(WXK_UP), Press(WXK_UP), Type(kMin, "1300"), Press(WXK_DOWN),
      Press(WXK_RETURN), Page(kMaxPage), Type(kMax, "1800"), Press(WXK_PAGEUP), Press(WXK_RETURN)},
     {1200, 1201, 1202, 1300, 1299, 1800, 1810}, 1299, 1810},
    // What the control makes of text that is no number or out of range is
    // what counts, and what it shows: a lone sign reads as 0, which the
    // range makes 1000; 5000 becomes the range's end.
    {"NotANumberAndOutOfRange",
     {Type(kMin, "-"), Press(WXK_RETURN), Page(kMaxPage), Type(kMax, "5000"), Press(WXK_RETURN)},
     {1000, 2000}, 1000, 2000},
    // Beyond a 0..255 gauge's outputs: the box shows what was sent as soon
    // as it is taken, not the typed text.
    {"AboveTheOutputs",
     {Shows(kMin, kMinPage, "127", "Outputs 0 to 255"), Type(kMin, "300"), Press(WXK_UP),
      Shows(kMin, kMinPage, "255", "Outputs 0 to 255"), Type(kMin, "300"), Press(WXK_RETURN),
      Page(kMaxPage), Type(kMax, "300"), Press(WXK_UP), Shows(kMax, kMaxPage, "255", "Outputs 0 to 255"),
      Type(kMax, "0"), Press(WXK_RETURN)},
     {255, 0}, 255, 0, 0, 255},
    // Tab (the focus leaving the box) takes typed text as Enter does: the
    // box shows the value sent before anything else is pressed.
    {"TabAboveTheOutputs",
     {Type(kMin, "300"), Press(WXK_TAB), Shows(kMin, kMinPage, "255", "Outputs 0 to 255"),
      Press(WXK_RETURN), Page(kMaxPage), Type(kMax, "-7"), Press(WXK_TAB),
      Shows(kMax, kMaxPage, "0", "Outputs 0 to 255"), Type(kMax, "300"), Press(WXK_TAB),
      Shows(kMax, kMaxPage, "255", "Outputs 0 to 255"), Type(kMax, "12"), Press(WXK_TAB),
      Shows(kMax, kMaxPage, "12", "Outputs 0 to 255"), Press(WXK_RETURN)},
     {255, 0, 255, 12}, 255, 12, 0, 255},
};

INSTANTIATE_TEST_SUITE_P(Leaving, CalTypedValue, testing::ValuesIn(kTyped),
                         [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

}  // namespace
