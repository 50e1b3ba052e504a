// The client engine as the server sees it: requests, the table and its query
// chain, names, and the byte stream in.
#include "link/ClientEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/link/EngineSession.h"

namespace vurn {
namespace {

// open() queues three requests by itself. Registering for notices is a separate call whose message
// lines up behind them, and the comparison fixes that order as well as the content.
TEST(ClientEngine, OpensWithItsRequestsAndRegistersWhenAsked) {
    EngineSession s;
    s.engine.open();
    EXPECT_TRUE(s.engine.isOpen());
    s.engine.registerConnectDisconnect();
    EXPECT_EQ(s.takeSent(), (std::vector<std::string>{"MsgVersionRequest len=4", "MsgNamesStemRequest len=4",
                                                      kListRequest, "MsgRegisterConnectDisconnect len=4"}));
    EXPECT_TRUE(s.heard().empty());
}

TEST(ClientEngine, QueuesNothingWhileClosed) {
    // Each of these would queue bytes on an open engine or could lead to some. The last one covers
    // a servo run that is begun and ended without a record.
    const std::vector<std::function<void(ClientEngine&)>> doings = {
        [](ClientEngine& e) { e.registerConnectDisconnect(); },
        [](ClientEngine& e) { e.setOutput(kServo, 7); },
        [](ClientEngine& e) { e.reRead(); },
        [](ClientEngine& e) { e.beginRun(kTwoPoint); },
        [](ClientEngine& e) { e.beginRun(kUnusedInput); },
        [](ClientEngine& e) {
            e.beginRun(kServo);
            e.endRun(std::nullopt);
        },
    };
    // Every doing is tried on two closed engines: one that has not been opened yet and one that
    // was opened and closed again, since leftovers could only exist in the second.
    for (std::size_t i = 0; i < doings.size(); ++i) {
        SCOPED_TRACE("doing " + std::to_string(i));
        EngineSession never;
        doings[i](never.engine);
        EXPECT_EQ(never.engine.pendingSize(), 0u);

        // Closing drops what was queued: a new connection starts with its
        // requests alone.
        EngineSession closed;
        closed.engine.open();
        // Gives close() something to drop besides the requests that open() has queued.
        closed.engine.setOutput(kServo, 1);
        closed.engine.close();
        EXPECT_EQ(closed.engine.pendingSize(), 0u);
        EXPECT_FALSE(closed.engine.isOpen());
        doings[i](closed.engine);
        EXPECT_EQ(closed.engine.pendingSize(), 0u);
        // Opening again brings to light anything the doing left behind in the closed engine: it
        // would go out beside the three requests.
        closed.engine.open();
        EXPECT_EQ(closed.takeSent(), (std::vector<std::string>{"MsgVersionRequest len=4", "MsgNamesStemRequest len=4",
                                                               kListRequest}));
    }
}

TEST(ClientEngine, SortsTheObjectListByKind) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint32_t>> lists;
        std::vector<std::uint32_t> table;
        std::vector<unsigned long> power;
        std::vector<std::string> out;
    };
    const std::vector<std::string> firstQuery = stateQuery(kTwoPoint, false);
    // A repeated list starts the chain over at its first entry, so the same query goes out a
    // second time although the first was not answered. The table is keyed by identifier and gains
    // nothing from the repeat, while the power list takes kPower once per mention.
    std::vector<std::string> twice = firstQuery;
    twice.insert(twice.end(), firstQuery.begin(), firstQuery.end());
    const std::vector<Case> cases = {
        {"one of each", {kSeven}, {kTwoPoint, kThreePoint, kServo, kPoweredServo}, {kPower}, firstQuery},
        {"the same list twice", {kSeven, kSeven}, {kTwoPoint, kThreePoint, kServo, kPoweredServo}, {kPower, kPower}, twice},
        {"nothing to calibrate",
         {{kPower, 0x12389001, kUnusedServo, kPower, kUnusedInput}},
         {},
         {kPower, 0x12389001, kPower},
         {}},
        {"empty", {{}}, {}, {}, {}},
        // Next to the kind boundaries: subclasses 0x6 and 0x1 are not used,
        // class 0x81 is a servo gauge whatever its subclass, the group does
        // not matter.
        {"boundaries",
         {{0x12305600, 0x12384100, 0x12381F00, 0x00005300, 0xF0089001, 0x12305200}},
         {0x00005300, 0x12381F00},
         {0xF0089001},
         stateQuery(0x00005300, false)},
    };
    // Nobody answers the queries here, so a chain stands at its first entry and only that entry's
    // query may appear in the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        s.connect();
        for (const auto& list : c.lists) EXPECT_TRUE(s.serverSends({buildObjectList(list)}));
        // The entries come out in ascending order of identifier, not in the order of the list: in
        // the boundaries case 0x12381F00 arrives before 0x00005300 but stands after it. The first
        // entry in this order is also the one the chain asks about first.
        std::vector<std::uint32_t> table;
        for (const auto& entry : s.engine.calObjects()) {
            table.push_back(static_cast<std::uint32_t>(entry.first));
            EXPECT_FALSE(entry.second.calibrated);
        }
        EXPECT_EQ(table, c.table);
        EXPECT_EQ(std::vector<unsigned long>(s.engine.powerObjects().begin(), s.engine.powerObjects().end()),
                  c.power);
        // With no entry to ask about, no query goes out, and the checks below hold as well: a list
        // that leaves the table empty announces no table.
        EXPECT_EQ(s.takeSent(), c.out);
        // The table is shown only once the chain is through.
        EXPECT_TRUE(s.heard().empty());
        EXPECT_EQ(s.listener.shownRows(), 0u);
    }
}

