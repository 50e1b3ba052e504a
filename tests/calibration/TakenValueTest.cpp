// What the analog input wizard takes, driven with real keys through the
// display: nothing before the axis gave a value, the value shown at the key
// press and not one that came after it, and a center of -1 asked about.
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/wizard.h>

#include "calibration/VURN_AnalogInputCalWizard.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/RunChecks.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kThreePoint;
using testids::kTwoPoint;
using Wizard = CVURN_AnalogInputCalWizard;

namespace {

wxString LabelText(const WizardDriver& driver, int labelId) {
    auto* label = dynamic_cast<wxStaticText*>(driver.Find(labelId));
    return label ? label->GetLabel() : wxString("<no label>");
}

int LabelOf(int page) {
    return page == Wizard::ID_MIN_PAGE      ? Wizard::ID_MIN_VALUE
           : page == Wizard::ID_CENTER_PAGE ? Wizard::ID_CENTER_VALUE
                                            : Wizard::ID_MAX_VALUE;
}

// The keyboard goes to the window under the pointer: a click on the page's
// value gives the wizard the focus, and does nothing else.
void FocusAndPress(WizardDriver& driver, int page, int key) {
    driver.ClickOn(LabelOf(page)).Key(key);
}

void ShowValue(WizardDriver& driver, ConnectedWindow& station, std::uint32_t id, int page, int value) {
    driver.Step("server reports " + std::to_string(value), [] { return true; },
                [&station, id, value] { station.peer.send(vurn::buildInputValue(id, value)); });
    driver.WaitUntil("label shows " + std::to_string(value), [&driver, page, value] {
        return LabelText(driver, LabelOf(page)) == wxString::Format("%d", value);
    });
}

}  // namespace

// Enter before the axis gave anything: the page stays and says why; once a
// value came, Enter takes it. Nothing made up reaches the server.
TEST(CalTakenValue, NextBeforeAnyValueStaysAndSaysWhy) {
    ConnectedWindow station({{kTwoPoint}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kTwoPoint));
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);

    WizardDriver driver([&] { return station.access.wizard(); });
    wxString waiting;
    driver.OnPage(Wizard::ID_MIN_PAGE)
        .Step("read the box", [] { return true; },
              [&] { waiting = LabelText(driver, Wizard::ID_MIN_VALUE); })
        .Screenshot("wizard-waiting-for-a-value");
    FocusAndPress(driver, Wizard::ID_MIN_PAGE, WXK_RETURN);
    driver.WaitUntil("the page says why it stays",
                     [&] { return LabelText(driver, Wizard::ID_MIN_VALUE) == Wizard::kNothingTakenText; })
        .Screenshot("wizard-nothing-to-take");
    driver.Step("still on the minimum page", [] { return true; }, [&] {
        EXPECT_EQ(driver.CurrentPageId(), Wizard::ID_MIN_PAGE);
    });
    ShowValue(driver, station, kTwoPoint, Wizard::ID_MIN_PAGE, 321);
    FocusAndPress(driver, Wizard::ID_MIN_PAGE, WXK_RETURN);
    driver.OnPage(Wizard::ID_MAX_PAGE);
    ShowValue(driver, station, kTwoPoint, Wizard::ID_MAX_PAGE, 900);
    FocusAndPress(driver, Wizard::ID_MAX_PAGE, WXK_RETURN);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(waiting, Wizard::kWaitingText);
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint),
                vurn::buildCalStore(kTwoPoint, 321, 900, 0xFFFFFFFF), vurn::buildInputStop(kTwoPoint),
                vurn::buildCalEnd(kTwoPoint), vurn::buildObjectListRequest()});
}

// Finish on a wizard started on its last page, before any value: it stays,
// and nothing is taken; the results keep their first values.
TEST(CalTakenValue, FinishBeforeAnyValueStays) {
    auto* wizard = new Wizard(nullptr, wxID_ANY, kThreePoint, "no value");
    auto* last = dynamic_cast<wxWizardPage*>(wizard->FindWindow(Wizard::ID_MAX_PAGE));
    ASSERT_NE(last, nullptr);
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return wizard; });
    driver.OnPage(Wizard::ID_MAX_PAGE);
    FocusAndPress(driver, Wizard::ID_MAX_PAGE, WXK_RETURN);
    driver.WaitUntil("the page says why it stays",
                     [&] { return LabelText(driver, Wizard::ID_MAX_VALUE) == Wizard::kNothingTakenText; })
        .Press(wxID_CANCEL);
    driver.Start();
    EXPECT_FALSE(wizard->RunWizard(last));
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(wizard->m_maxValue, 0);
    EXPECT_EQ(answerer.seen().size(), 1u) << "no question about a record: there is none";
    wizard->Destroy();
}

