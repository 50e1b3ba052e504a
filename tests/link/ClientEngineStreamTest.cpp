// A hostile server's byte stream as the engine takes it: a message cut at
// every byte boundary is acted on once, when its last byte arrives, and the
// stream stays in step with what follows; floods of well-formed messages
// leave the table and the power-object list within their bounds.
#include "link/ClientEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/link/EngineSession.h"

namespace vurn {
namespace {

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// One message type under test: how to get the engine ready for it, the
// message, and what shows that it was handled (given what went out and what
// was heard while the rest of it came). Nothing answers the engine here: the
// test is the server.
struct CutCase {
    const char* name;
    std::function<void(EngineSession&)> before;
    Bytes message;
    std::function<void(EngineSession&, const std::vector<std::string>& out,
                       const std::vector<std::string>& heard)>
        handled;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class ClientEngineCutMessage : public testing::TestWithParam<CutCase> {};

TEST_P(ClientEngineCutMessage, IsHandledOnceWhenItsLastByteArrives) {
    const CutCase& c = GetParam();
    EngineSession s;
    s.showTable(kSeven);
    for (std::size_t cut = 1; cut < c.message.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        c.before(s);
        s.takeSent();
        s.heard();
        ASSERT_TRUE(s.engine.receive(c.message.data(), cut));
        EXPECT_EQ(s.engine.bufferedInput(), cut);
        // Nothing was acted on yet.
        EXPECT_EQ(s.takeSent(), std::vector<std::string>{});
        EXPECT_EQ(s.heard(), std::vector<std::string>{});
        // The rest arrives together with the next message.
        const auto marker = static_cast<std::uint16_t>(cut);
        Bytes rest = slice(c.message, cut, c.message.size());
        appendMessage(rest, buildServerVersion(1, 0, marker));
        ASSERT_TRUE(s.engine.receive(rest.data(), rest.size()));
        // The names stem is told at the end of the pass, after the marker.
        std::vector<std::string> heard = s.heard();
        const auto seen = std::find(heard.begin(), heard.end(), "serverVersion 1.0." + std::to_string(marker));
        ASSERT_NE(seen, heard.end()) << "the message after the cut one was not handled";
        heard.erase(seen);
        c.handled(s, s.takeSent(), heard);
        EXPECT_EQ(s.engine.bufferedInput(), 0u);
    }
    // Still in step: a notice reads the table again.
    EXPECT_FALSE(s.engine.broken());
    ASSERT_TRUE(s.serverSends({buildConnectDisconnectNotice()}));
    EXPECT_EQ(s.takeSent(), std::vector<std::string>{kListRequest});
}

const Bytes kThreeIds = buildObjectList({kServo, kPower, kThreePoint});

// A notice empties the table; the engine's request for a new list goes unanswered.
void reread(EngineSession& s) {
    ASSERT_TRUE(s.serverSends({buildConnectDisconnectNotice()}));
    EXPECT_EQ(s.takeSent(), std::vector<std::string>{kListRequest});
    EXPECT_TRUE(s.engine.calObjects().empty());
}

using Lines = std::vector<std::string>;

const CutCase kCuts[] = {
    {"ServerVersion", [](EngineSession&) {}, buildServerVersion(3, 4, 5),
     [](EngineSession&, const Lines& out, const Lines& heard) {
         EXPECT_EQ(out, Lines{});
         EXPECT_EQ(heard, Lines{"serverVersion 3.4.5"});
     }},
    {"ObjectList", [](EngineSession& s) { reread(s); }, kThreeIds,
     [](EngineSession& s, const Lines& out, const Lines& heard) {
         // The new table holds the two calibratable objects and the chain
         // starts at the first of them.
         EXPECT_EQ(s.engine.calObjects().size(), 2u);
         EXPECT_EQ(out, stateQuery(kThreePoint, false));
         EXPECT_EQ(heard, Lines{});
     }},
    {"NamesStem",
     [](EngineSession& s) {
         ASSERT_TRUE(s.serverSends({buildNamesStem("#")}));
         EXPECT_EQ(s.heard(), Lines{"namesStem # new"});
     },
     buildNamesStem("cut-stem"),
     [](EngineSession&, const Lines& out, const Lines& heard) {
         EXPECT_EQ(out, Lines{});
         EXPECT_EQ(heard, Lines{"namesStem cut-stem new"});
     }},
    {"CalStateDuringTheQueryChain",
     [](EngineSession& s) {
         reread(s);
         ASSERT_TRUE(s.serverSends({kThreeIds}));
         EXPECT_EQ(s.takeSent(), stateQuery(kThreePoint, false));
     },
     buildCalState(kThreePoint, 1, 2, 0xFFFFFFFF),
     [](EngineSession& s, const Lines& out, const Lines& heard) {
         EXPECT_TRUE(s.engine.calObjects().at(kThreePoint).calibrated) << "state not recorded";
         EXPECT_EQ(out, stateQuery(kServo, true));
         EXPECT_EQ(heard, Lines{});
     }},
    {"ServoRange",
     [](EngineSession& s) {
         ASSERT_TRUE(s.serverSends({buildServoRange(kPoweredServo, 0, 0)}));
         EXPECT_EQ(s.engine.calObjects().at(kPoweredServo).outputMax, 0u);
     },
     buildServoRange(kPoweredServo, 1234, 5678),
     [](EngineSession& s, const Lines& out, const Lines& heard) {
         const CVURN_CalObject& entry = s.engine.calObjects().at(kPoweredServo);
         EXPECT_EQ(entry.outputMin, 1234u);
         EXPECT_EQ(entry.outputMax, 5678u);
         EXPECT_EQ(out, Lines{});
         EXPECT_EQ(heard, Lines{});
     }},
};

INSTANTIATE_TEST_SUITE_P(Types, ClientEngineCutMessage, testing::ValuesIn(kCuts),
                         [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// Well-formed messages in bulk: the table and the power-object list keep
// their bounds, and a table the shown list no longer matches is shown again.
TEST(ClientEngineFlood, TableAndPowerListKeepTheirBounds) {
    // Identifiers the installation lacks, all different.
    const auto stranger = [](int n) { return 0x30000000u + static_cast<std::uint32_t>(n) * 0x100u; };
    const auto repeat = [](int count, const std::function<Bytes(int)>& message) {
        Bytes all;
        for (int n = 0; n < count; ++n) appendMessage(all, message(n));
        return all;
    };
    const Bytes powerList = buildObjectList(std::vector<std::uint32_t>(16382, kPower));
    struct Flood {
        const char* name;
        Bytes bytes;
        std::size_t tableSize;
        std::size_t powerObjects;
        // Each list nobody asked for restarts the chain at the first entry.
        std::size_t queries;
    };
    const Flood floods[] = {
        {"StatesForUnknownObjects", repeat(40000, [&](int n) { return buildCalState(stranger(n), 0, 1, 2); }),
         kMaxCalObjects, 1, 0},
        {"RangesForUnknownObjects", repeat(40000, [&](int n) { return buildServoRange(stranger(n), 1, 2); }),
         kMaxCalObjects, 1, 0},
        {"UnaskedListsOfPowerObjects", repeat(100, [&](int) { return powerList; }), 4, kMaxPowerObjects, 100},
    };
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.name);
        EngineSession s;
        s.showTable(kSeven);
        // In the pieces the window reads at most per notification.
        constexpr std::size_t kPiece = 256 * 1024;
        for (std::size_t at = 0; at < f.bytes.size(); at += kPiece)
            ASSERT_TRUE(s.engine.receive(f.bytes.data() + at, std::min(kPiece, f.bytes.size() - at)));
        EXPECT_EQ(s.engine.calObjects().size(), f.tableSize);
        EXPECT_EQ(s.engine.powerObjects().size(), f.powerObjects);
        EXPECT_EQ(s.listener.shownRows(), f.tableSize) << "the shown list is out of step with the table";
        std::vector<std::string> queries;
        for (std::size_t n = 0; n < f.queries; ++n)
            for (const std::string& line : stateQuery(kTwoPoint, false)) queries.push_back(line);
        EXPECT_EQ(s.takeSent(), queries);
    }
}

}  // namespace
}  // namespace vurn