// The window's receive loop waits on the socket only while this holds.
TEST(ClientEngine, AwaitsAnAnswerOnlyWhileTheChainsQueryIsOutWholeAndUnanswered) {
    EngineSession s;
    // Follows the query through its stages: queued, partly out, wholly out, answered. Only the
    // third of these counts as waiting.
    s.connect();
    EXPECT_FALSE(s.engine.awaitingAnswer()) << "no chain yet";
    ASSERT_TRUE(s.serverSends({buildObjectList({kTwoPoint, kServo})}));
    EXPECT_FALSE(s.engine.awaitingAnswer()) << "the query has not gone out";
    // Taking the output counts as sending it, which is what turns the queued query into an open
    // question.
    s.takeSent();
    EXPECT_TRUE(s.engine.awaitingAnswer());
    ASSERT_TRUE(s.serverSends({calibratedState(kTwoPoint)}));
    // The next step sends all but one byte, so there must be at least two bytes waiting for it to
    // send anything.
    ASSERT_GT(s.engine.pendingSize(), 1u);
    s.engine.sent(s.engine.pendingSize() - 1);
    EXPECT_FALSE(s.engine.awaitingAnswer()) << "one byte of the query still to go";
    s.engine.sent(1);
    EXPECT_TRUE(s.engine.awaitingAnswer());
    // An answer that says "not calibrated" moves the chain on just as a calibrated one does. This
    // was the last entry, so nothing is left to wait for.
    ASSERT_TRUE(s.serverSends({uncalibratedState(kServo)}));
    EXPECT_FALSE(s.engine.awaitingAnswer()) << "the chain is through";
    // A list with nothing to ask about starts no chain.
    ASSERT_TRUE(s.serverSends({buildObjectList({kPower, kUnusedInput})}));
    // The list itself named nothing calibratable, but lists add to the table and do not replace
    // it. The two entries from before are still there, and the chain runs over them again.
    s.takeSent();
    EXPECT_TRUE(s.engine.chainRunning()) << "the table keeps its entries until a re-read";
    EXPECT_TRUE(s.engine.awaitingAnswer());
    // reRead() empties the table first. The same list then finds no entries, and this time no
    // chain starts.
    s.engine.reRead();
    s.takeSent();
    ASSERT_TRUE(s.serverSends({buildObjectList({kPower, kUnusedInput})}));
    EXPECT_EQ(s.takeSent(), std::vector<std::string>{});
    EXPECT_FALSE(s.engine.awaitingAnswer());
}

