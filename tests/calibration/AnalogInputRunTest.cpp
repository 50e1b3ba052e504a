// Calibration runs of analog inputs, driven through the wizard's own buttons
// against a loopback server that records every byte.
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "tests/support/RunChecks.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kTwoPoint;
using testids::kThreePoint;
using testids::kPlainServo;

namespace {

using Wizard = CVURN_AnalogInputCalWizard;
constexpr int kNoValue = INT32_MIN;

int LabelOfPage(int page) {
    return page == Wizard::ID_MIN_PAGE      ? Wizard::ID_MIN_VALUE
           : page == Wizard::ID_CENTER_PAGE ? Wizard::ID_CENTER_VALUE
                                            : Wizard::ID_MAX_VALUE;
}

wxString LabelText(const WizardDriver& driver, int labelId) {
    auto* label = dynamic_cast<wxStaticText*>(driver.Find(labelId));
    return label ? label->GetLabel() : wxString("<no label>");
}

guitest::ServerSetup InputInstallation() { return {{kTwoPoint, kThreePoint, kPlainServo}, {}, "", nullptr}; }

// On `page`, the server reports `value` (unless kNoValue); once the page's
// label shows the value the user has seen last, the user presses `button`.
struct Move {
    int page;
    int value;
    int button;
};

struct RunCase {
    const char* name;
    std::uint32_t id;
    std::vector<Move> moves;
    std::int32_t min, max, center;
    // The question Finish asks about the record (answered Yes), or nullptr.
    const char* question = nullptr;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// `shown` carries the value the labels show from one call to the next; with
// `taken`, the line under the maximum page's box is kept each time that page
// shows.
void Play(WizardDriver& driver, ConnectedWindow& station, std::uint32_t id,
          const std::vector<Move>& moves, std::shared_ptr<int> shown = std::make_shared<int>(0),
          std::vector<wxString>* taken = nullptr) {
    for (const Move& move : moves) {
        driver.OnPage(move.page);
        if (taken && move.page == Wizard::ID_MAX_PAGE)
            driver.Step("read the results taken", [] { return true; },
                        [&driver, taken] { taken->push_back(driver.TakenLine(Wizard::ID_MAX_PAGE)); });
        if (move.value != kNoValue) {
            const int value = move.value;
            driver.Step("server reports a value", [] { return true; }, [&station, id, value, shown] {
                station.peer.send(vurn::buildInputValue(id, value));
                *shown = value;
            });
        }
        const int label = LabelOfPage(move.page);
        driver.WaitUntil("label shows the last value", [&driver, label, shown] {
            return LabelText(driver, label) == wxString::Format("%d", *shown);
        });
        driver.Press(move.button);
    }
}

class CalAnalogInputRun : public testing::TestWithParam<RunCase> {};

TEST_P(CalAnalogInputRun, FinishedStoresTheValuesShownWhenEachPageWasLeft) {
    const RunCase& c = GetParam();
    ConnectedWindow station(InputInstallation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(c.id));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<wxString> taken;
    Play(driver, station, c.id, c.moves, std::make_shared<int>(0), &taken);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());
    // The maximum page showed the results the record holds, as the question
    // names them.
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), c.id == kThreePoint ? wxString::Format("Minimum: %d, center: %d", c.min, c.center)
                                                : wxString::Format("Minimum: %d", c.min));

    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(c.id), vurn::buildInputStart(c.id),
                vurn::buildCalStore(c.id, static_cast<std::uint32_t>(c.min),
                                    static_cast<std::uint32_t>(c.max),
                                    static_cast<std::uint32_t>(c.center)),
                vurn::buildInputStop(c.id), vurn::buildCalEnd(c.id), vurn::buildObjectListRequest()});

    // The wizard, and the question only for a record that cannot work: a
    // stored record brings no message box.
    ASSERT_EQ(answerer.seen().size(), c.question ? 2u : 1u);
    // The server named a names file that does not exist: objects show by number.
    EXPECT_EQ(answerer.seen()[0].title, wxString::Format("Calibration of 0x%08x", c.id));
    if (c.question) {
        EXPECT_EQ(answerer.seen()[1].title, "VURN Calibration");
        EXPECT_EQ(answerer.seen()[1].message, c.question);
    }

    // The run is over and the list comes back from the server, now calibrated.
    EXPECT_EQ(station.access.wizard(), nullptr);
    EXPECT_EQ(station.access.calObjectId(), 0u);
    ASSERT_TRUE(station.WaitForList());
    const long row = std::distance(station.access.calObjects().begin(),
                                   station.access.calObjects().find(c.id));
    EXPECT_EQ(station.access.selectedIndex(), -1) << "a row is selected after the run";
    EXPECT_EQ(station.access.listCtrl()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), row)
        << "the run's row has lost the focus";
    // Except a maximum of -1 with no center: its state answer is that of none.
    EXPECT_EQ(station.access.listCtrl()->GetItemText(row, 1),
              c.max == -1 && c.center == -1 ? "Not yet calibrated" : "Calibrated");
}

