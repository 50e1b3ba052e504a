// A hostile server floods an analog input calibration with a million live
// values. The window must keep running (timers, paints, the wizard's
// buttons) while the flood goes on, hold its memory, show the last value at
// the end and send exactly what the run must send.
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "tests/support/RunChecks.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/ResourceProbe.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kTwoPoint;
using testids::kThreePoint;
using testids::kPlainServo;

namespace {

using InputWizard = CVURN_AnalogInputCalWizard;

constexpr int kFloodCount = 1000000;
constexpr std::size_t kMaxGrowth = 64u << 20;

wxString LabelText(const WizardDriver& driver, int labelId) {
    auto* label = dynamic_cast<wxStaticText*>(driver.Find(labelId));
    return label ? label->GetLabel() : wxString("<no label>");
}

// Value n of the flood; the last one is told from every other.
std::int32_t FloodValue(int n) { return n == kFloodCount - 1 ? -424242 : n; }

struct FloodCase {
    const char* name;
    std::uint32_t id;
    // Values for another object between the run's own ones (every second
    // message), as a server reporting two inputs would send them.
    bool interleaved;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class HostileFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(HostileFlood, WindowGoesOnMemoryHoldsAndTheLastValueShows) {
    const FloodCase& c = GetParam();
    caltest::AssertRecorder asserts;
    ConnectedWindow station({{kTwoPoint, kThreePoint, kPlainServo}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(c.id));

    vurn::Bytes flood;
    flood.reserve(static_cast<std::size_t>(kFloodCount) * 12 * (c.interleaved ? 2 : 1));
    for (int n = 0; n < kFloodCount; ++n) {
        const vurn::Bytes value = vurn::buildInputValue(c.id, FloodValue(n));
        flood.insert(flood.end(), value.begin(), value.end());
        if (c.interleaved) {
            const vurn::Bytes other = vurn::buildInputValue(c.id == kTwoPoint ? kThreePoint : kTwoPoint, n);
            flood.insert(flood.end(), other.begin(), other.end());
        }
    }
    const wxString last = wxString::Format("%d", FloodValue(kFloodCount - 1));

    // While the flood runs: a probe timer counts its ticks, asks the page to
    // repaint and samples memory; paints of the pages are counted.
    bool flooding = false;
    int ticksDuringFlood = 0, paintsDuringFlood = 0;
    // The longest time the loop went without running the probe.
    wxStopWatch sinceTick;
    long longestGapMs = 0;
    std::size_t heapBefore = 0, residentBefore = 0, heapPeak = 0, residentPeak = 0;
    wxTimer probe;
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        heapPeak = std::max(heapPeak, testsupport::HeapInUse());
        residentPeak = std::max(residentPeak, testsupport::ResidentBytes());
        if (!flooding) return;
        longestGapMs = std::max(longestGapMs, sinceTick.Time());
        sinceTick.Start();
        ++ticksDuringFlood;
        if (CVURN_CalWizard* wizard = station.access.wizard())
            if (wxWizardPage* page = wizard->GetCurrentPage()) page->Refresh();
    });