TEST(ClientEngine, TheChainAsksEntryByEntryAndTheTableIsShownAtTheEndOfThePass) {
    EngineSession s;
    s.connect();
    // A step holds what happens, what the engine must send because of it, and what the listener
    // must hear. The list names kPoweredServo first, yet the chain goes by ascending identifier:
    // 0x12305300, 0x12381000, 0x12384200.
    play(s, {
                {sends({buildObjectList({kPoweredServo, kTwoPoint, kServo})}), stateQuery(kTwoPoint, false), {}},
                {sends({calibratedState(kTwoPoint)}), stateQuery(kServo, true), {}},
                // A range moves nothing on.
                {sends({buildServoRange(kServo, 1000, 2000)}), {}, {}},
                {sends({uncalibratedState(kServo)}), stateQuery(kPoweredServo, true), {}},
            });
    // The last answer is fed by hand so that handling it and ending the pass can be looked at
    // apart. handleWaiting() finishes the chain without a word to the listener, and finishPass()
    // then announces the table.
    const Bytes last = calibratedState(kPoweredServo);
    s.engine.feed(last.data(), last.size());
    EXPECT_TRUE(s.engine.handleWaiting());
    EXPECT_TRUE(s.heard().empty());
    EXPECT_FALSE(s.engine.chainRunning());
    s.engine.finishPass();
    EXPECT_EQ(s.heard(), std::vector<std::string>{"tableReady"});
    EXPECT_EQ(s.listener.shownRows(), 3u);
    // Announcing the table uses up the reason for it: a further pass in which nothing arrived must
    // not show the table again.
    s.engine.finishPass();
    EXPECT_TRUE(s.heard().empty());
    EXPECT_EQ(s.takeSent(), std::vector<std::string>{});

    play(s, {
                // Outside a chain an answer only records the state.
                {sends({uncalibratedState(kTwoPoint)}), {}, {}},
                {sends({buildServoRange(kPoweredServo, 5, 6)}), {}, {}},
                // Identifier 0 names nothing: the chain starts again.
                {sends({buildCalState(0, 1, 2, 3)}), stateQuery(kTwoPoint, false), {}},
            });
    // Starting the chain again through identifier 0 wipes nothing. The first entry has the state
    // of its latest answer, the second still has the range that came during the first chain, and
    // the third is still calibrated.
    EXPECT_EQ(s.table(), (std::vector<std::string>{"0x12305300 not-calibrated 0..0", "0x12381000 not-calibrated 1000..2000",
                                                   "0x12384200 calibrated 5..6"}));
}

// The entry's stored record as "12..1000 center 500", "12..1000", or "none".
std::string storedOf(const EngineSession& s, std::uint32_t id) {
    const auto found = s.engine.calObjects().find(id);
    // Kept apart from "none", so that a missing row cannot pass for a row without a record.
    if (found == s.engine.calObjects().end()) return "no entry";
    const std::optional<CalRecord>& stored = found->second.stored;
    if (!stored) return "none";
    std::string text = std::to_string(signedWord(stored->minimum)) + ".." + std::to_string(signedWord(stored->maximum));
    // Only the kNoCenter word leaves the center out. A center of 0 is a real value and is printed,
    // as in "-1023..-5 center 0".
    if (stored->center != kNoCenter) text += " center " + std::to_string(signedWord(stored->center));
    return text;
}

