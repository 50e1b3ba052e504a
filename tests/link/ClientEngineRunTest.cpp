// The client engine during a calibration run, and its outgoing bytes.
#include "link/ClientEngine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/link/EngineSession.h"

namespace vurn {
namespace {

using RunKind = ClientEngine::RunKind;

// The text that takeSent gives for one output message. The 12 bytes are the header, the identifier
// and the value, four each, so an output of 7 ends in "value=7".
std::string setOutput(std::uint32_t id, std::uint32_t value) {
    return "MsgSetOutput len=12 id=" + displayForm(id) + " value=" + std::to_string(value);
}

// Runs each kind from beginRun to endRun and compares everything queued. An input run starts the
// input after the begin and stops it after the record; a gauge run has outputs in that place. Both
// close with the end message and a new list request, whether finished or cancelled.
TEST(ClientEngineRun, SendsTheMessagesOfEachKindOfRunInOrder) {
    struct Case {
        const char* name;
        std::uint32_t object;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> outputs;
        std::optional<CalRecord> record;
        RunKind kind;
        std::vector<std::string> out;
    };
    // Values travel as unsigned 32-bit numbers: -100 becomes 4294967296 - 100 = 4294967196, and
    // the center of -1 becomes 0xFFFFFFFF, the mark for no center.
    const std::string store2 = "MsgCalStore len=20 id=0x12305300 min=4294967196 max=900 center=0xFFFFFFFF";
    const std::vector<Case> cases = {
        {"analog input, finished",
         kTwoPoint,
         {},
         wizardRecord(-100, 900, -1),
         RunKind::AnalogInput,
         {idMessage("MsgCalBegin", kTwoPoint), idMessage("MsgInputStart", kTwoPoint), store2,
          idMessage("MsgInputStop", kTwoPoint), idMessage("MsgCalEnd", kTwoPoint), kListRequest}},
        {"analog input with a center, finished",
         kThreePoint,
         {},
         CalRecord{10, 20, 15},
         RunKind::AnalogInput,
         {idMessage("MsgCalBegin", kThreePoint), idMessage("MsgInputStart", kThreePoint),
          "MsgCalStore len=20 id=0x12305400 min=10 max=20 center=0x0000000F", idMessage("MsgInputStop", kThreePoint),
          idMessage("MsgCalEnd", kThreePoint), kListRequest}},
        {"analog input, cancelled",
         kTwoPoint,
         {},
         std::nullopt,
         RunKind::AnalogInput,
         {idMessage("MsgCalBegin", kTwoPoint), idMessage("MsgInputStart", kTwoPoint),
          idMessage("MsgInputStop", kTwoPoint), idMessage("MsgCalEnd", kTwoPoint), kListRequest}},
        {"powered servo gauge, finished",
         kPoweredServo,
         {{kPoweredServo, 1500}, {kPower, 1}, {kPower, 0}},
         CalRecord{1000, 2000, kNoCenter},
         RunKind::ServoGauge,
         {idMessage("MsgCalBegin", kPoweredServo), setOutput(kPoweredServo, 1500), setOutput(kPower, 1),
          setOutput(kPower, 0), "MsgCalStore len=20 id=0x12384200 min=1000 max=2000 center=0xFFFFFFFF",
          idMessage("MsgCalEnd", kPoweredServo), kListRequest}},
        {"servo gauge, cancelled",
         kServo,
         {{kServo, 7}},
         std::nullopt,
         RunKind::ServoGauge,
         {idMessage("MsgCalBegin", kServo), setOutput(kServo, 7), idMessage("MsgCalEnd", kServo), kListRequest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        s.showTable(kSeven);
        // beginRun queues the opening messages itself and returns the kind, from which the caller
        // knows which wizard to show.
        EXPECT_EQ(s.engine.beginRun(c.object), c.kind);
        EXPECT_EQ(s.engine.runObject(), c.object);
        for (const auto& [id, value] : c.outputs) s.engine.setOutput(id, value);
        s.engine.endRun(c.record);
        // Zero means that no run is on.
        EXPECT_EQ(s.engine.runObject(), 0u);
        EXPECT_EQ(s.takeSent(), c.out);
        // endRun empties the table ahead of the re-read. A finished run brings no word on its
        // record yet, because that waits for the server's answer.
        EXPECT_EQ(s.heard(), std::vector<std::string>{"tableEmptied"});
        EXPECT_TRUE(s.engine.calObjects().empty());
    }
}

TEST(ClientEngineRun, AnObjectWithoutAWizardEndsItsRunAtOnce) {
    EngineSession s;
    s.showTable(kSeven);
    // Only a state for an identifier outside the list puts one in the table.
    s.serverSends({uncalibratedState(kUnusedInput)});
    // Drops what the listener heard while the table was set up, so the last check sees the run
    // alone.
    s.heard();
    // With no wizard to wait for, beginRun also queues the end and the list request. The caller
    // must not call endRun for a result of None.
    EXPECT_EQ(s.engine.beginRun(kUnusedInput), RunKind::None);
    EXPECT_EQ(s.engine.runObject(), 0u);
    EXPECT_EQ(s.takeSent(), (std::vector<std::string>{idMessage("MsgCalBegin", kUnusedInput),
                                                      idMessage("MsgCalEnd", kUnusedInput), kListRequest}));
    EXPECT_EQ(s.heard(), std::vector<std::string>{"tableEmptied"});
}

// During a run the re-read asks about the other objects in table order and passes over the one
// being calibrated, wherever it stands.
TEST(ClientEngineRun, TheChainLeavesOutTheObjectUnderCalibration) {
    struct Case {
        std::uint32_t object;
        std::vector<std::uint32_t> asked;
    };
    const std::vector<Case> cases = {
        {kTwoPoint, {kThreePoint, kServo, kPoweredServo}},
        {kServo, {kTwoPoint, kThreePoint, kPoweredServo}},
        {kPoweredServo, {kTwoPoint, kThreePoint, kServo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(displayForm(c.object));
        EngineSession s;
        s.showTable(kSeven);
        s.engine.beginRun(c.object);
        s.takeSent();
        std::vector<Step> steps;
        // `act` stays one step ahead: it is the message that provokes the next question. For
        // kTwoPoint the list brings the question about kThreePoint, the answer to that brings
        // kServo, then kPoweredServo, and the last answer brings tableReady.
        std::function<void(EngineSession&)> act = sends({buildObjectList(kSeven)});
        for (const std::uint32_t id : c.asked) {
            steps.push_back({act, stateQuery(id, id == kServo || id == kPoweredServo), {}});
            act = sends({calibratedState(id)});
        }
        steps.push_back({act, {}, {"tableReady"}});
        play(s, steps);
        // Three objects were asked about, and the one under calibration keeps its row.
        EXPECT_EQ(s.listener.shownRows(), 4u);
    }
}

// A loss is reported only while a run is on and the new list lacks its object. An empty list
// counts as lacking it.
TEST(ClientEngineRun, AListWithoutTheObjectUnderCalibrationReportsItLost) {
    struct Case {
        const char* name;
        bool run;
        bool ended;
        std::vector<std::uint32_t> list;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"lacking it", true, false, {kThreePoint, kPower}, {"objectLost"}},
        {"empty", true, false, {}, {"objectLost"}},
        {"holding it", true, false, {kPower, kTwoPoint}, {}},
        {"outside a run", false, false, {kThreePoint}, {}},
        {"after the run", true, true, {kThreePoint}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        s.showTable(kSeven);
        if (c.run) s.engine.beginRun(kTwoPoint);
        // The end of the run clears the run's object, so a later list without it is no loss.
        if (c.ended) s.engine.endRun(std::nullopt);
        s.takeSent();
        s.heard();
        // True means the read was handled to its end: a lost object does not break the stream.
        EXPECT_TRUE(s.serverSends({buildObjectList(c.list)}));
        EXPECT_EQ(s.heard(), c.heard);
    }
}

// What the listener heard about the record, in order.
std::vector<std::string> recordNews(const std::vector<std::string>& heard) {
    std::vector<std::string> news;
    // A search from position 0 can match only at the start of the line, so this keeps recordJudged
    // and recordNotStored and leaves out lines such as tableEmptied.
    for (const std::string& line : heard)
        if (line.rfind("record", 0) == 0) news.push_back(line);
    return news;
}

// A record has one of two fates before the server speaks: not wholly sent gives recordNotStored,
// wholly sent leaves it waiting. The waiting ends with the chain's answer for the object, with a
// list that lacks it, or with the close, which gives NoAnswer.
TEST(ClientEngineRun, AFinishedRunsRecordIsJudgedOnceByTheServersAnswerForIt) {
    // The table: kTwoPoint, kThreePoint (the run's object), kServo. After
    // the record (20 bytes) come input stop, end and the list request (44
    // bytes in all); the re-read's chain then asks in table order.
    const std::vector<std::uint32_t> list = {kTwoPoint, kThreePoint, kServo};
    const CalRecord record{10, 20, 15};
    // Its maximum is the mark for no value, so the server's "not calibrated" says the same as this
    // record. That answer then counts as Stored, where for an ordinary record it is NotStored.
    const CalRecord readsAsNone{10, kNoCenter, kNoCenter};
    const std::string prefix = "recordJudged 0x12305400 ";
    const std::string noAnswer = prefix + "NoAnswer 10..20/15";
    // The run's object is second in the list, so its answer counts only after the one for
    // kTwoPoint has moved the chain on to it.
    const auto chainTo = [&](Bytes answer) {
        return std::vector<Bytes>{buildObjectList(list), calibratedState(kTwoPoint), answer};
    };
    struct Case {
        const char* name;
        bool closeFirst;  // the connection was gone before the run ended
        std::optional<CalRecord> record;
        // Bytes the socket takes after endRun. The record is the first 20 of them, so 19 leaves it
        // unsent and 20 completes it. A cancelled run has no record, just the 24 bytes that
        // follow.
        std::size_t sentBeforeAnswers;
        std::vector<Bytes> answers;  // one read each; what the chain asks goes out
        std::vector<std::string> news;
    };
    // With the answer in, the maximum and center decide first: 10..20/16 for 10..20/15 is
    // NotStored. If they agree and the first value alone differs, as in 0..20/15, the verdict is
    // MinimumNotReported. An object missing from the list is settled as ObjectGone, even if it
    // returns before the close.
    const std::vector<Case> cases = {
        {"closed before the run ended", true, record, 0, {}, {"recordNotStored"}},
        {"closed before, nothing to store", true, std::nullopt, 0, {}, {}},
        {"cancelled", false, std::nullopt, 24, {}, {}},
        {"none of the record written", false, record, 0, {}, {"recordNotStored"}},
        {"all but a byte of it written", false, record, 19, {}, {"recordNotStored"}},
        {"the record written, not what follows", false, record, 20, {}, {noAnswer}},
        {"everything written, closed before the answer", false, record, 44, {}, {noAnswer}},
        {"answers to what went before it", false, record, 44,
         {buildServerVersion(1, 2, 3), calibratedState(kThreePoint), buildServoRange(kServo, 1, 2)}, {noAnswer}},
        {"the list answered", false, record, 44, {buildObjectList(list)}, {noAnswer}},
        {"an object ahead of it answered", false, record, 44,
         {buildObjectList(list), calibratedState(kTwoPoint)}, {noAnswer}},
        {"an answer about it the chain did not ask for", false, record, 44,
         {buildObjectList(list), buildCalState(kThreePoint, 10, 20, 15)}, {noAnswer}},
        {"a re-read before its answer", false, record, 44,
         {buildObjectList(list), calibratedState(kTwoPoint), buildConnectDisconnectNotice(), buildObjectList(list),
          calibratedState(kTwoPoint)},
         {noAnswer}},
        {"answered by the stored record", false, record, 44, chainTo(buildCalState(kThreePoint, 10, 20, 15)),
         {prefix + "Stored 10..20/15 reported 10..20/15"}},
        {"answered by the old record", false, record, 44, chainTo(buildCalState(kThreePoint, 0, 100, 50)),
         {prefix + "NotStored 10..20/15 reported 0..100/50"}},
        {"answered with another center", false, record, 44, chainTo(buildCalState(kThreePoint, 10, 20, 16)),
         {prefix + "NotStored 10..20/15 reported 10..20/16"}},
        {"answered with another first value", false, record, 44, chainTo(buildCalState(kThreePoint, 0, 20, 15)),
         {prefix + "MinimumNotReported 10..20/15 reported 0..20/15"}},
        {"answered by \"not calibrated\"", false, record, 44, chainTo(uncalibratedState(kThreePoint)),
         {prefix + "NotStored 10..20/15"}},
        {"answered by \"not calibrated\", as the record reads", false, readsAsNone, 44,
         chainTo(uncalibratedState(kThreePoint)), {prefix + "Stored 10..-1/-1"}},
        {"answered by a list without the object", false, record, 44, {buildObjectList({kTwoPoint, kServo})},
         {prefix + "ObjectGone 10..20/15"}},
        {"the object gone and back before the answer", false, record, 44,
         {buildObjectList({kTwoPoint, kServo}), buildConnectDisconnectNotice(), buildObjectList(list),
          calibratedState(kTwoPoint), buildCalState(kThreePoint, 10, 20, 15)},
         {prefix + "ObjectGone 10..20/15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        s.showTable(list);
        s.engine.beginRun(kThreePoint);
        s.takeSent();
        // Closing first leaves endRun no connection to queue the record for, so it is reported as
        // not stored at once; without a record there is nothing to report.
        if (c.closeFirst) s.engine.close();
        s.engine.endRun(c.record);
        // Kept apart and joined with the later news below, because some verdicts fall in endRun
        // and others only with an answer or the close.
        std::vector<std::string> heard = s.heard();
        // Tells the engine how many bytes left from the front of the outbox; this is how it knows
        // whether the whole record went out.
        s.engine.sent(c.sentBeforeAnswers);
        for (const Bytes& answer : c.answers) {
            EXPECT_TRUE(s.serverSends({answer}));
            s.takeSent();
        }
        // Settles a record still waiting. For one already judged it must add nothing, which the
        // comparison of the whole news list checks.
        s.engine.close();
        for (const std::string& line : s.heard()) heard.push_back(line);
        EXPECT_EQ(recordNews(heard), c.news);
        EXPECT_EQ(s.engine.pendingSize(), 0u);
        // A later connection has nothing of it.
        s.engine.open();
        // A verdict carried over from the first connection would show up as an extra line here.
        s.engine.close();
        EXPECT_EQ(s.heard(), std::vector<std::string>{"tableEmptied"});
    }
}

// One finished run of kThreePoint in the table {kTwoPoint, kThreePoint},
// answered by `answer` for it; what the listener heard of its record.
std::vector<std::string> storeAndReadBack(EngineSession& s, const CalRecord& record, const Bytes& answer) {
    // Needs kThreePoint in the table and no run on. The answers below fill the table again, so the
    // function can be called repeatedly on one session.
    s.engine.beginRun(kThreePoint);
    s.engine.endRun(record);
    s.takeSent();
    // Drops the news of the run's end, so that what is returned comes from the read-back.
    s.heard();
    // In the order of the chain: the list, the object ahead, then the answer to be judged.
    for (const Bytes& message : {buildObjectList({kTwoPoint, kThreePoint}), calibratedState(kTwoPoint), answer}) {
        EXPECT_TRUE(s.serverSends({message}));
        s.takeSent();
    }
    return recordNews(s.heard());
}

// An exact match teaches that minimums are reported; a match in all but the minimum teaches that
// they are not. What was learnt changes how the next answer on this connection is judged.
TEST(ClientEngineRun, TheFirstReadBackTellsWhetherTheServerReportsMinimums) {
    const std::string prefix = "recordJudged 0x12305400 ";
    struct Case {
        const char* name;
        Bytes firstAnswer;  // to the record 10..20/15
        MinimumReport learnt;
        Bytes secondAnswer;  // to the record 30..40/35
        std::string secondNews;
    };
    // The same answer 0..40/35 to the record 30..40/35 gets three verdicts: NotStored once
    // minimums are known to be reported, Stored once they are known not to be, and
    // MinimumNotReported while nothing is known.
    const std::vector<Case> cases = {
        {"minimums reported, then another minimum", buildCalState(kThreePoint, 10, 20, 15), MinimumReport::Reported,
         buildCalState(kThreePoint, 0, 40, 35), prefix + "NotStored 30..40/35 reported 0..40/35"},
        {"minimums reported, then the record", buildCalState(kThreePoint, 10, 20, 15), MinimumReport::Reported,
         buildCalState(kThreePoint, 30, 40, 35), prefix + "Stored 30..40/35 reported 30..40/35"},
        {"no minimums, then the maximum and center", buildCalState(kThreePoint, 0, 20, 15),
         MinimumReport::NotReported, buildCalState(kThreePoint, 0, 40, 35),
         prefix + "Stored 30..40/35 reported 0..40/35"},
        {"no minimums, then the old maximum", buildCalState(kThreePoint, 0, 20, 15), MinimumReport::NotReported,
         buildCalState(kThreePoint, 0, 20, 15), prefix + "NotStored 30..40/35 reported 0..20/15"},
        {"nothing learnt from a record not stored", buildCalState(kThreePoint, 0, 21, 15), MinimumReport::Unknown,
         buildCalState(kThreePoint, 0, 40, 35), prefix + "MinimumNotReported 30..40/35 reported 0..40/35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession s;
        s.showTable({kTwoPoint, kThreePoint});
        EXPECT_EQ(s.engine.minimumReport(), MinimumReport::Unknown);
        // One verdict for each run; its text is left to the test above.
        EXPECT_EQ(storeAndReadBack(s, CalRecord{10, 20, 15}, c.firstAnswer).size(), 1u);
        EXPECT_EQ(s.engine.minimumReport(), c.learnt);
        EXPECT_EQ(storeAndReadBack(s, CalRecord{30, 40, 35}, c.secondAnswer), std::vector<std::string>{c.secondNews});
        // Each connection learns afresh.
        s.engine.close();
        s.engine.open();
        EXPECT_EQ(s.engine.minimumReport(), MinimumReport::Unknown);
    }
}

// The re-read skips the object under calibration, so nothing would fill in its state again if the
// new list cleared it. Its stored record and output range therefore have to survive the list.
TEST(ClientEngineRun, TheObjectUnderCalibrationKeepsItsStateAcrossReReads) {
    EngineSession s;
    s.connect();
    s.serverSends({buildObjectList({kTwoPoint, kServo}), buildCalState(kTwoPoint, 1, 2, 3),
                   buildServoRange(kServo, 100, 200)});
    s.serverSends({buildCalState(kServo, 120, 180, kNoCenter)});
    s.takeSent();
    s.engine.beginRun(kServo);
    s.takeSent();
    // A connect notice during the run: the list comes again, the chain asks
    // only about the other object.
    EXPECT_TRUE(s.serverSends({buildConnectDisconnectNotice(), buildObjectList({kTwoPoint, kServo}),
                               uncalibratedState(kTwoPoint)}));
    // A reference into the engine's table, good only until the table is emptied; it is not used
    // after endRun.
    const CVURN_CalObject& servo = s.engine.calObjects().at(kServo);
    EXPECT_TRUE(servo.calibrated);
    EXPECT_EQ(servo.stored, (CalRecord{120, 180, kNoCenter}));
    EXPECT_EQ(servo.outputMin, 100u);
    EXPECT_EQ(servo.outputMax, 200u);
    // The other object got a new answer during the run, which shows that the table really was read
    // again.
    EXPECT_FALSE(s.engine.calObjects().at(kTwoPoint).calibrated);
    // Once the run is over its object is asked about as any other.
    s.engine.endRun(std::nullopt);
    s.takeSent();
    EXPECT_TRUE(s.serverSends({buildObjectList({kTwoPoint, kServo})}));
    // Outside a run the list starts the object afresh, uncalibrated until its own answer comes.
    // The earlier 120 to 180 no longer counts.
    EXPECT_FALSE(s.engine.calObjects().at(kServo).calibrated);
    EXPECT_EQ(s.takeSent(), stateQuery(kTwoPoint, false));
    EXPECT_TRUE(s.serverSends({calibratedState(kTwoPoint)}));
    // The servo comes second in the chain, so it is asked about only after kTwoPoint has answered.
    EXPECT_EQ(s.takeSent(), stateQuery(kServo, true));
}

// The bytes the socket takes, `piece` bytes at a time.
Bytes drain(ClientEngine& engine, std::size_t piece, std::size_t limit) {
    Bytes taken;
    while (engine.pendingSize() > 0 && taken.size() < limit) {
        // The smallest of the piece, what is waiting and the room up to the limit, so exactly
        // `limit` bytes are taken if that many wait. `piece` must be above zero, or the loop would
        // not end.
        const std::size_t count = std::min({piece, engine.pendingSize(), limit - taken.size()});
        // Copied before sent() is called, since that call may drop these bytes and move the rest.
        taken.insert(taken.end(), engine.pendingData(), engine.pendingData() + count);
        engine.sent(count);
    }
    return taken;
}

TEST(ClientEngineOutbox, PartlySentBytesStayInOrder) {
    EngineSession s;
    s.connect();
    Bytes expected;
    const auto output = [&](std::uint32_t n) {
        // The expected bytes are built beside the engine, from the outputs alone, so connect()
        // must have left the outbox empty.
        s.engine.setOutput(kServo, n);
        const Bytes m = buildSetOutput(kServo, n);
        appendMessage(expected, m);
    };
    // Well past the point where taken bytes are dropped from the front,
    // more queued while part is still waiting.
    for (std::uint32_t n = 0; n < 20000; ++n) output(n);
    // 20000 outputs make 240000 bytes. 150001 is one byte more than 12500 whole messages, so the
    // next outputs are queued behind a message that is partly gone.
    Bytes taken = drain(s.engine, 5001, 150001);
    for (std::uint32_t n = 20000; n < 30000; ++n) output(n);
    const Bytes rest = drain(s.engine, 7919, SIZE_MAX);
    taken.insert(taken.end(), rest.begin(), rest.end());
    // Compared as a plain condition, so a failure does not print two arrays of 360000 bytes.
    EXPECT_TRUE(taken == expected);
    EXPECT_EQ(s.engine.pendingSize(), 0u);
}

TEST(ClientEngineOutbox, ARecordBehindManyBytesIsTrackedWhileTheyLeave) {
    // 10000 outputs (120000 bytes) ahead of the record: the outbox drops
    // taken bytes from its front on the way.
    constexpr std::size_t kAhead = 120000 + 16;  // and begin, input start
    // One byte short of the record, all but its last byte, and the whole record. A position that
    // went wrong when bytes were dropped from the front would shift the verdict at one of these
    // edges.
    for (const std::size_t sentCount : {kAhead - 1, kAhead + 19, kAhead + 20}) {
        SCOPED_TRACE(sentCount);
        EngineSession s;
        s.connect();
        s.engine.beginRun(kTwoPoint);
        for (std::uint32_t n = 0; n < 10000; ++n) s.engine.setOutput(kServo, n);
        s.engine.endRun(CalRecord{1, 2, 3});
        const Bytes taken = drain(s.engine, 4099, sentCount);
        ASSERT_EQ(taken.size(), sentCount);
        // Drops the news up to here, the emptied table of endRun included; what is compared below
        // comes from the close.
        s.heard();
        s.engine.close();
        // The record ends at kAhead + 20 = 120036. One byte less and the server cannot have it
        // whole.
        const bool lost = sentCount < kAhead + 20;
        EXPECT_EQ(s.heard(), (std::vector<std::string>{"tableEmptied", lost ? "recordNotStored"
                                                                             : "recordJudged 0x12305300 NoAnswer 1..2/3"}));
    }
}

// An outbox at its bound takes no further message. The engine then counts as broken and stays so
// until close(), because leaving out one message and sending later ones would put the stream out
// of step.
TEST(ClientEngineOutbox, QueuingPastTheBoundBreaksTheStream) {
    EngineSession s;
    s.connect();
    s.engine.beginRun(kTwoPoint);
    s.takeSent();
    // Whole outputs of 12 bytes that fit. The division rounds down, so fewer than 12 bytes of room
    // remain.
    const std::size_t fit = ClientEngine::kMaxOutboxBytes / 12;
    for (std::size_t n = 0; n < fit; ++n) s.engine.setOutput(kServo, 1);
    // Filling up to the bound is still allowed; it is the first message past it that breaks the
    // stream.
    EXPECT_FALSE(s.engine.broken());
    EXPECT_EQ(s.engine.pendingSize(), fit * 12);

    // The state query that a list asks for does not fit: the rest of the
    // read is not handled.
    EXPECT_FALSE(s.serverSends({buildObjectList({kThreePoint}), buildServerVersion(1, 1, 1)}));
    EXPECT_TRUE(s.engine.broken());
    // The query was refused whole, so no part of it stands at the end of the outbox.
    EXPECT_EQ(s.engine.pendingSize(), fit * 12);
    // The list lacks kTwoPoint, the run's object, so the loss is told before the query fails.
    // Nothing is heard of the version behind it, which was not handled.
    EXPECT_EQ(s.heard(), std::vector<std::string>{"objectLost"});

    // Nothing else is queued, and a record cannot leave.
    const std::size_t pending = s.engine.pendingSize();
    s.engine.setOutput(kServo, 2);
    s.engine.endRun(CalRecord{1, 2, kNoCenter});
    EXPECT_EQ(s.engine.pendingSize(), pending);
    // endRun still ends the run and empties the table. The record could not be queued, so its fate
    // is known at once and there is no need to wait for the close.
    EXPECT_EQ(s.heard(), (std::vector<std::string>{"recordNotStored", "tableEmptied"}));

    // Closing drops the waiting bytes along with the broken state, so the engine can be opened
    // again.
    s.engine.close();
    EXPECT_FALSE(s.engine.broken());
    s.engine.open();
    // Just the messages that open() queues, 16 bytes: none of the old outputs reach the new
    // connection.
    EXPECT_EQ(s.engine.pendingSize(), 4u + 4u + 8u);
}

}  // namespace
}  // namespace vurn
