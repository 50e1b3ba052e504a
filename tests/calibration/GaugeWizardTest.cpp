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

namespace {

// ±`amplitude` around `middle`, jumping the full width once in five values.
int Noisy(int middle, int amplitude, int k) {
    const int pattern[] = {-amplitude, amplitude, -amplitude, amplitude / 2, 0};
    return middle + pattern[k % 5];
}

// Feeds the wizard about 200 noisy values a second for `ms`, as a hand holds
// a worn potentiometer at one end; the last value is the top.
void HoldNoisy(InputWizard* wizard, int middle, int amplitude, int ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (int k = 0; Clock::now() - start < std::chrono::milliseconds(ms) || k % 5 != 2; ++k) {
        wxCommandEvent value;
        value.SetInt(Noisy(middle, amplitude, k));
        wizard->OnSocketInputEvent(value);
        guitest::Pump(5);
    }
}

}  // namespace

// The same noise reads the same on the minimum and the maximum page, judged
// against the stored range, not against how far the axis went; a noisy end
// is taken by its middle and the next page says so. Photographed as
// "gauge-noise-<amplitude>-minimum" and "-maximum".
TEST(CalGauge, NoiseReadsTheSameOnEveryPageAndANoisyEndIsTakenByItsMiddle) {
    struct Case {
        int amplitude;
        const char* spread;
        const char* taken;
    };
    const Case cases[] = {
        {10, "steady within \xC2\xB1" "10", "Minimum: 30"},
        {40, "noisy: \xC2\xB1" "40", "Minimum: 20, the middle of the last half second: the input was noisy, \xC2\xB1" "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        const std::string name = "gauge-noise-" + std::to_string(c.amplitude);
        auto* wizard = new InputWizard(nullptr, wxID_ANY, testids::kTwoPoint, "noise",
                                       vurn::CalRecord{0, 1023, vurn::kNoCenter});
        wxString minSpread, maxSpread, taken;
        WizardDriver driver([&] { return wizard; });
        // The words are read, and the page left, while the noise goes on: a
        // value held still for a second is steady.
        driver.OnPage(InputWizard::ID_MIN_PAGE)
            .Step("noise at the minimum", [] { return true; }, [&] { HoldNoisy(wizard, 20, c.amplitude, 1200); })
            .Screenshot(name + "-minimum")
            .Step("more noise, read the spread", [] { return true; },
                  [&] {
                      HoldNoisy(wizard, 20, c.amplitude, 500);
                      minSpread = GaugeOn(wizard->m_firstPage)->SpreadText();
                  })
            .Press(wxID_FORWARD)
            .OnPage(InputWizard::ID_MAX_PAGE)
            .Step("noise at the maximum", [] { return true; },
                  [&] {
                      HoldNoisy(wizard, 1000, c.amplitude, 1200);
                      maxSpread = GaugeOn(wizard->FindWindow(InputWizard::ID_MAX_PAGE))->SpreadText();
                      taken = driver.TakenLine(InputWizard::ID_MAX_PAGE);
                  })
            .Screenshot(name + "-maximum")
            .Press(wxID_CANCEL);
        driver.Start();
        EXPECT_FALSE(wizard->RunWizard(wizard->m_firstPage));
        EXPECT_EQ(driver.Failure(), "");
        EXPECT_EQ(minSpread.utf8_string(), c.spread);
        EXPECT_EQ(maxSpread.utf8_string(), minSpread.utf8_string());
        EXPECT_EQ(taken.utf8_string(), c.taken);
        wizard->Destroy();
    }
}
