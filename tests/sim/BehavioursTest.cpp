// What each --behave choice changes in what a client gets, over real TCP.
#include <fstream>

#include <gtest/gtest.h>

#include "link/MessageFramer.h"
#include "tests/support/SimServerFixture.h"

namespace vurn::sim::test {
namespace {

constexpr ObjectId kInput = 0x12305300;       // 0..1023
constexpr ObjectId kThreePoint = 0x12305400;  // -100..100
constexpr ObjectId kServo = 0x12384200;       // outputs 1000..2000

// Starts a server with the behaviours under test and builds the request sequences that the tests
// send. The sequences are fixed so that a changed order of answers can be put down to the
// behaviour.
class BehavioursTest : public SimServerTest {
protected:
    // Turns the comma-separated list into options and starts the server with them. ASSERT_TRUE
    // needs a function that returns void, so a bad list is reported here and not through a result.
    void start(const std::string& behave) {
        SimOptions o = options();
        std::string error;
        auto parsed = parseBehaviours(behave, error);
        ASSERT_TRUE(parsed) << error;
        o.behaviours = *parsed;
        startServer(std::move(o));
    }
    // Holds an input at a value through server->call; id and value are captured by copy, so the
    // closure does not refer to this function's arguments.
    void hold(ObjectId id, std::int32_t value) {
        server->call([id, value](SimServer& s) { s.holds().hold(id, value); });
    }
    // The types of the next `count` messages.
    static std::vector<std::uint16_t> types(TestClient& client, std::size_t count) {
        std::vector<std::uint16_t> seen;
        // Stops at the first message that does not come, so the caller compares a shorter list and
        // the failure shows which types did arrive.
        while (seen.size() < count) {
            const auto m = client.receive();
            if (!m) break;
            seen.push_back(m->type);
        }
        return seen;
    }
    // Asks for the state before the range, the reverse of what range-first must answer. Other
    // kinds get no range request.
    static std::vector<Bytes> stateQuery(ObjectId id) {
        std::vector<Bytes> query{buildCalBegin(id), buildCalStateRequest(id)};
        if (objectKind(id) == ObjectKind::ServoGauge) query.push_back(buildServoRangeRequest(id));
        query.push_back(buildCalEnd(id));
        return query;
    }
    // The tests expect answers to the first three requests, in this order unless a behaviour
    // changes it.
    static std::vector<Bytes> opening() {
        return {buildVersionRequest(), buildNamesStemRequest(), buildObjectListRequest(),
                buildRegisterConnectDisconnect()};
    }
};

// The order given does not matter: names() lists the behaviours in a fixed order. An empty list is
// valid, while one unknown name refuses the whole list and is quoted in the error.
TEST(Behaviours, ListsParseAndNamesComeBackInTheTablesOrder) {
    std::string error;
    const auto both = parseBehaviours("split,on-change", error);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->names(), "on-change,split");
    EXPECT_EQ(parseBehaviours("", error)->names(), "");
    EXPECT_FALSE(parseBehaviours("on-change,nonsense", error));
    EXPECT_EQ(error, "not a behaviour: nonsense");
}

TEST(Behaviours, FirstValueOfTheStateAnswer) {
    // The stored minimum of -90 differs from the range's -100 and from 0, so the result tells
    // which source was used.
    const CalRecord stored{wordOf(-90), 90, 2};
    SimObject input;
    input.id = kThreePoint;
    input.inputMin = -100;
    SimObject servo;
    servo.id = kServo;
    servo.servo = {1000, 2000};
    std::string error;
    const Behaviours none;
    EXPECT_EQ(firstStateValue(none, stored, &input), wordOf(-90));
    EXPECT_EQ(firstStateValue(*parseBehaviours("first-zero", error), stored, &input), 0u);
    const Behaviours range = *parseBehaviours("first-range", error);
    EXPECT_EQ(firstStateValue(range, stored, &input), wordOf(-100));
    EXPECT_EQ(firstStateValue(range, stored, &servo), 1000u);
    // Without an object there is no range to take the value from, and the answer falls back to 0.
    EXPECT_EQ(firstStateValue(range, stored, nullptr), 0u);
}

TEST_F(BehavioursTest, ReversedAnswersTheOpeningListFirst) {
    start("reversed");
    TestClient client(port());
    client.sendAll(opening());
    EXPECT_EQ(types(client, 3), (std::vector<std::uint16_t>{MsgObjectList, MsgNamesStem, MsgServerVersion}));
}

TEST_F(BehavioursTest, StemLateComesAfterTheFirstStateAnswer) {
    start("reversed,stem-late");
    TestClient client(port());
    client.sendAll(opening());
    // The stem is missing here although it was requested; it has to follow the first state answer
    // below.
    EXPECT_EQ(types(client, 2), (std::vector<std::uint16_t>{MsgObjectList, MsgServerVersion}));
    client.sendAll(stateQuery(kInput));
    EXPECT_EQ(types(client, 2), (std::vector<std::uint16_t>{MsgCalState, MsgNamesStem}));

    // A client that asks for nothing more still gets it.
    TestClient alone(port());
    alone.send(buildNamesStemRequest());
    EXPECT_EQ(types(alone, 1), std::vector<std::uint16_t>{MsgNamesStem});
}

TEST_F(BehavioursTest, RangeFirstAlsoAcrossWrites) {
    start("range-first");
    TestClient client(port());
    client.sendAll(stateQuery(kServo));
    EXPECT_EQ(types(client, 2), (std::vector<std::uint16_t>{MsgServoRange, MsgCalState}));
    // Sends each request by itself, so the server may read the state request before the range
    // request has arrived. The range must still be answered first.
    for (const Bytes& message : stateQuery(kServo)) client.send(message);
    EXPECT_EQ(types(client, 2), (std::vector<std::uint16_t>{MsgServoRange, MsgCalState}));
    // Not a servo gauge: as asked.
    client.sendAll(stateQuery(kInput));
    EXPECT_EQ(parseCalState(client.expect(MsgCalState))->objectId, kInput);
}

TEST_F(BehavioursTest, NoStoreKeepsTheOldRecord) {
    // Minimum 0x64 is 100 and maximum 0x384 is 900. The file has to exist before the server starts
    // for its record to be the old one.
    std::ofstream(dir.file("calibrations.txt")) << "0x12305300 0x00000064 0x00000384 0xFFFFFFFF\n";
    start("no-store");
    TestClient client(port());
    // The state request follows the store on the same connection, so its answer shows whether the
    // new values 5 and 1000 were taken.
    client.sendAll({buildCalBegin(kInput), buildCalStore(kInput, 5, 1000, kNoCenter), buildCalEnd(kInput),
                    buildCalStateRequest(kInput)});
    const CalState state = *parseCalState(client.expect(MsgCalState));
    EXPECT_EQ(state.record(), (CalRecord{100, 900, kNoCenter}));
    stopServer();
    // The store file holds words as eight hex digits, so a saved minimum of 5 would appear in this
    // form.
    EXPECT_EQ(readFile(dir.file("calibrations.txt")).find("0x00000005"), std::string::npos);
}

TEST_F(BehavioursTest, OnChangeSendsNothingForTheValueAtTheStart) {
    start("on-change");
    // Set before the client subscribes, so that 5 is the value at the start and not a change.
    hold(kInput, 5);
    TestClient client(port());
    // The state answer tells that the stream has begun.
    client.sendAll({buildInputStart(kInput), buildCalStateRequest(kInput)});
    const auto first = client.receive();
    ASSERT_TRUE(first);
    // Had the starting value been sent, an input value would have come ahead of this answer to the
    // later request.
    EXPECT_EQ(first->type, MsgCalState);
    hold(kInput, 6);
    const auto value = client.receive();
    ASSERT_TRUE(value);
    ASSERT_EQ(value->type, MsgInputValue);
    EXPECT_EQ(parseInputValue(*value)->value, 6);
}

TEST_F(BehavioursTest, SplitCutsAndBatchJoins) {
    for (const char* behave : {"split", "batch"}) {
        SCOPED_TRACE(behave);
        start(behave);
        asio::io_context io;
        // A plain socket, because the test looks at how the bytes are divided among reads, and
        // TestClient hands out whole messages.
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), port()});
        Bytes requests;
        // The requests go out joined in one buffer, so the server can answer them together.
        for (const Bytes& m : opening()) appendMessage(requests, m);
        asio::write(socket, asio::buffer(requests));
        // Version, names stem and list of 8 objects.
        const std::size_t total = 8 + 9 + 36;
        std::vector<std::size_t> reads;
        Bytes got(total);
        // Asks for no more than the bytes still missing of 8 + 9 + 36 = 53, and records the size
        // of each read.
        for (std::size_t have = 0; have < total;) {
            const std::size_t n = socket.read_some(asio::buffer(got.data() + have, total - have));
            reads.push_back(n);
            have += n;
        }
        // Three messages sent whole would need three reads at most, so more than three shows that
        // messages were cut.
        if (std::string(behave) == "split")
            EXPECT_GT(reads.size(), 3u) << "pieces come apart";
        else
            EXPECT_EQ(reads.size(), 1u) << "all in one write";
        // However the bytes were divided, joined again they must give the same three messages with
        // the object list last.
        const SplitMessages split = splitMessages(got);
        ASSERT_EQ(split.messages.size(), 3u);
        EXPECT_EQ(split.messages[2].type, MsgObjectList);
        // Ends this round's server so that the next behaviour starts with its own.
        stopServer();
    }
}

}  // namespace
}  // namespace vurn::sim::test
