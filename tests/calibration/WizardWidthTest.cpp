// Each wizard is as wide as its widest page needs: the three-point wizard no
// wider than the two-point one or its center page's text, whatever room the
// line of the results taken before is kept for.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "tests/support/ObjectIds.h"

using testids::kPlainServo;
using testids::kThreePoint;
using testids::kTwoPoint;

namespace {

using InputWizard = CVURN_AnalogInputCalWizard;

// The width the pages of `wizard` get.
int PageWidth(CVURN_CalWizard& wizard) { return wizard.GetPageSize().x; }

// A wizard made without a parent and never shown: only its layout is read.
template <typename W, typename... Args>
std::unique_ptr<W, void (*)(W*)> MakeWizard(Args&&... args) {
    return {new W(nullptr, wxID_ANY, std::forward<Args>(args)...), [](W* w) { w->Destroy(); }};
}

}  // namespace

TEST(CalWizardWidth, ThreePointNoWiderThanTwoPointOrItsCenterText) {
    auto two = MakeWizard<InputWizard>(kTwoPoint, "two", std::nullopt);
    auto three = MakeWizard<InputWizard>(kThreePoint, "three", std::nullopt);
    auto center = dynamic_cast<wxWizardPageSimple*>(three->m_firstPage)->GetNext();
    ASSERT_NE(center, nullptr);
    int centerText = 0;
    for (wxWindow* child : center->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) centerText = std::max(centerText, text->GetBestSize().x);
    EXPECT_LE(PageWidth(*three), std::max(PageWidth(*two), centerText))
        << "two-point " << PageWidth(*two) << ", center text " << centerText;
}
