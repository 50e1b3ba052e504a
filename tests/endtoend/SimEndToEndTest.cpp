// End to end against the stand-in server running in this process: a
// three-point axis and a powered servo gauge calibrated through the wizards,
// then found calibrated in the device list and in the server's store file,
// and on the first page of their next runs.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include "app/VURN_CalDialog.h"
#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_CalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "sim/SimServer.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardDriver.h"

using caltest::WizardDriver;

namespace {

constexpr std::uint32_t kAxis = 0x12305400;
constexpr std::uint32_t kServo = 0x12384200;
constexpr std::uint32_t kPowerA = 0x12389000;
constexpr std::uint32_t kPowerB = 0x12389001;

// The calibratable objects of the demo installation.
constexpr int kRows = 6;

struct Results {
    std::int32_t min = 0, max = 0, center = 0;
    bool taken = false;
};

// Presses Finish and reads the results the run is about to store.
void FinishAndRead(WizardDriver& driver, Results& results) {
    driver.Step(
        "finish",
        [&driver] {
            wxWindow* next = driver.Find(wxID_FORWARD);
            return driver.Wizard() && driver.Wizard()->IsModal() && next && next->IsEnabled();
        },
        [&driver, &results] {
            CVURN_CalWizard* wizard = driver.Wizard();
            wxWindow* next = wizard->FindWindow(wxID_FORWARD);
            wxCommandEvent event(wxEVT_BUTTON, wxID_FORWARD);
            event.SetEventObject(next);
            next->GetEventHandler()->ProcessEvent(event);
            results = {wizard->m_minValue, wizard->m_maxValue, wizard->m_centerValue, true};
        });
}

class CalSimEndToEnd : public testing::Test {
protected:
    void SetUp() override { Start({}); }
    // The stand-in with `behaviours`, and the window on it.
    void Start(const vurn::sim::Behaviours& behaviours) {
        m_window.reset();
        m_sim.reset();
        vurn::sim::SimOptions options;
        options.behaviours = behaviours;
        options.port = 0;
        options.storePath = m_dir.file("calibrations.txt");
        options.inputRate = 50;
        options.info = [](const std::string&) {};
        options.error = [](const std::string& line) { std::fprintf(stderr, "vurn-sim: %s\n", line.c_str()); };
        m_sim = std::make_unique<vurn::sim::SimServerThread>(options);
        m_window = std::make_unique<guitest::MainWindow>(m_sim->port());
    }
    void TearDown() override {
        m_window.reset();
        m_sim.reset();
    }