// An entry counts as calibrated when its maximum or its center differs from kNoCenter. So (7,
// empty, 0) passes by its center and (empty, 20, empty) by its maximum, while (3, empty, empty)
// fails although a minimum was sent, and then nothing is stored.
TEST(ClientEngine, TheStateAnswerKeepsTheStoredRecordInItsEntry) {
    struct Case {
        const char* name;
        Bytes answer;
        bool calibrated;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"three-point", buildCalState(kThreePoint, 12, 1000, 500), true, "12..1000 center 500"},
        {"two-point", buildCalState(kThreePoint, 12, 1000, kNoCenter), true, "12..1000"},
        {"signed words", buildCalState(kThreePoint, wordOf(-1023), wordOf(-5), 0), true, "-1023..-5 center 0"},
        {"reversed", buildCalState(kThreePoint, 900, 100, kNoCenter), true, "900..100"},
        // The first value never decides; a server that reports no record
        // still counts as calibrated, and what it sent is what is kept.
        {"maximum empty, center 0", buildCalState(kThreePoint, 7, kNoCenter, 0), true, "7..-1 center 0"},
        {"minimum empty", buildCalState(kThreePoint, kNoCenter, 20, kNoCenter), true, "-1..20"},
        {"not calibrated", buildCalState(kThreePoint, 3, kNoCenter, kNoCenter), false, "none"},
        {"nothing stored", uncalibratedState(kThreePoint), false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        s.connect();
        // In the chain, and outside it once the chain is through.
        ASSERT_TRUE(s.serverSends({buildObjectList({kTwoPoint, kThreePoint})}));
        // kTwoPoint has the lower identifier and is asked first. Answering it brings the chain to
        // kThreePoint, so the answer under test is also the one that ends the chain.
        ASSERT_TRUE(s.serverSends({calibratedState(kTwoPoint)}));
        ASSERT_TRUE(s.serverSends({c.answer}));
        EXPECT_FALSE(s.engine.chainRunning());
        EXPECT_EQ(s.engine.calObjects().at(kThreePoint).calibrated, c.calibrated);
        EXPECT_EQ(storedOf(s, kThreePoint), c.stored);
        EXPECT_EQ(storedOf(s, kTwoPoint), "0..100 center 50") << "the other entry keeps its own";
        // Puts a different record in place before the answer is repeated. The answer must then
        // replace all three values or, in the uncalibrated cases, take the record away: "1..2
        // center 3" has to become "none" again.
        ASSERT_TRUE(s.serverSends({buildCalState(kThreePoint, 1, 2, 3)}));
        EXPECT_EQ(storedOf(s, kThreePoint), "1..2 center 3");
        ASSERT_TRUE(s.serverSends({c.answer}));
        EXPECT_EQ(storedOf(s, kThreePoint), c.stored) << "outside the chain";
    }
}

TEST(ClientEngine, TheStoredRecordLastsUntilTheTableIsReadAgain) {
    EngineSession s;
    s.connect();
    ASSERT_TRUE(s.serverSends({buildObjectList({kTwoPoint, kServo})}));
    ASSERT_TRUE(s.serverSends({buildCalState(kTwoPoint, 12, 1000, kNoCenter)}));
    // The output range and the stored record are separate data of one entry: the 0..4095 that
    // arrives just before must not show up in the record 100..3000.
    ASSERT_TRUE(s.serverSends({buildServoRange(kServo, 0, 4095), buildCalState(kServo, 100, 3000, kNoCenter)}));
    EXPECT_EQ(storedOf(s, kTwoPoint), "12..1000");
    EXPECT_EQ(storedOf(s, kServo), "100..3000");

    // An unasked list starts the chain again: the entries it names wait for
    // their new answers with nothing stored.
    ASSERT_TRUE(s.serverSends({buildObjectList({kTwoPoint, kServo})}));
    EXPECT_EQ(storedOf(s, kTwoPoint), "none");
    EXPECT_EQ(storedOf(s, kServo), "none");
    // Only the first of the two entries is answered, so the chain is still waiting for kServo when
    // the run below begins.
    ASSERT_TRUE(s.serverSends({buildCalState(kTwoPoint, 40, 900, kNoCenter)}));
    EXPECT_EQ(storedOf(s, kTwoPoint), "40..900");

    // A run that finishes reads the table again; the next answer brings
    // what the server stored.
    s.takeSent();
    s.engine.beginRun(kTwoPoint);
    // Ending a run with a record empties the table at once, and what the wizard worked out is not
    // copied into it. The -1 for the center is the signed reading of kNoCenter, which is why no
    // center shows up later.
    s.engine.endRun(wizardRecord(-20, 980, -1));
    EXPECT_TRUE(s.engine.calObjects().empty());
    ASSERT_TRUE(s.serverSends({buildObjectList({kTwoPoint, kServo})}));
    ASSERT_TRUE(s.serverSends({buildCalState(kTwoPoint, wordOf(-20), 980, kNoCenter)}));
    EXPECT_EQ(storedOf(s, kTwoPoint), "-20..980");

    // Identifier 0 records nothing; a new connection starts empty.
    ASSERT_TRUE(s.serverSends({buildCalState(0, 1, 2, 3)}));
    EXPECT_EQ(storedOf(s, kTwoPoint), "-20..980");
    // The record seen just above must not outlive the connection it was read on.
    s.engine.close();
    s.engine.open();
    EXPECT_TRUE(s.engine.calObjects().empty());
}