const RunCase kRuns[] = {
    {"TwoPointStraightThrough", kTwoPoint,
     {{Wizard::ID_MIN_PAGE, 120, wxID_FORWARD}, {Wizard::ID_MAX_PAGE, 3900, wxID_FORWARD}}, 120, 3900, -1},
    {"ThreePointStraightThrough", kThreePoint,
     {{Wizard::ID_MIN_PAGE, 5, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, 2048, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 4090, wxID_FORWARD}},
     5, 4090, 2048},
    // Going back from the maximum page takes the maximum; the minimum is
    // taken again at the second Next.
    {"TwoPointBackAndNextAgain", kTwoPoint,
     {{Wizard::ID_MIN_PAGE, 100, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 900, wxID_BACKWARD},
      {Wizard::ID_MIN_PAGE, 150, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 950, wxID_FORWARD}},
     150, 950, -1},
    // The center is taken on every leave, in either direction; the last wins.
    {"ThreePointBackAndNextAgain", kThreePoint,
     {{Wizard::ID_MIN_PAGE, 10, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, 500, wxID_BACKWARD},
      {Wizard::ID_MIN_PAGE, 20, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, 510, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 1000, wxID_BACKWARD},
      {Wizard::ID_CENTER_PAGE, 515, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 990, wxID_FORWARD}},
     20, 990, 515},
    // A value that arrives while the maximum page shows is still the
    // maximum when the user goes back without a new one.
    {"ThreePointBackWithoutNewValue", kThreePoint,
     {{Wizard::ID_MIN_PAGE, 7, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, 80, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 90, wxID_BACKWARD},
      {Wizard::ID_CENTER_PAGE, kNoValue, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, kNoValue, wxID_FORWARD}},
     7, 90, 90, "The center 90 is not between the minimum 7 and the maximum 90.\n\nStore this calibration anyway?"},
    // Stored as taken, but only after the question: read back, it says
    // "Not yet calibrated".
    {"TwoPointMaximumMinusOne", kTwoPoint,
     {{Wizard::ID_MIN_PAGE, 0, wxID_FORWARD}, {Wizard::ID_MAX_PAGE, -1, wxID_FORWARD}}, 0, -1, -1,
     "The maximum is -1 and there is no center, so the server would report it as not calibrated.\n\n"
     "Store this calibration anyway?"},
    // -1 is the word for no center: asked about, then stored as taken.
    {"ThreePointCenterMinusOne", kThreePoint,
     {{Wizard::ID_MIN_PAGE, -100, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, -1, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 100, wxID_FORWARD}},
     -100, 100, -1,
     "The center is -1, which stands for no center, so the axis would have none.\n\n"
     "Store this calibration anyway?"},
    {"NegativeValuesPassUnchanged", kThreePoint,
     {{Wizard::ID_MIN_PAGE, -1234, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, -5, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, -1, wxID_FORWARD}},
     -1234, -1, -5},
    // A reversed axis is a real wiring: stored without a question.
    {"ReversedThreePoint", kThreePoint,
     {{Wizard::ID_MIN_PAGE, 4000, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, 2000, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 30, wxID_FORWARD}},
     4000, 30, 2000},
    {"ThreePointCenterOutside", kThreePoint,
     {{Wizard::ID_MIN_PAGE, 10, wxID_FORWARD},
      {Wizard::ID_CENTER_PAGE, 300, wxID_FORWARD},
      {Wizard::ID_MAX_PAGE, 200, wxID_FORWARD}},
     10, 200, 300,
     "The center 300 is not between the minimum 10 and the maximum 200.\n\nStore this calibration anyway?"},
};

