// The main window against the stand-in server in each of its variants
// (ServerVariants.h): the list filled, what is stored shown, runs of a
// two-point and a three-point axis and of a servo gauge driven by keys, and
// what the window says of a store. One table per scenario, one row per
// variant; the open cells are listed below.
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <cstring>

#include <gtest/gtest.h>
#include <wx/filename.h>

#include "app/VURN_CalDialog.h"
#include "calibration/VURN_AnalogInputCalWizard.h"
#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "sim/SimServer.h"
#include "tests/support/CalDialogTestAccess.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ServerVariants.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardDriver.h"

using caltest::WizardDriver;
using testsupport::ServerVariant;

namespace {

using InputWizard = CVURN_AnalogInputCalWizard;
using ServoWizard = CVURN_ServoGaugeCalWizard;

constexpr std::uint32_t kTwoPoint = 0x12305300;    // input 0..1023
constexpr std::uint32_t kThreePoint = 0x12505401;  // input 0..4095
constexpr std::uint32_t kServo = 0x12584200;       // outputs 500..2500, no power object
constexpr int kRows = 6;

// Calibrated before: a three-point axis and a servo gauge.
const char kStore[] =
    "0x12305400 0xFFFFFE0C 0x000001E0 0x00000003\n"
    "0x12384200 0x0000044C 0x0000076C 0xFFFFFFFF\n";

enum class Scenario { ListFilled, StoredLine, KeyboardRuns, AxisAtRest, StoreVerdict, RecalibrationVerdict };

const testsupport::OpenCell<Scenario> kOpen[] = {
    {"FirstZero", Scenario::StoredLine,
     "the stored line shows the state answer's first value as the minimum until a store shows it is not"},
    {"FirstRange", Scenario::StoredLine,
     "the stored line shows the state answer's first value as the minimum until a store shows it is not"},
};

// What the server puts where a state answer's first value goes, for an
// object whose stored minimum is `minimum` and whose input starts at
// `inputMin`.
std::int32_t FirstValue(const ServerVariant& v, std::int32_t minimum, std::int32_t inputMin) {
    if (std::strstr(v.behave, "first-zero")) return 0;
    if (std::strstr(v.behave, "first-range")) return inputMin;
    return minimum;
}

// The box after a run that sent `sent` to `name` ("-400 to 400, center 10"),
// whose read-back's first value was `first`, on the server `v`; "" for none.
std::string VerdictBox(const ServerVariant& v, const std::string& name, const std::string& sent, std::int32_t first,
                       std::int32_t minimum, const std::string& heldBefore) {
    if (!testsupport::KeepsStores(v)) {
        return "The server reports " + name + " as " +
               (heldBefore.empty() ? std::string("not calibrated") : "calibrated with " + heldBefore) +
               ". The calibration sent (" + sent + ") was not stored.";
    }
    if (first == minimum) return "";
    return "The server reports " + name + " as calibrated with " + std::to_string(first) +
           sent.substr(sent.find(" to ")) + " after " + sent +
           " was sent: it does not report stored minimums. Stored values are not shown while connected to it.";
}

class VariantEndToEnd : public testing::TestWithParam<ServerVariant> {
protected:
    void SetUp() override {
        const ServerVariant& variant = GetParam();
        // The tool reads the names file from its working folder.
        m_before = wxGetCwd();
        wxCopyFile(wxString(VURN_SOURCE_DIR) + "/demo/demo_ObjectNames.txt", m_dir.file("demo_ObjectNames.txt"));
        wxSetWorkingDirectory(m_dir.path().string());
        std::ofstream(m_dir.file("store.txt")) << kStore;

        vurn::sim::SimOptions options;
        options.port = 0;
        options.storePath = m_dir.file("store.txt");
        options.inputRate = 50;
        std::string error;
        options.behaviours = *vurn::sim::parseBehaviours(variant.behave, error);
        // The trace tells what reached the server, kept or not.
        options.trace = true;
        options.info = [this](const std::string& line) {
            if (line.find(" MsgCalStore ") == std::string::npos) return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stores.push_back(line.substr(line.find("MsgCalStore")));
        };
        options.error = [](const std::string& line) { std::fprintf(stderr, "vurn-sim: %s\n", line.c_str()); };
        m_sim = std::make_unique<vurn::sim::SimServerThread>(options);
        m_window = std::make_unique<guitest::MainWindow>(m_sim->port());
    }
    void TearDown() override {
        m_window.reset();
        m_sim.reset();
        wxSetWorkingDirectory(m_before);
    }