    // The flood's values may make a record that is asked about: stored all the same.
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access.wizard(); });
    // The peer is still sending, or the tool has not reached the last value.
    const auto stillFlooding = [&] {
        return !station.peer.backgroundSendDone() || LabelText(driver, InputWizard::ID_MIN_VALUE) != last;
    };
    wxStopWatch watch;
    long floodMs = 0;
    bool labelMovedDuringFlood = false, pressedDuringFlood = false, pageChangedDuringFlood = false;
    std::int32_t minTaken = 0;
    driver.OnPage(InputWizard::ID_MIN_PAGE)
        .Step("flood starts", [] { return true; },
              [&] {
                  CVURN_CalWizard* wizard = station.access.wizard();
                  for (wxWindow* child : wizard->GetChildren())
                      if (dynamic_cast<wxWizardPage*>(child))
                          child->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
                              if (flooding) ++paintsDuringFlood;
                              e.Skip();
                          });
                  heapBefore = heapPeak = testsupport::HeapInUse();
                  residentBefore = residentPeak = testsupport::ResidentBytes();
                  probe.Start(10);
                  watch.Start();
                  sinceTick.Start();
                  flooding = true;
                  station.peer.sendInBackground(std::move(flood));
              })
        .WaitUntil("the label moves",
                   [&] {
                       if (LabelText(driver, InputWizard::ID_MIN_VALUE) == InputWizard::kWaitingText) return false;
                       labelMovedDuringFlood = stillFlooding();
                       return true;
                   })
        .Step("Next", [&] { return true; },
              [&] {
                  pressedDuringFlood = stillFlooding();
                  wxWindow* button = driver.Find(wxID_FORWARD);
                  wxCommandEvent event(wxEVT_BUTTON, wxID_FORWARD);
                  event.SetEventObject(button);
                  button->GetEventHandler()->ProcessEvent(event);
              })
        .WaitUntil("the page changed",
                   [&] {
                       if (driver.CurrentPageId() == InputWizard::ID_MIN_PAGE) return false;
                       pageChangedDuringFlood = stillFlooding();
                       minTaken = driver.Wizard()->m_minValue;
                       return true;
                   })
        .WaitUntil("the flood is sent", [&] { return station.peer.backgroundSendDone(); })
        .WaitUntil("the label shows the last value",
                   [&] { return LabelText(driver, InputWizard::ID_MIN_VALUE) == last; })
        .Step("the flood is over", [] { return true; },
              [&] {
                  longestGapMs = std::max(longestGapMs, sinceTick.Time());
                  flooding = false;
                  floodMs = watch.Time();
              });
    if (c.id == kThreePoint) driver.Press(wxID_FORWARD).OnPage(InputWizard::ID_MAX_PAGE);
    driver.Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    probe.Stop();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());
    flood = vurn::Bytes();

    std::printf("flood of %d values: %ld ms, %d ticks (longest gap %ld ms) and %d paints during it, "
                "heap +%zd KiB, resident +%zd KiB at most\n",
                kFloodCount, floodMs, ticksDuringFlood, longestGapMs, paintsDuringFlood,
                (static_cast<std::ptrdiff_t>(heapPeak) - static_cast<std::ptrdiff_t>(heapBefore)) / 1024,
                (static_cast<std::ptrdiff_t>(residentPeak) - static_cast<std::ptrdiff_t>(residentBefore)) / 1024);
    EXPECT_TRUE(labelMovedDuringFlood) << "the label showed no value before the flood was over";
    EXPECT_TRUE(pressedDuringFlood && pageChangedDuringFlood) << "Next was not handled during the flood";
    EXPECT_GE(ticksDuringFlood, std::max(1L, floodMs / 10 / 4)) << "timers starved during the flood";
    // A 10 ms timer; the bound is wide for loaded machines, but a loop that
    // reads while data keeps coming takes far longer.
    EXPECT_LT(longestGapMs, 150) << "the event loop stood still during the flood";
    EXPECT_GE(paintsDuringFlood, std::max(1L, floodMs / 10 / 8)) << "too few repaints during the flood";
    EXPECT_LT(heapPeak - std::min(heapPeak, heapBefore), kMaxGrowth);
    EXPECT_LT(residentPeak - std::min(residentPeak, residentBefore), kMaxGrowth);

    // The run sends what it must: the minimum is the value shown when Next
    // was pressed, the center (three-point) and the maximum the last one.
    const auto lastValue = static_cast<std::uint32_t>(FloodValue(kFloodCount - 1));
    const std::uint32_t center = c.id == kThreePoint ? lastValue : 0xFFFFFFFF;
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(c.id), vurn::buildInputStart(c.id),
                vurn::buildCalStore(c.id, static_cast<std::uint32_t>(minTaken), lastValue, center),
                vurn::buildInputStop(c.id), vurn::buildCalEnd(c.id), vurn::buildObjectListRequest()});
    EXPECT_EQ(station.access.statusText(0), "Connected to: 127.0.0.1");
    EXPECT_TRUE(station.WaitForList());
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

const FloodCase kFloods[] = {
    {"TwoPoint", kTwoPoint, false},
    {"ThreePoint", kThreePoint, false},
    {"TwoPointBesideAnotherInput", kTwoPoint, true},
};

INSTANTIATE_TEST_SUITE_P(Inputs, HostileFlood, testing::ValuesIn(kFloods),
                         [](const testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

}  // namespace