INSTANTIATE_TEST_SUITE_P(Runs, CalAnalogInputRun, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// The capture rule page by page, read from the wizard after each change:
// leaving a page takes its result in either direction. On the wire only the
// last forward leave shows, so the backward leaves are checked here.
struct Capture {
    int page;
    int value;
    int button;
    std::int32_t min, max, center;  // the wizard's results after the change
};

TEST(CalAnalogInputCapture, LeavingAPageTakesItsResultInEitherDirection) {
    const std::vector<Capture> steps = {
        {Wizard::ID_MIN_PAGE, 10, wxID_FORWARD, 10, 0, -1},
        {Wizard::ID_CENTER_PAGE, 500, wxID_BACKWARD, 10, 0, 500},
        {Wizard::ID_MIN_PAGE, 20, wxID_FORWARD, 20, 0, 500},
        {Wizard::ID_CENTER_PAGE, 510, wxID_FORWARD, 20, 0, 510},
        {Wizard::ID_MAX_PAGE, 1000, wxID_BACKWARD, 20, 1000, 510},
        {Wizard::ID_CENTER_PAGE, 515, wxID_BACKWARD, 20, 1000, 515},
        {Wizard::ID_MIN_PAGE, kNoValue, wxID_FORWARD, 515, 1000, 515},
    };
    ConnectedWindow station(InputInstallation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kThreePoint));

    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<std::vector<std::int32_t>> seen;
    const auto shown = std::make_shared<int>(0);
    for (const Capture& step : steps) {
        Play(driver, station, kThreePoint, {{step.page, step.value, step.button}}, shown);
        driver.WaitUntil("page changed", [&driver, &step] { return driver.CurrentPageId() != step.page; })
            .Step("read the results", [] { return true; }, [&] {
                CVURN_CalWizard* w = driver.Wizard();
                seen.push_back({w->m_minValue, w->m_maxValue, w->m_centerValue});
            });
    }
    driver.Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(seen[i], (std::vector<std::int32_t>{steps[i].min, steps[i].max, steps[i].center}))
            << "after step " << i;
}