    const char* OpenWhy(Scenario scenario) const { return testsupport::OpenWhy(kOpen, GetParam(), scenario); }

    bool ListShows() {
        return guitest::WaitFor([&] { return guitest::ListFilled(m_window->access, kRows); }, 10000);
    }
    bool Select(std::uint32_t id) { return m_window->Select(id); }
    wxString Row(long row) const {
        wxListCtrl* list = m_window->access.listCtrl();
        return list->GetItemText(row, 0) + " | " + list->GetItemText(row, 1);
    }
    std::vector<wxString> Rows() const {
        std::vector<wxString> rows;
        for (long row = 0; row < m_window->access.listCtrl()->GetItemCount(); ++row) rows.push_back(Row(row));
        return rows;
    }
    // The servo gauges' output ranges have come; they may come after the rows.
    bool RangesKnown() {
        return guitest::WaitFor([&] {
            const auto& objects = m_window->access.calObjects();
            const auto a = objects.find(0x12384200), b = objects.find(kServo);
            return a != objects.end() && b != objects.end() && a->second.outputMax == 2000 && b->second.outputMax == 2500;
        });
    }
    wxString StatusOf(std::uint32_t id) const { return m_window->StatusOf(id); }

    // The input rests at `value`, as a hand holds it.
    void Hold(std::uint32_t id, std::int32_t value) {
        m_sim->call([id, value](vurn::sim::SimServer& s) { s.holds().hold(id, value); });
    }
    // On an axis page: the axis moves to `value` and rests; Enter once the
    // page shows it.
    void MoveAndEnter(WizardDriver& driver, std::uint32_t id, int page, int label, std::int32_t value) {
        driver.OnPage(page).Step("move the axis to " + std::to_string(value), [] { return true; },
                                 [this, id, value] { Hold(id, value); });
        ShownThenEnter(driver, label, value);
    }
    void ShownThenEnter(WizardDriver& driver, int label, std::int32_t value) {
        driver.WaitUntil("the page shows " + std::to_string(value),
                         [&driver, label, value] {
                             return driver.Find(label) && driver.Find(label)->GetLabel() == wxString::Format("%d", value);
                         })
            .Key(WXK_RETURN);
    }
    // Runs the wizard of the selected row with the driver's steps.
    void Run(WizardDriver& driver) {
        driver.Start();
        m_window->dialog->Calibrate();
        EXPECT_EQ(driver.Failure(), "");
    }

    // A two-point run: the axis from 512 to its minimum 100, Enter, to its maximum 900, Enter.
    void TwoPointRun() {
        Hold(kTwoPoint, 512);
        ASSERT_TRUE(Select(kTwoPoint));
        WizardDriver driver([&] { return m_window->access.wizard(); });
        MoveAndEnter(driver, kTwoPoint, InputWizard::ID_MIN_PAGE, InputWizard::ID_MIN_VALUE, 100);
        MoveAndEnter(driver, kTwoPoint, InputWizard::ID_MAX_PAGE, InputWizard::ID_MAX_VALUE, 900);
        Run(driver);
    }