TEST(ClientEngine, NoticesAndUnaskedListsReadTheTableAgain) {
    EngineSession s;
    s.showTable({kTwoPoint, kServo});
    // The table is followed through two re-reads. A notice empties it and asks for a list, whereas
    // an unasked list adds to what is there and sends no list request.
    play(s, {
                {sends({buildConnectDisconnectNotice(MsgConnectNotice)}), {kListRequest}, {"tableEmptied"}},
                {sends({buildObjectList({kTwoPoint})}), stateQuery(kTwoPoint, false), {}},
                {sends({uncalibratedState(kTwoPoint)}), {}, {"tableReady"}},
                // Unasked: the chain runs again over the grown table, which
                // the shown list lacks a row of.
                {sends({buildObjectList({kThreePoint, kTwoPoint})}), stateQuery(kTwoPoint, false), {"tableReady"}},
                {sends({calibratedState(kTwoPoint)}), stateQuery(kThreePoint, false), {}},
                {sends({calibratedState(kThreePoint)}), {}, {"tableReady"}},
            });
    // kTwoPoint and kThreePoint. kServo was in the table at the start but went with the first
    // notice, and no later list named it.
    EXPECT_EQ(s.listener.shownRows(), 2u);
    // A disconnect notice has the same effect as a connect notice: the table is not searched for
    // the object that left but is read anew.
    play(s, {{sends({buildConnectDisconnectNotice(MsgDisconnectNotice)}), {kListRequest}, {"tableEmptied"}}});
    EXPECT_TRUE(s.engine.calObjects().empty());
    EXPECT_EQ(s.listener.shownRows(), 0u);
}

