// What the window says after a finished run, by what the server reports of
// the record: nothing when it reports it as sent; otherwise one box that
// names the object, what was sent and what the server reports. And the row
// of the object under calibration across a re-read during its run.
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/wizard.h>

#include "calibration/VURN_ServoGaugeCalWizard.h"
#include "link/MessageFramer.h"
#include "tests/support/ConnectedWindow.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ObjectIds.h"
#include "tests/support/RunChecks.h"
#include "tests/support/WizardDriver.h"

using caltest::WizardDriver;
using guitest::ConnectedWindow;
using testids::kPlainServo;
using testids::kTwoPoint;
using Responder = testsupport::LoopbackPeer::Responder;
using ServoWizard = CVURN_ServoGaugeCalWizard;

namespace {

// A server that does not keep what it is sent.
Responder DropsStores(Responder base) {
    return [base](const vurn::Message& m) { return m.type == vurn::MsgCalStore ? std::vector<vurn::Bytes>{} : base(m); };
}

// A server that keeps the record but puts 7 where a state answer's first
// value goes: the protocol leaves that value to the server.
Responder SevenForTheFirstValue(Responder base) {
    return [base](const vurn::Message& m) {
        std::vector<vurn::Bytes> replies = base(m);
        for (vurn::Bytes& reply : replies) {
            vurn::Bytes changed;
            for (const vurn::Message& message : vurn::splitMessages(reply).messages) {
                const auto state =
                    message.type == vurn::MsgCalState ? vurn::parseCalState(message) : std::nullopt;
                vurn::appendMessage(changed, state && state->calibrated()
                                                 ? vurn::buildCalState(state->objectId, 7, state->second, state->third)
                                                 : vurn::buildMessage(message.type, message.payload));
            }
            reply = changed;
        }
        return replies;
    };
}

// The servo's row: its place in the table.
long ServoRow(const ConnectedWindow& s) {
    const auto& table = s.access.calObjects();
    return static_cast<long>(std::distance(table.begin(), table.find(kPlainServo)));
}

// The server takes the record and holds its answer about it.
void HoldsItsAnswer(ConnectedWindow& s) { s.server.setAnswerStateRequests(false); }

// `then`, once the re-read after the run has asked about an object.
std::function<void(ConnectedWindow&)> OnceAsked(std::function<void(ConnectedWindow&)> then) {
    return [then](ConnectedWindow& s) {
        ASSERT_TRUE(guitest::WaitFor([&] { return !s.peer.messagesOfType(vurn::MsgCalStateRequest).empty(); }));
        then(s);
    };
}

const char kSentNotConfirmed[] =
    "The calibration of Device 0x12381001 (1200 to 1800) was sent but not confirmed: the connection was closed "
    "before the server reported it.";

struct VerdictCase {
    const char* name;
    std::function<Responder(Responder)> wrap;
    // What the server holds for the servo before the run.
    std::vector<std::pair<std::uint32_t, testsupport::ScriptedServer::Calibration>> held;
    // Done right before Finish, and once the run is over.
    std::function<void(ConnectedWindow&)> beforeFinish, afterRun;
    // The one box after the run, or "" for none.
    std::string box;
    // The servo's row once the list is back, or "" when it does not come.
    std::string row;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class StoreVerdict : public testing::TestWithParam<VerdictCase> {};

// The servo (outputs 1000 to 2000) is set to 1200 on the first page and
// 1800 on the second, and Finish sends 1200 to 1800.
TEST_P(StoreVerdict, IsToldOnceAfterTheRun) {
    const VerdictCase& c = GetParam();
    caltest::AssertRecorder asserts;
    guitest::ServerSetup setup{{kTwoPoint, kPlainServo}, {{kPlainServo, {1000, 2000}}}, "", c.wrap, 0, c.held};
    ConnectedWindow station(setup);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access.wizard(); });
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Spin(ServoWizard::ID_MIN_SPIN, 1200)
        .Press(wxID_FORWARD)
        .OnPage(ServoWizard::ID_MAX_PAGE)
        .Spin(ServoWizard::ID_MAX_SPIN, 1800)
        .Step("the server gets ready", [] { return true; },
              [&] {
                  if (c.beforeFinish) c.beforeFinish(station);
              })
        .Press(wxID_FORWARD);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    // The peer takes what the window sent on a thread of its own.
    EXPECT_TRUE(guitest::WaitFor([&] { return !station.peer.messagesOfType(vurn::MsgCalStore).empty(); }));
    if (c.afterRun) c.afterRun(station);