    bool ListShows(int rows) {
        return guitest::WaitFor([&] { return guitest::ListFilled(m_window->access, rows); }, 10000);
    }
    bool Select(std::uint32_t id) { return m_window->Select(id); }
    wxString StatusOf(std::uint32_t id) const { return m_window->StatusOf(id); }
    std::optional<vurn::CalRecord> Stored(std::uint32_t id) {
        std::ifstream file(m_dir.file("calibrations.txt"));
        std::vector<std::string> errors;
        const vurn::sim::Calibrations all = vurn::sim::parseCalibrations(file, errors);
        const auto found = all.find(id);
        if (found == all.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::uint32_t> Output(std::uint32_t id) {
        return m_sim->call([id](vurn::sim::SimServer& s) { return s.output(id); });
    }

    testsupport::TempDir m_dir;
    std::unique_ptr<vurn::sim::SimServerThread> m_sim;
    std::unique_ptr<guitest::MainWindow> m_window;
};

TEST_F(CalSimEndToEnd, CalibratesAThreePointAxisAndAPoweredServo) {
    ASSERT_TRUE(ListShows(kRows));
    EXPECT_EQ(StatusOf(kAxis), "Not yet calibrated");
    EXPECT_EQ(StatusOf(kServo), "Not yet calibrated");

    // The server's signal may give a center that is asked about: stored all the same.
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    // The axis: wait for the server's live value on each page.
    ASSERT_TRUE(Select(kAxis));
    Results axis;
    wxString storedBefore;
    {
        WizardDriver driver([&] { return m_window->access.wizard(); });
        driver.OnPage(CVURN_AnalogInputCalWizard::ID_MIN_PAGE)
            .Step("read what is stored", [] { return true; },
                  [&] { storedBefore = driver.StoredLine(CVURN_AnalogInputCalWizard::ID_MIN_PAGE); });
        const auto moving = [&driver](int page, int label) {
            auto initial = std::make_shared<wxString>();
            driver.OnPage(page)
                .Step("note the value", [] { return true; },
                      [&driver, label, initial] { *initial = driver.Find(label)->GetLabel(); })
                .WaitUntil("the value moves", [&driver, label, initial] {
                    return driver.Find(label)->GetLabel() != *initial;
                });
        };
        using Wizard = CVURN_AnalogInputCalWizard;
        moving(Wizard::ID_MIN_PAGE, Wizard::ID_MIN_VALUE);
        driver.Press(wxID_FORWARD);
        moving(Wizard::ID_CENTER_PAGE, Wizard::ID_CENTER_VALUE);
        driver.Press(wxID_FORWARD);
        moving(Wizard::ID_MAX_PAGE, Wizard::ID_MAX_VALUE);
        FinishAndRead(driver, axis);
        driver.Start();
        m_window->dialog->Calibrate();
        EXPECT_EQ(driver.Failure(), "");
    }
    ASSERT_TRUE(axis.taken);
    EXPECT_EQ(storedBefore, "<none>");
    ASSERT_TRUE(ListShows(kRows));
    ASSERT_TRUE(guitest::WaitFor([&] { return StatusOf(kAxis) == "Calibrated"; }, 10000));
    ASSERT_TRUE(guitest::WaitFor([&] { return Stored(kAxis).has_value(); }, 5000));
    EXPECT_EQ(*Stored(kAxis), (vurn::CalRecord{static_cast<std::uint32_t>(axis.min),
                                                      static_cast<std::uint32_t>(axis.max),
                                                      static_cast<std::uint32_t>(axis.center)}));
    EXPECT_GE(axis.min, -512);
    EXPECT_LE(axis.max, 511);

    // The servo: switch its first power object on, drive it, finish.
    ASSERT_TRUE(Select(kServo));
    Results servo;
    {
        WizardDriver driver([&] { return m_window->access.wizard(); });
        using Wizard = CVURN_ServoGaugeCalWizard;
        driver.OnPage(Wizard::ID_MIN_PAGE)
            .Toggle(Wizard::ID_FIRST_TOGGLE, true)
            .Spin(Wizard::ID_MIN_SPIN, 1100)
            .Press(wxID_FORWARD)
            .OnPage(Wizard::ID_MAX_PAGE)
            .Spin(Wizard::ID_MAX_SPIN, 1900);
        FinishAndRead(driver, servo);
        driver.Start();
        m_window->dialog->Calibrate();
        EXPECT_EQ(driver.Failure(), "");
    }
    ASSERT_TRUE(servo.taken);
    ASSERT_TRUE(guitest::WaitFor([&] { return Stored(kServo).has_value(); }, 5000));
    EXPECT_EQ(*Stored(kServo), (vurn::CalRecord{1100, 1900, 0xFFFFFFFF}));
    EXPECT_EQ(Output(kServo), std::optional<std::uint32_t>(1900));
    // Switched on by the user, off when the wizard finished; the other one
    // was switched off only.
    EXPECT_EQ(Output(kPowerA), std::optional<std::uint32_t>(0));
    EXPECT_EQ(Output(kPowerB), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(ListShows(kRows));
    ASSERT_TRUE(guitest::WaitFor([&] { return StatusOf(kServo) == "Calibrated"; }, 10000));
    EXPECT_EQ(StatusOf(kAxis), "Calibrated");

    // Both first pages now show what the server stored.
    const std::pair<std::uint32_t, wxString> shown[] = {
        {kAxis, wxString::Format("Stored now: %d to %d, center %d", axis.min, axis.max, axis.center)},
        {kServo, "Stored now: 1100 to 1900"},
    };
    for (const auto& [id, line] : shown) {
        ASSERT_TRUE(Select(id));
        wxString stored;
        WizardDriver driver([&] { return m_window->access.wizard(); });
        driver.ReadStoredLineAndCancel(id, stored);
        driver.Start();
        m_window->dialog->Calibrate();
        EXPECT_EQ(driver.Failure(), "");
        // The values taken from a moving axis may be ones the record check
        // questions: its reason then follows on a line of its own.
        EXPECT_EQ(stored.BeforeFirst('\n'), line) << stored;
        ASSERT_TRUE(ListShows(kRows));
    }
}

// A server that sends live values only when they change, none at the start
// of a stream: with the axis held still, nothing has come, and the wizard
// takes nothing; each page takes the value that came once the axis moved.
TEST_F(CalSimEndToEnd, OnChangeServerNothingStoredThatDidNotCome) {
    vurn::sim::Behaviours onChange;
    onChange.add(vurn::sim::Behaviour::OnChange);
    Start(onChange);
    ASSERT_TRUE(ListShows(kRows));
    const auto hold = [this](std::int32_t value) {
        m_sim->call([value](vurn::sim::SimServer& s) {
            s.holds().hold(kAxis, value);
            return 0;
        });
    };
    hold(100);
    ASSERT_TRUE(Select(kAxis));
    using Wizard = CVURN_AnalogInputCalWizard;
    WizardDriver driver([&] { return m_window->access.wizard(); });
    wxString refused;
    const auto label = [&driver](int id) { return driver.Find(id)->GetLabel(); };
    driver.OnPage(Wizard::ID_MIN_PAGE)
        .Press(wxID_FORWARD)
        .WaitUntil("the page says why it stays",
                   [&] { return label(Wizard::ID_MIN_VALUE) == Wizard::kNothingTakenText; })
        .Step("the axis moves", [] { return true; }, [&] { hold(-400); })
        .WaitUntil("its value shows", [&] { return label(Wizard::ID_MIN_VALUE) == "-400"; })
        .Press(wxID_FORWARD)
        .OnPage(Wizard::ID_CENTER_PAGE)
        .Step("the axis moves", [] { return true; }, [&] { hold(5); })
        .WaitUntil("its value shows", [&] { return label(Wizard::ID_CENTER_VALUE) == "5"; })
        .Press(wxID_FORWARD)
        .OnPage(Wizard::ID_MAX_PAGE)
        .Step("the axis moves", [] { return true; }, [&] { hold(480); })
        .WaitUntil("its value shows", [&] { return label(Wizard::ID_MAX_VALUE) == "480"; })
        .Press(wxID_FORWARD);
    driver.Start();
    m_window->dialog->Calibrate();
    EXPECT_EQ(driver.Failure(), "");
    ASSERT_TRUE(guitest::WaitFor([&] { return Stored(kAxis).has_value(); }, 5000));
    EXPECT_EQ(*Stored(kAxis), vurn::wizardRecord(-400, 480, 5));
}

}  // namespace