    // The stores that reached the server, as its trace names them.
    std::vector<std::string> Stores() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stores;
    }
    std::string StoreFile() const {
        std::ifstream in(m_dir.file("store.txt"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // After a run of `id` that sent `record` ("0x00000064 0x00000384 0xFFFFFFFF"):
    // the row shows what the server now reports, the file holds what it kept.
    void ExpectKept(std::uint32_t id, const std::string& record) {
        const std::string line = wxString::Format("0x%08X ", id).ToStdString() + record;
        if (testsupport::KeepsStores(GetParam())) {
            EXPECT_TRUE(guitest::WaitFor([&] { return StoreFile().find(line) != std::string::npos; }, 5000))
                << StoreFile();
            EXPECT_TRUE(guitest::WaitFor([&] { return StatusOf(id) == "Calibrated"; }, 10000)) << StatusOf(id);
        } else {
            ASSERT_TRUE(ListShows());
            EXPECT_EQ(StatusOf(id), "Not yet calibrated");
            EXPECT_EQ(StoreFile().find(line), std::string::npos) << StoreFile();
        }
    }

    testsupport::TempDir m_dir;
    wxString m_before;
    std::unique_ptr<vurn::sim::SimServerThread> m_sim;
    std::unique_ptr<guitest::MainWindow> m_window;
    std::mutex m_mutex;
    std::vector<std::string> m_stores;
};

TEST_P(VariantEndToEnd, ListFilled) {
    if (const char* why = OpenWhy(Scenario::ListFilled)) GTEST_SKIP() << why;
    ASSERT_TRUE(ListShows());
    EXPECT_TRUE(guitest::WaitFor([&] { return m_window->access.statusText(1) == "VURN V2.05.0017"; }));
    // The names may come after the rows.
    const std::vector<wxString> expected{
        "Left throttle (0x12305300) | Not yet calibrated",
        "Left rudder trim (0x12305400) | Calibrated",
        "Left fuel gauge (0x12384200) | Calibrated",
        "Center airspeed gauge (0x12481000) | Not yet calibrated",
        "Right elevator trim (0x12505401) | Not yet calibrated",
        "Right oil pressure gauge (0x12584200) | Not yet calibrated",
    };
    guitest::WaitFor([&] { return Rows() == expected; });
    EXPECT_EQ(Rows(), expected);
    EXPECT_TRUE(RangesKnown());
    const auto& objects = m_window->access.calObjects();
    EXPECT_EQ(objects.at(0x12384200).outputMin, 1000u);
    EXPECT_EQ(objects.at(0x12384200).outputMax, 2000u);
    EXPECT_EQ(objects.at(0x12584200).outputMin, 500u);
    EXPECT_EQ(objects.at(0x12584200).outputMax, 2500u);
}

TEST_P(VariantEndToEnd, StoredLine) {
    if (const char* why = OpenWhy(Scenario::StoredLine)) GTEST_SKIP() << why;
    ASSERT_TRUE(ListShows());
    const std::pair<std::uint32_t, wxString> shown[] = {
        {0x12305400, "Stored now: -500 to 480, center 3"},
        {0x12384200, "Stored now: 1100 to 1900"},
    };
    for (const auto& [id, line] : shown) {
        ASSERT_TRUE(Select(id));
        wxString stored;
        WizardDriver driver([&] { return m_window->access.wizard(); });
        driver.ReadStoredLineAndCancel(id, stored);
        Run(driver);
        EXPECT_EQ(stored.BeforeFirst('\n'), line) << stored;
        ASSERT_TRUE(ListShows());
    }
}

TEST_P(VariantEndToEnd, KeyboardRuns) {
    if (const char* why = OpenWhy(Scenario::KeyboardRuns)) GTEST_SKIP() << why;
    ASSERT_TRUE(ListShows());
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);

    TwoPointRun();
    ASSERT_TRUE(guitest::WaitFor([&] { return Stores().size() == 1; }));
    EXPECT_EQ(Stores().back(), "MsgCalStore len=20 id=0x12305300 min=100 max=900 center=0xFFFFFFFF");
    ExpectKept(kTwoPoint, "0x00000064 0x00000384 0xFFFFFFFF");

    // Minimum, center, maximum.
    ASSERT_TRUE(ListShows());
    Hold(kThreePoint, 3000);
    ASSERT_TRUE(Select(kThreePoint));
    {
        WizardDriver driver([&] { return m_window->access.wizard(); });
        MoveAndEnter(driver, kThreePoint, InputWizard::ID_MIN_PAGE, InputWizard::ID_MIN_VALUE, 100);
        MoveAndEnter(driver, kThreePoint, InputWizard::ID_CENTER_PAGE, InputWizard::ID_CENTER_VALUE, 2000);
        MoveAndEnter(driver, kThreePoint, InputWizard::ID_MAX_PAGE, InputWizard::ID_MAX_VALUE, 4000);
        Run(driver);
    }
    ASSERT_TRUE(guitest::WaitFor([&] { return Stores().size() == 2; }));
    EXPECT_EQ(Stores().back(), "MsgCalStore len=20 id=0x12505401 min=100 max=4000 center=0x000007D0");
    ExpectKept(kThreePoint, "0x00000064 0x00000FA0 0x000007D0");

    // Typed into the servo's box, its range known.
    ASSERT_TRUE(ListShows());
    ASSERT_TRUE(RangesKnown());
    ASSERT_TRUE(Select(kServo));
    {
        WizardDriver driver([&] { return m_window->access.wizard(); });
        driver.OnPage(ServoWizard::ID_MIN_PAGE)
            .TypeInto(ServoWizard::ID_MIN_SPIN, "600")
            .Key(WXK_RETURN)
            .OnPage(ServoWizard::ID_MAX_PAGE)
            .TypeInto(ServoWizard::ID_MAX_SPIN, "2400")
            .Key(WXK_RETURN);
        Run(driver);
    }
    ASSERT_TRUE(guitest::WaitFor([&] { return Stores().size() == 3; }));
    EXPECT_EQ(Stores().back(), "MsgCalStore len=20 id=0x12584200 min=600 max=2400 center=0xFFFFFFFF");
    ExpectKept(kServo, "0x00000258 0x00000960 0xFFFFFFFF");
    EXPECT_EQ(m_sim->call([](vurn::sim::SimServer& s) { return s.output(kServo); }),
              std::optional<std::uint32_t>(2400));
}

// The axis rests at its end from before the run: Next takes where it rests,
// once the server has said where. One that sends values only when they
// change has said nothing: Next takes nothing and the page says so, until
// the axis moves.
TEST_P(VariantEndToEnd, AxisAtRest) {
    if (const char* why = OpenWhy(Scenario::AxisAtRest)) GTEST_SKIP() << why;
    ASSERT_TRUE(ListShows());
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    Hold(kTwoPoint, 40);
    const bool silentAtRest = std::strstr(GetParam().behave, "on-change") != nullptr;
    const std::int32_t minimum = silentAtRest ? 41 : 40;
    ASSERT_TRUE(Select(kTwoPoint));
    {
        WizardDriver driver([&] { return m_window->access.wizard(); });
        driver.OnPage(InputWizard::ID_MIN_PAGE);
        if (silentAtRest) {
            driver.Key(WXK_RETURN).WaitUntil("the page says why it stays", [&driver] {
                return driver.Find(InputWizard::ID_MIN_VALUE)->GetLabel() == InputWizard::kNothingTakenText;
            });
            MoveAndEnter(driver, kTwoPoint, InputWizard::ID_MIN_PAGE, InputWizard::ID_MIN_VALUE, minimum);
        } else {
            ShownThenEnter(driver, InputWizard::ID_MIN_VALUE, minimum);
        }
        MoveAndEnter(driver, kTwoPoint, InputWizard::ID_MAX_PAGE, InputWizard::ID_MAX_VALUE, 1000);
        Run(driver);
    }
    ASSERT_TRUE(guitest::WaitFor([&] { return Stores().size() == 1; }));
    EXPECT_EQ(Stores().back(),
              "MsgCalStore len=20 id=0x12305300 min=" + std::to_string(minimum) + " max=1000 center=0xFFFFFFFF");
    ExpectKept(kTwoPoint, wxString::Format("0x%08X 0x000003E8 0xFFFFFFFF", minimum).ToStdString());
}

// A first calibration: one the server reports back as sent is not
// questioned; one it does not keep is told, and so is a read-back that shows
// the server does not report minimums.
TEST_P(VariantEndToEnd, StoreVerdict) {
    if (const char* why = OpenWhy(Scenario::StoreVerdict)) GTEST_SKIP() << why;
    ASSERT_TRUE(ListShows());
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    TwoPointRun();
    ExpectKept(kTwoPoint, "0x00000064 0x00000384 0xFFFFFFFF");
    ASSERT_TRUE(ListShows());
    const std::string box =
        VerdictBox(GetParam(), "Left throttle", "100 to 900", FirstValue(GetParam(), 100, 0), 100, "");
    if (box.empty()) {
        EXPECT_EQ(answerer.seen().size(), 1u) << "the wizard, and no box: " << answerer.seen().back().message;
    } else {
        ASSERT_TRUE(guitest::WaitFor([&] { return answerer.seen().size() == 2u; }));
        EXPECT_EQ(answerer.seen().back().message, box);
    }
}

// A calibration over one stored before: not questioned when reported back as
// sent; told when the server reports the record it held, or shows that it
// does not report minimums.
TEST_P(VariantEndToEnd, RecalibrationVerdict) {
    if (const char* why = OpenWhy(Scenario::RecalibrationVerdict)) GTEST_SKIP() << why;
    constexpr std::uint32_t kCalibrated = 0x12305400;  // input -512..511, stored -500..480 center 3
    ASSERT_TRUE(ListShows());
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    Hold(kCalibrated, 200);
    ASSERT_TRUE(Select(kCalibrated));
    {
        WizardDriver driver([&] { return m_window->access.wizard(); });
        MoveAndEnter(driver, kCalibrated, InputWizard::ID_MIN_PAGE, InputWizard::ID_MIN_VALUE, -400);
        MoveAndEnter(driver, kCalibrated, InputWizard::ID_CENTER_PAGE, InputWizard::ID_CENTER_VALUE, 10);
        MoveAndEnter(driver, kCalibrated, InputWizard::ID_MAX_PAGE, InputWizard::ID_MAX_VALUE, 400);
        Run(driver);
    }
    const std::string kept = "0x12305400 0xFFFFFE70 0x00000190 0x0000000A";
    if (testsupport::KeepsStores(GetParam())) {
        EXPECT_TRUE(guitest::WaitFor([&] { return StoreFile().find(kept) != std::string::npos; }, 5000))
            << StoreFile();
    }
    ASSERT_TRUE(ListShows());
    EXPECT_EQ(StatusOf(kCalibrated), "Calibrated");
    // Over the record held before, a store the server drops is told too.
    const std::string box = VerdictBox(GetParam(), "Left rudder trim", "-400 to 400, center 10",
                                       FirstValue(GetParam(), -400, -512), -400, "-500 to 480, center 3");
    if (box.empty()) {
        EXPECT_EQ(answerer.seen().size(), 1u) << "the wizard, and no box: " << answerer.seen().back().message;
    } else {
        ASSERT_TRUE(guitest::WaitFor([&] { return answerer.seen().size() == 2u; }));
        EXPECT_EQ(answerer.seen().back().message, box);
    }
    EXPECT_EQ(StoreFile().find(kept) != std::string::npos, testsupport::KeepsStores(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Variants, VariantEndToEnd, testing::ValuesIn(testsupport::kServerVariants),
                         [](const testing::TestParamInfo<ServerVariant>& info) { return info.param.name; });

}  // namespace