    const auto boxes = [&] {
        std::vector<std::string> boxes;
        for (const auto& seen : answerer.seen())
            if (!seen.title.StartsWith("Calibration of")) boxes.push_back(seen.message.ToStdString());
        return boxes;
    };
    if (!c.row.empty()) {
        ASSERT_TRUE(station.WaitForList());
        EXPECT_EQ(station.list()->GetItemText(ServoRow(station), 1), c.row);
    }
    if (!c.box.empty()) {
        EXPECT_TRUE(guitest::WaitFor([&] { return !boxes().empty(); }));
    }
    // Nothing more comes.
    guitest::Pump(100);
    EXPECT_EQ(boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

const VerdictCase kVerdicts[] = {
    {"ReportedAsSent", nullptr, {}, nullptr, nullptr, "", "Calibrated"},
    {"TheOldRecord", DropsStores, {{kPlainServo, {1100, 1900, vurn::kNoCenter}}}, nullptr, nullptr,
     "The server reports Device 0x12381001 as calibrated with 1100 to 1900. The calibration sent (1200 to 1800) "
     "was not stored.",
     "Calibrated"},
    {"NotCalibrated", DropsStores, {}, nullptr, nullptr,
     "The server reports Device 0x12381001 as not calibrated. The calibration sent (1200 to 1800) was not stored.",
     "Not yet calibrated"},
    {"TheObjectGone", nullptr, {}, [](ConnectedWindow& s) { s.server.setObjects({kTwoPoint}); }, nullptr,
     "Device 0x12381001 is no longer connected. The calibration sent (1200 to 1800) may not be stored: the server "
     "did not report it.",
     ""},
    {"NoMinimumReported", SevenForTheFirstValue, {}, nullptr, nullptr,
     "The server reports Device 0x12381001 as calibrated with 7 to 1800 after 1200 to 1800 was sent: it does not "
     "report stored minimums. Stored values are not shown while connected to it.",
     "Calibrated"},
    // The user ends the connection before the server answered: sent, but
    // not confirmed; the connection was not lost.
    {"DisconnectBeforeTheAnswer", nullptr, {}, HoldsItsAnswer,
     OnceAsked([](ConnectedWindow& s) { s.command(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT); }),
     kSentNotConfirmed, ""},
    {"QuitBeforeTheAnswer", nullptr, {}, HoldsItsAnswer, OnceAsked([](ConnectedWindow& s) {
         s.command(wxEVT_COMMAND_MENU_SELECTED, wxID_EXIT);
         s.destroyed = true;
     }),
     kSentNotConfirmed, ""},
    {"ServerGoneBeforeTheAnswer", nullptr, {}, HoldsItsAnswer,
     OnceAsked([](ConnectedWindow& s) { s.peer.closeConnection(); }),
     "The connection to the server was lost. The calibration sent to Device 0x12381001 (1200 to 1800) may not be "
     "stored: the server did not report it.",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Answers, StoreVerdict, testing::ValuesIn(kVerdicts),
                         [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// A connect notice during a run reads the table again; the object under
// calibration is not asked about, and its row keeps what the server reported
// before the run.
TEST(RunRow, KeepsItsStateAcrossANoticeDuringTheRun) {
    caltest::AssertRecorder asserts;
    guitest::ServerSetup setup{{kTwoPoint, kPlainServo},
                               {{kPlainServo, {1000, 2000}}},
                               "",
                               nullptr,
                               0,
                               {{kPlainServo, {1100, 1900, vurn::kNoCenter}}}};
    ConnectedWindow station(setup);
    ASSERT_TRUE(station.ready());
    ASSERT_TRUE(station.Select(kPlainServo));
    wxListCtrl* list = station.list();
    const long row = ServoRow(station);
    ASSERT_EQ(list->GetItemText(row, 1), "Calibrated");

    guitest::ModalAnswerer answerer(guitest::AnswerBoxesLetWizardsShow);
    WizardDriver driver([&] { return station.access.wizard(); });
    wxString shownDuringRun;
    std::vector<std::uint32_t> askedDuringRun;
    driver.OnPage(ServoWizard::ID_MIN_PAGE)
        .Step("a connect notice", [] { return true; },
              [&] {
                  station.peer.clearReceived();
                  station.peer.send(vurn::buildConnectDisconnectNotice());
              })
        // The notice emptied the list; the re-read asks about the other
        // object only, and once it is answered the list is back.
        .WaitUntil("the list is read again",
                   [&] { return !station.peer.messagesOfType(vurn::MsgCalEnd).empty() && list->GetItemCount() == 2; })
        .Step("the list is looked at", [] { return true; },
              [&] {
                  shownDuringRun = list->GetItemText(row, 1);
                  for (const vurn::Message& m : station.peer.messagesOfType(vurn::MsgCalStateRequest))
                      askedDuringRun.push_back(*vurn::parseObjectId(m));
              })
        .Press(wxID_CANCEL);
    driver.Start();
    station.PressCalibrate();
    EXPECT_EQ(driver.Failure(), "");
    EXPECT_EQ(shownDuringRun, "Calibrated");
    EXPECT_EQ(askedDuringRun, std::vector<std::uint32_t>{kTwoPoint});
    EXPECT_EQ(asserts.messages(), std::vector<std::string>{});
}

}  // namespace
