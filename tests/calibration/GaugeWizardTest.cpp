// The gauge on a running wizard: a flood of live values repaints it no more
// than 60 times a second, and it says how far the input spreads.
#include <chrono>

#include <gtest/gtest.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_Gauge.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/WizardDriver.h"

using caltest::WizardDriver;
using InputWizard = CVURN_AnalogInputCalWizard;

namespace {

CVURN_Gauge* GaugeOn(wxWindow* page) {
    for (wxWindow* child : page->GetChildren())
        if (auto* gauge = dynamic_cast<CVURN_Gauge*>(child)) return gauge;
    return nullptr;
}

struct FloodCase {
    const char* name;
    // Around 500, by the value's number.
    int (*offset)(int k);
    const char* spread;
};

}  // namespace

TEST(CalGauge, FloodRepaintsAtMostSixtyTimesASecondAndShowsTheSpread) {
    const FloodCase cases[] = {
        {"loose wire", [](int k) { return k % 2 ? 40 : -40; }, "noisy: \xC2\xB1" "40"},
        {"held still", [](int k) { return k % 3; }, "steady within \xC2\xB1" "1"},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputWizard* wizard = new InputWizard(nullptr, wxID_ANY, testids::kTwoPoint, "gauge");
        CVURN_Gauge* gauge = GaugeOn(wizard->m_firstPage);
        ASSERT_NE(gauge, nullptr);
        long paints = 0;
        double seconds = 0;
        wxString spread;
        WizardDriver driver([&] { return wizard; });
        driver.OnPage(InputWizard::ID_MIN_PAGE)
            .Step("flood", [] { return true; },
                  [&] {
                      using Clock = std::chrono::steady_clock;
                      const long before = gauge->Paints();
                      const Clock::time_point start = Clock::now();
                      int k = 0;
                      // About 1,000 values a second, for a second.
                      while (Clock::now() - start < std::chrono::seconds(1)) {
                          for (int n = 0; n < 5; ++n) {
                              wxCommandEvent value;
                              value.SetInt(500 + c.offset(k++));
                              wizard->OnSocketInputEvent(value);
                          }
                          guitest::Pump(5);
                      }
                      seconds = std::chrono::duration<double>(Clock::now() - start).count();
                      paints = gauge->Paints() - before;
                      spread = gauge->SpreadText();
                  })
            .Press(wxID_CANCEL);
        driver.Start();
        EXPECT_FALSE(wizard->RunWizard(wizard->m_firstPage));
        wizard->Destroy();
        EXPECT_EQ(driver.Failure(), "");
        EXPECT_GT(paints, 5) << "the gauge follows the values";
        EXPECT_LE(paints, seconds * CVURN_Gauge::kMaxRepaintsPerSecond + 2) << seconds << " s";
        EXPECT_EQ(spread, wxString::FromUTF8(c.spread));
    }
}
