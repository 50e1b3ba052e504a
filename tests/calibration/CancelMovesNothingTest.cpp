// Cancel never moves the servo: with a window manager, as on a desktop, and
// real keys and clicks through the display, typed text that was not taken
// is not sent when the wizard is cancelled by Escape or the Cancel button.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/wizard.h>

#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/RunChecks.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardDriver.h"

using caltest::ExpectWire;
using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kPlainServo;

namespace {

using ServoWizard = CVURN_ServoGaugeCalWizard;

// Openbox on the test's own display for as long as it lives: it gives the
// windows the keyboard's focus.
class WindowManager {
public:
    static constexpr const char* kProgram = "/usr/bin/openbox";

    WindowManager() {
        if (::access(kProgram, X_OK) != 0) return;
        const std::string started = m_dir.file("started");
        testsupport::ChildProcess::Streams streams;
        streams.in = testsupport::ChildProcess::Stream::file("/dev/null");
        streams.out = testsupport::ChildProcess::Stream::file(m_dir.file("openbox.txt"));
        m_process = std::make_unique<testsupport::ChildProcess>(
            kProgram, std::vector<std::string>{"--sm-disable", "--startup", "touch " + started}, streams);
        m_running = guitest::WaitFor([&] { return ::access(started.c_str(), F_OK) == 0; }, 20000);
    }
    bool running() const { return m_running; }

private:
    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::ChildProcess> m_process;
    bool m_running = false;
};

struct CancelCase {
    const char* name;
    // The page the text is typed on; on the maximum page, 1200 was taken
    // with Enter on the first.
    int page;
    enum How { Escape, CancelButton } how;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CalCancelUnderWindowManager : public testing::TestWithParam<CancelCase> {};

TEST_P(CalCancelUnderWindowManager, SendsNoValueThatWasNotTaken) {
    const CancelCase& c = GetParam();
    WindowManager windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager: " << WindowManager::kProgram;
    caltest::AssertRecorder asserts;
    ConnectedWindow station({{kPlainServo}, {{kPlainServo, {1000, 2000}}}, "", nullptr});
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));
    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);

    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(ServoWizard::ID_MIN_PAGE);
    std::vector<vurn::Bytes> expected{vurn::buildCalBegin(kPlainServo), vurn::buildSetOutput(kPlainServo, 1500)};
    int spin = ServoWizard::ID_MIN_SPIN;
    if (c.page == ServoWizard::ID_MAX_PAGE) {
        driver.TypeInto(ServoWizard::ID_MIN_SPIN, "1200").Key(WXK_RETURN).OnPage(ServoWizard::ID_MAX_PAGE);
        expected.push_back(vurn::buildSetOutput(kPlainServo, 1200));
        spin = ServoWizard::ID_MAX_SPIN;
    }
    driver.TypeInto(spin, "1234");
    switch (c.how) {
    case CancelCase::Escape: driver.Key(WXK_ESCAPE); break;
    case CancelCase::CancelButton: driver.ClickOn(wxID_CANCEL); break;
    }
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_TRUE(driver.Done());

    expected.push_back(vurn::buildCalEnd(kPlainServo));
    expected.push_back(vurn::buildObjectListRequest());
    ExpectWire(station.RunMessages(), expected);
    // Nothing follows once the window has settled.
    guitest::Pump(200);
    EXPECT_TRUE(station.peer.messagesOfType(vurn::MsgCalStore).empty());
    std::size_t outputs = 0;
    for (const vurn::Message& m : station.peer.messagesOfType(vurn::MsgSetOutput)) {
        ++outputs;
        EXPECT_NE(vurn::parseSetOutput(m)->value, 1234u);
    }
    EXPECT_EQ(outputs, expected.size() - 3);
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

const CancelCase kCancels[] = {
    {"EscapeOnTheMinimumPage", ServoWizard::ID_MIN_PAGE, CancelCase::Escape},
    {"EscapeOnTheMaximumPage", ServoWizard::ID_MAX_PAGE, CancelCase::Escape},
    {"CancelClickedOnTheMinimumPage", ServoWizard::ID_MIN_PAGE, CancelCase::CancelButton},
    {"CancelClickedOnTheMaximumPage", ServoWizard::ID_MAX_PAGE, CancelCase::CancelButton},
};

INSTANTIATE_TEST_SUITE_P(Cancels, CalCancelUnderWindowManager, testing::ValuesIn(kCancels),
                         [](const testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

}  // namespace