// Enter goes down while the axis reads 700; 950 comes while the key is
// held, before the toolkit acts on it. The record holds 700.
TEST(CalTakenValue, FinishTakesTheValueAtTheKeyPress) {
    ConnectedWindow station({{kTwoPoint}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kTwoPoint));
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);

    WizardDriver driver([&] { return station.access.wizard(); });
    bool hooked = false;
    driver.OnPage(Wizard::ID_MIN_PAGE);
    ShowValue(driver, station, kTwoPoint, Wizard::ID_MIN_PAGE, 100);
    driver.Press(wxID_FORWARD).OnPage(Wizard::ID_MAX_PAGE);
    ShowValue(driver, station, kTwoPoint, Wizard::ID_MAX_PAGE, 700);
    driver.ClickOn(Wizard::ID_MAX_VALUE)
        .Step("hold Enter down", [] { return true; },
              [&] {
                  // Bound last, so called first: the server's next value
                  // leaves as the key goes down.
                  driver.Wizard()->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& key) {
                      if (key.GetKeyCode() == WXK_RETURN && !hooked) {
                          hooked = true;
                          station.peer.send(vurn::buildInputValue(kTwoPoint, 950));
                      }
                      key.Skip();
                  });
                  wxUIActionSimulator().KeyDown(WXK_RETURN);
              })
        .WaitUntil("the value after the press arrived",
                   [&] { return !driver.Wizard() || driver.Wizard()->m_currentValue == 950; })
        .Step("let Enter go", [] { return true; }, [] { wxUIActionSimulator().KeyUp(WXK_RETURN); });
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(hooked);
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kTwoPoint), vurn::buildInputStart(kTwoPoint),
                vurn::buildCalStore(kTwoPoint, 100, 700, 0xFFFFFFFF), vurn::buildInputStop(kTwoPoint),
                vurn::buildCalEnd(kTwoPoint), vurn::buildObjectListRequest()});
}

// A three-point center of -1 would be stored as the word for no center:
// Finish asks, as for a maximum of -1. No keeps the page; Yes stores it as
// the user chose.
TEST(CalTakenValue, CenterOfMinusOneAsks) {
    ConnectedWindow station({{kThreePoint}, {}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kThreePoint));
    std::vector<wxString> questions;
    guitest::ModalAnswerer answerer([&](wxDialog* dialog) {
        if (dynamic_cast<wxWizard*>(dialog)) return static_cast<int>(wxID_NONE);
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        questions.push_back(box ? box->GetMessage() : wxString("<not a message box>"));
        return static_cast<int>(questions.size() == 1 ? wxID_NO : wxID_YES);
    });

    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(Wizard::ID_MIN_PAGE);
    ShowValue(driver, station, kThreePoint, Wizard::ID_MIN_PAGE, -100);
    FocusAndPress(driver, Wizard::ID_MIN_PAGE, WXK_RETURN);
    driver.OnPage(Wizard::ID_CENTER_PAGE);
    ShowValue(driver, station, kThreePoint, Wizard::ID_CENTER_PAGE, -1);
    FocusAndPress(driver, Wizard::ID_CENTER_PAGE, WXK_RETURN);
    driver.OnPage(Wizard::ID_MAX_PAGE);
    ShowValue(driver, station, kThreePoint, Wizard::ID_MAX_PAGE, 100);
    FocusAndPress(driver, Wizard::ID_MAX_PAGE, WXK_RETURN);
    driver.WaitUntil("asked once", [&] { return questions.size() == 1; })
        .OnPage(Wizard::ID_MAX_PAGE);
    FocusAndPress(driver, Wizard::ID_MAX_PAGE, WXK_RETURN);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    const wxString question =
        "The center is -1, which stands for no center, so the axis would have none.\n\n"
        "Store this calibration anyway?";
    EXPECT_EQ(questions, (std::vector<wxString>{question, question}));
    ExpectWire(station.RunMessages(),
               {vurn::buildCalBegin(kThreePoint), vurn::buildInputStart(kThreePoint),
                vurn::buildCalStore(kThreePoint, static_cast<std::uint32_t>(-100), 100, 0xFFFFFFFF),
                vurn::buildInputStop(kThreePoint), vurn::buildCalEnd(kThreePoint), vurn::buildObjectListRequest()});
}