// Cancel (or the close box) on any page: no record, but the stream is
// stopped and the calibration ended.
struct CancelCase {
    const char* name;
    std::uint32_t id;
    int pagesForward;
    bool closeBox;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CalAnalogInputCancel : public testing::TestWithParam<CancelCase> {};

TEST_P(CalAnalogInputCancel, SendsNoRecord) {
    const CancelCase& c = GetParam();
    ConnectedWindow station(InputInstallation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(c.id));

    WizardDriver driver([&] { return station.access.wizard(); });
    driver.Step("server reports a value", [&] { return driver.CurrentPageId() == Wizard::ID_MIN_PAGE; },
                [&] { station.peer.send(vurn::buildInputValue(c.id, 321)); });
    driver.WaitUntil("value shown", [&] { return LabelText(driver, Wizard::ID_MIN_VALUE) == "321"; });
    for (int i = 0; i < c.pagesForward; ++i) driver.Press(wxID_FORWARD);
    if (c.closeBox)
        driver.CloseBox();
    else
        driver.Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    ExpectWire(station.RunMessages(), {vurn::buildCalBegin(c.id), vurn::buildInputStart(c.id),
                                       vurn::buildInputStop(c.id), vurn::buildCalEnd(c.id),
                                       vurn::buildObjectListRequest()});
    EXPECT_EQ(station.access.wizard(), nullptr);
}

const CancelCase kCancels[] = {
    {"TwoPointOnMinimumPage", kTwoPoint, 0, false},
    {"TwoPointOnMaximumPage", kTwoPoint, 1, false},
    {"ThreePointOnMinimumPage", kThreePoint, 0, false},
    {"ThreePointOnCenterPage", kThreePoint, 1, false},
    {"ThreePointOnMaximumPage", kThreePoint, 2, false},
    {"ThreePointCloseBoxOnCenterPage", kThreePoint, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Pages, CalAnalogInputCancel, testing::ValuesIn(kCancels),
                         [](const testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

// Every label follows every value, whichever page shows, so a page the user
// turns to is already up to date.
TEST(CalAnalogInputLabels, FollowEachValueOnEveryPageWithItsSign) {
    ConnectedWindow station(InputInstallation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kThreePoint));

    WizardDriver driver([&] { return station.access.wizard(); });
    std::vector<wxString> initial, shown;
    const auto labels = [&] {
        return std::vector<wxString>{LabelText(driver, Wizard::ID_MIN_VALUE),
                                     LabelText(driver, Wizard::ID_CENTER_VALUE),
                                     LabelText(driver, Wizard::ID_MAX_VALUE)};
    };
    driver.OnPage(Wizard::ID_MIN_PAGE)
        .Step("initial labels", [] { return true; }, [&] { initial = labels(); })
        .Step("server reports", [] { return true; },
              [&] {
                  station.peer.send(vurn::buildInputValue(kThreePoint, 17));
                  station.peer.send(vurn::buildInputValue(kThreePoint, -2147483647 - 1));
              })
        .WaitUntil("last value shown", [&] { return LabelText(driver, Wizard::ID_MIN_VALUE) == "-2147483648"; })
        .Step("labels after values", [] { return true; }, [&] { shown = labels(); })
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");

    EXPECT_EQ(initial, (std::vector<wxString>(3, Wizard::kWaitingText)));
    EXPECT_EQ(shown, (std::vector<wxString>{"-2147483648", "-2147483648", "-2147483648"}));
}

// Values for other objects are not the wizard's. The server's version
// message, which the tool shows at once, tells when the tool has read them.
TEST(CalAnalogInputLabels, IgnoreValuesOfOtherObjects) {
    ConnectedWindow station(InputInstallation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kTwoPoint));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);  // 77 and 77
    WizardDriver driver([&] { return station.access.wizard(); });
    wxString shown;
    wxLongLong readAt = 0;
    driver.OnPage(Wizard::ID_MIN_PAGE)
        .Step("server reports", [] { return true; },
              [&] {
                  vurn::Bytes burst = vurn::buildInputValue(kTwoPoint, 77);
                  for (const vurn::Bytes& m : {vurn::buildInputValue(kThreePoint, 55),
                                               vurn::buildServerVersion(9, 9, 9)})
                      burst.insert(burst.end(), m.begin(), m.end());
                  station.peer.send(burst);
              })
        .WaitUntil("all read",
                   [&] {
                       if (station.access.statusText(1) != "VURN V9.09.0009") return false;
                       if (readAt == 0) readAt = wxGetLocalTimeMillis();
                       // Queued values reach the wizard at the next pass of the loop.
                       return wxGetLocalTimeMillis() - readAt > 50;
                   })
        .Step("read the label", [] { return true; }, [&] { shown = LabelText(driver, Wizard::ID_MIN_VALUE); })
        .Press(wxID_FORWARD)
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(shown, "77");
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint),
                vurn::buildCalStore(kTwoPoint, 77, 77, 0xFFFFFFFF), vurn::buildInputStop(kTwoPoint),
                vurn::buildCalEnd(kTwoPoint), vurn::buildObjectListRequest()});
}

// A value that arrives while the user reads the question about the record
// is not taken: the maximum is the value shown when Finish was pressed.
TEST(CalAnalogInputQuestion, ValueArrivingWhileAskedIsNotTaken) {
    ConnectedWindow station(InputInstallation());
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kTwoPoint));

    WizardDriver driver([&] { return station.access.wizard(); });
    bool newValueShown = false;
    guitest::ModalAnswerer answerer([&](wxDialog* dialog) {
        if (dynamic_cast<wxWizard*>(dialog)) return static_cast<int>(wxID_NONE);
        station.peer.send(vurn::buildInputValue(kTwoPoint, 999));
        newValueShown = guitest::WaitFor([&] { return LabelText(driver, Wizard::ID_MAX_VALUE) == "999"; });
        return static_cast<int>(wxID_YES);
    });
    Play(driver, station, kTwoPoint,
         {{Wizard::ID_MIN_PAGE, 5, wxID_FORWARD}, {Wizard::ID_MAX_PAGE, kNoValue, wxID_FORWARD}});
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(newValueShown);
    ASSERT_EQ(answerer.seen().size(), 2u);
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint),
                vurn::buildCalStore(kTwoPoint, 5, 5, 0xFFFFFFFF), vurn::buildInputStop(kTwoPoint),
                vurn::buildCalEnd(kTwoPoint), vurn::buildObjectListRequest()});
}

}  // namespace