TEST(ClientEngine, OnlyTheLastNamesStemOfAPassCountsAndEachIsReadOncePerConnection) {
    // The requests of the new connection are taken here, so that the step can expect no output of
    // its own.
    const auto reconnect = [](EngineSession& s) {
        s.engine.close();
        s.engine.open();
        s.takeSent();
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // "new" or "same" compares a stem with the one told just before it on the same connection, not
    // with every stem seen so far: after a and b, a is new again. Reconnecting forgets the last
    // stem, so demo is new once more.
    const std::vector<Case> cases = {
        {"two in one pass", {{sends({buildNamesStem("first"), buildNamesStem("second")}), {}, {"namesStem second new"}}}},
        {"again on the same connection",
         {{sends({buildNamesStem("demo")}), {}, {"namesStem demo new"}},
          {sends({buildNamesStem("demo")}), {}, {"namesStem demo same"}}}},
        {"again after reconnecting",
         {{sends({buildNamesStem("demo")}), {}, {"namesStem demo new"}},
          {reconnect, {}, {"tableEmptied"}},
          {sends({buildNamesStem("demo")}), {}, {"namesStem demo new"}}}},
        {"back to the first",
         {{sends({buildNamesStem("a")}), {}, {"namesStem a new"}},
          {sends({buildNamesStem("b")}), {}, {"namesStem b new"}},
          {sends({buildNamesStem("a")}), {}, {"namesStem a new"}}}},
        {"up to the first NUL", {{sends({buildMessage(MsgNamesStem, {'d', 'e', 0, 'm', 'o'})}), {}, {"namesStem de new"}}}},
        // The names are read before the table is shown with them.
        {"names and table in one pass",
         {{sends({buildObjectList({kTwoPoint})}), stateQuery(kTwoPoint, false), {}},
          {sends({calibratedState(kTwoPoint), buildNamesStem("demo")}), {}, {"namesStem demo new", "tableReady"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own session, because a stem remembered from the case before could
        // turn "new" into "same".
        EngineSession s;
        s.connect();
        play(s, c.steps);
    }
}

TEST(ClientEngine, AShownListThatLacksAnEntryIsShownAgainAtTheEndOfThePass) {
    EngineSession s;
    s.showTable({kTwoPoint, kServo});
    ASSERT_EQ(s.listener.shownRows(), 2u);
    // A state or a range for an unknown object adds a row to a table that has entries, and the
    // shown list is then rebuilt. Two new rows in one pass cause one rebuild, not two.
    play(s, {
                {sends({uncalibratedState(kThreePoint)}), {}, {"tableReady"}},
                {sends({buildServoRange(0x12381001, 3, 4), buildServoRange(0x12381002, 3, 4)}), {}, {"tableReady"}},
                {sends({buildConnectDisconnectNotice()}), {kListRequest}, {"tableEmptied"}},
                // Nothing shown, nothing to rebuild; an empty table takes no state.
                {sends({uncalibratedState(kThreePoint)}), {}, {}},
                {sends({buildServoRange(kServo, 1, 2)}), {}, {}},
            });
    // A range makes an entry even in an empty table, where a state does not, so kServo is here and
    // kThreePoint is not. The entry stays unshown until a table is announced again.
    EXPECT_EQ(s.table(), std::vector<std::string>{"0x12381000 not-calibrated 1..2"});
    EXPECT_EQ(s.listener.shownRows(), 0u);
}

// Identifier n of a run of distinct analog inputs or power objects.
std::uint32_t analogInput(std::uint32_t n) { return ((n >> 8) << 20) | 0x05300u | (n & 0xFFu); }
// At four bytes each, 16382 identifiers and the four-byte header make 65532 bytes. One more would
// make 65536, which no longer fits a 16-bit length.
constexpr std::size_t kLargestList = 16382;

TEST(ClientEngine, TheTableAndThePowerListStayWithinTheirBounds) {
    EngineSession s;
    s.connect();
    std::vector<std::uint32_t> inputs(kLargestList);
    // Two rounds, with n at 0 and at 16382, offer 32764 different inputs, more than the table
    // takes. Identifiers past the bound are dropped without breaking the stream, so serverSends()
    // still succeeds.
    for (std::uint32_t n = 0; n < 2 * kLargestList; n += kLargestList) {
        // Input 300 is 0x12C, which gives 0x0010532C: the high part goes into the group and the
        // low byte into the last two digits. Class and subclass stay the same, so each identifier
        // is a distinct analog input.
        for (std::uint32_t k = 0; k < kLargestList; ++k) inputs[k] = analogInput(n + k);
        EXPECT_TRUE(s.serverSends({buildObjectList(inputs)}));
    }
    EXPECT_EQ(s.engine.calObjects().size(), kMaxCalObjects);
    // Inputs are numbered from 0 and taken in order, so the number equal to the bound is the first
    // one that finds no room.
    const std::uint32_t refused = analogInput(kMaxCalObjects);
    EXPECT_EQ(s.engine.calObjects().count(refused), 0u);
    // States and ranges for unknown objects can add rows too, so both are tried against the full
    // table, with identifiers it does not hold.
    EXPECT_TRUE(s.serverSends({uncalibratedState(analogInput(5 * kLargestList)), buildServoRange(0x12381001, 1, 2)}));
    EXPECT_EQ(s.engine.calObjects().size(), kMaxCalObjects);
    EXPECT_EQ(s.engine.calObjects().count(0x12381001), 0u);

    // The power list keeps repeats, so one identifier sent over and over is enough to fill it.
    // Five lists offer 81910 mentions.
    const std::vector<std::uint32_t> powers(kLargestList, kPower);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.serverSends({buildObjectList(powers)}));
    EXPECT_EQ(s.engine.powerObjects().size(), kMaxPowerObjects);
}

// A run of kTwoPoint meeting version, names, a list, its chain and live values.
std::vector<Bytes> conversation() {
    // The answers stand in the order the chain asks, or it would not finish. No two values of
    // kTwoPoint follow each other without some message other than a value between them: in one
    // read the later would replace the earlier, while a cut between them would let both be heard,
    // and the outcome would depend on the cutting.
    return {buildServerVersion(2, 5, 17),
            buildObjectList(kSeven),
            buildInputValue(kTwoPoint, 5),
            uncalibratedState(kThreePoint),
            buildInputValue(kTwoPoint, 6),
            buildInputValue(kThreePoint, 9),
            buildServoRange(kServo, 100, 200),
            calibratedState(kServo),
            buildMessage(0x0401, {1, 2, 3}),
            buildNamesStem("demo"),
            calibratedState(kPoweredServo)};
}

// What one reading of the wire leaves behind, seen from the server, the listener and the table.
// Two cuttings are equal when all three are.
struct Outcome {
    std::vector<std::string> out;
    std::vector<std::string> heard;
    std::vector<std::string> table;
};

// Receives `wire` in pieces that end at `cuts` (offsets, ascending).
Outcome receiveInPieces(const Bytes& wire, const std::vector<std::size_t>& cuts) {
    EngineSession s;
    s.connect();
    // The run has to exist before the first byte, or the live values would have no taker. What
    // beginning it queued is then discarded, so that the outcome holds only what the wire brought
    // about.
    s.engine.beginRun(kTwoPoint);
    s.takeSent();
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        // Offsets past the end are cut back to the wire's size. They must ascend, since a smaller
        // one would make the unsigned difference wrap round to a huge length.
        EXPECT_TRUE(s.engine.receive(wire.data() + from, std::min(to, wire.size()) - from));
        from = std::min(to, wire.size());
    }
    // The tail after the last cut. With no cuts at all this is the whole wire in a single read.
    EXPECT_TRUE(s.engine.receive(wire.data() + from, wire.size() - from));
    EXPECT_EQ(s.engine.bufferedInput(), 0u);
    return {s.takeSent(), s.heard(), s.table()};
}

TEST(ClientEngine, HowTheStreamIsCutChangesNothing) {
    Bytes wire;
    std::vector<std::size_t> starts;
    for (const Bytes& m : conversation()) {
        starts.push_back(wire.size());
        appendMessage(wire, m);
    }
    // For example, step 7 with offset 5 cuts at 5, 12, 19 and so on, so the cuts drift across
    // message boundaries instead of keeping to one place in each message.
    const auto every = [&](std::size_t step, std::size_t offset) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = offset; at < wire.size(); at += step) cuts.push_back(at);
        return cuts;
    };
    // Cuts at the same place in every message. 2 splits the four-byte header, 4 parts header and
    // payload, and 6 still falls before the end of the 0x0401 message, which has 4 + 3 = 7 bytes.
    const auto within = [&](std::size_t into) {
        std::vector<std::size_t> cuts;
        for (std::size_t start : starts) cuts.push_back(start + into);
        return cuts;
    };

    const Outcome whole = receiveInPieces(wire, {});
    // kTwoPoint is missing on purpose: the chain passes over the object a run is on and begins
    // with the next entry. That is also why the conversation holds no answer for it.
    std::vector<std::string> out = stateQuery(kThreePoint, false);
    for (const auto& more : {stateQuery(kServo, true), stateQuery(kPoweredServo, true)})
        out.insert(out.end(), more.begin(), more.end());
    // The uncut reading is checked against written-out results first. Comparing the cuttings with
    // it alone would not notice an error they all share.
    EXPECT_EQ(whole.out, out);
    EXPECT_EQ(whole.heard, (std::vector<std::string>{"serverVersion 2.5.17", "inputValue 5", "inputValue 6",
                                                     "namesStem demo new", "tableReady"}));
    EXPECT_EQ(whole.table,
              (std::vector<std::string>{"0x12305300 not-calibrated 0..0", "0x12305400 not-calibrated 0..0",
                                        "0x12381000 calibrated 100..200", "0x12384200 calibrated 0..0"}));

    const std::vector<std::pair<const char*, std::vector<std::size_t>>> cuttings = {
        {"byte by byte", every(1, 1)},
        {"threes", every(3, 3)},
        {"sevens from 5", every(7, 5)},
        {"inside each header", within(2)},
        {"after each header", within(4)},
        {"inside each payload", within(6)},
    };
    for (const auto& [name, cuts] : cuttings) {
        SCOPED_TRACE(name);
        const Outcome cut = receiveInPieces(wire, cuts);
        EXPECT_EQ(cut.out, whole.out);
        EXPECT_EQ(cut.heard, whole.heard);
        EXPECT_EQ(cut.table, whole.table);
    }
}

TEST(ClientEngine, ALengthBelowFourBreaksTheStream) {
    // The length counts the header itself, so 4 is the smallest one possible. It is included as
    // the counterpart that must pass.
    for (std::uint16_t length = 0; length <= 4; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        EngineSession s;
        s.connect();
        // The last two bytes are the length, high byte first. Lengths up to 4 need only the low
        // one.
        const Bytes bad = {0x03, 0x81, 0, static_cast<std::uint8_t>(length)};
        const Bytes before = buildServerVersion(1, 2, 3);
        const Bytes after = buildNamesStem("after");
        Bytes wire = before;
        wire.insert(wire.end(), bad.begin(), bad.begin() + 2);
        // The header arrives in two reads.
        EXPECT_TRUE(s.engine.receive(wire.data(), wire.size()));
        wire = Bytes(bad.begin() + 2, bad.end());
        // A good message right behind the bad header shows whether the engine went on reading: its
        // stem may be heard only when the length is 4.
        appendMessage(wire, after);
        const bool whole = s.engine.receive(wire.data(), wire.size());
        if (length == 4) {
            // A header alone is a whole message.
            EXPECT_TRUE(whole);
            EXPECT_FALSE(s.engine.broken());
            EXPECT_EQ(s.heard(), (std::vector<std::string>{"serverVersion 1.2.3", "namesStem after new"}));
            continue;
        }
        EXPECT_FALSE(whole);
        EXPECT_TRUE(s.engine.broken());
        // What came before the break was handled and stays handled. Only the bytes from the bad
        // header on are lost.
        EXPECT_EQ(s.heard(), std::vector<std::string>{"serverVersion 1.2.3"});
        // Nothing after the break is handled, however much more comes.
        s.engine.finishPass();
        // This list would fill the table and start a chain on a whole stream, so the empty table
        // and the empty output show that it was refused.
        const Bytes more = buildObjectList({kTwoPoint});
        EXPECT_FALSE(s.engine.receive(more.data(), more.size()));
        EXPECT_TRUE(s.heard().empty());
        EXPECT_TRUE(s.engine.calObjects().empty());
        EXPECT_EQ(s.engine.pendingSize(), 0u);
        // A new connection starts whole.
        s.engine.close();
        // close() alone clears the mark, before the next open(). The very list refused above is
        // then taken.
        EXPECT_FALSE(s.engine.broken());
        s.engine.open();
        EXPECT_TRUE(s.engine.receive(more.data(), more.size()));
        EXPECT_EQ(s.engine.calObjects().size(), 1u);
    }
}

TEST(ClientEngine, OnlyTheLastOfBackToBackValuesReachesTheRun) {
    // The payload is kTwoPoint's identifier, 0x12305300, with no value behind it.
    const Bytes shortValue = buildMessage(MsgInputValue, {0x12, 0x30, 0x53, 0x00});
    struct Case {
        const char* name;
        std::uint32_t run;  // 0: no run
        std::vector<Bytes> read;
        std::vector<std::string> heard;
    };
    // Values wait until another kind of message or the end of the read, and the newest one wins.
    // In the third case 1 gives way to -2 although kThreePoint's value lies between them. The
    // range then lets -2 out, and of 3 and 4 only 4 is heard.
    const std::vector<Case> cases = {
        {"no run", 0, {buildInputValue(kTwoPoint, 1)}, {}},
        {"another object", kTwoPoint, {buildInputValue(kThreePoint, 1), buildInputValue(kThreePoint, 2)}, {}},
        {"back to back",
         kTwoPoint,
         {buildInputValue(kTwoPoint, 1), buildInputValue(kThreePoint, 7), buildInputValue(kTwoPoint, -2),
          buildServoRange(kServo, 1, 2), buildInputValue(kTwoPoint, 3), buildInputValue(kTwoPoint, 4)},
         {"inputValue -2", "inputValue 4"}},
        {"a value too short to read ends the run of values",
         kTwoPoint,
         {buildInputValue(kTwoPoint, 1), shortValue, buildInputValue(kTwoPoint, 2)},
         {"inputValue 1", "inputValue 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        s.connect();
        if (c.run != 0) s.engine.beginRun(c.run);
        // The messages must go in as one read. Sent one by one, each value would be the last of
        // its own read and would be heard.
        EXPECT_TRUE(s.serverSends(c.read));
        EXPECT_EQ(s.heard(), c.heard);
    }
}

}  // namespace
}  // namespace vurn
