// Live input streams, bad input from clients, slow clients.
#include <atomic>
#include <thread>

#include "tests/support/SimServerFixture.h"

namespace vurn::sim::test {
namespace {

// --- live input values -------------------------------------------------------

class InputStreamTest : public SimServerTest, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override {
        SimOptions o = options();
        o.inputRate = GetParam();
        startServer(o);
    }
};

// Collects live values until `count` have come or `timeout` has passed;
// anything else arriving fails the test.
std::vector<InputValue> collectValues(TestClient& client, std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<InputValue> values;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (values.size() < count && std::chrono::steady_clock::now() < deadline) {
        auto m = client.receive(100ms);
        if (!m) continue;
        if (m->type != MsgInputValue) {
            ADD_FAILURE() << "unexpected " << describeMessage(*m);
            continue;
        }
        values.push_back(*parseInputValue(*m));
    }
    return values;
}

// After InputStop, values already on their way may still come; the answer to
// a later request marks the end of them.
void stopAndDrain(TestClient& client, ObjectId id) {
    client.sendAll({buildInputStop(id), buildVersionRequest()});
    client.expect(MsgServerVersion);
    EXPECT_FALSE(client.receive(250ms)) << "values after MsgInputStop";
}

TEST_P(InputStreamTest, ValuesOnlyBetweenStartAndStopAndOnlyForThatInput) {
    TestClient client(port()), bystander(port());
    EXPECT_FALSE(client.receive(150ms)) << "values before MsgInputStart";

    client.sendAll({buildCalBegin(0x12305400), buildInputStart(0x12305400)});
    const auto values = collectValues(client, 40, 3000ms);
    ASSERT_EQ(values.size(), 40u);
    bool moved = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].objectId, 0x12305400u);
        EXPECT_GE(values[i].value, -100);  // the range of 0x12305400 in the mixed installation
        EXPECT_LE(values[i].value, 100);
        if (i > 0) {
            EXPECT_NE(values[i].value, values[i - 1].value) << "a value is sent only when it changes";
            moved = moved || values[i].value != values[0].value;
        }
    }
    EXPECT_TRUE(moved);
    stopAndDrain(client, 0x12305400);
    EXPECT_FALSE(bystander.receive(100ms)) << "another client's stream reached a bystander";
    client.send(buildCalEnd(0x12305400));

    // A second input, started and stopped again on the same connection.
    client.send(buildInputStart(0x12305300));
    for (const InputValue& v : collectValues(client, 10, 3000ms)) {
        EXPECT_EQ(v.objectId, 0x12305300u);
        EXPECT_GE(v.value, 0);
        EXPECT_LE(v.value, 1023);
    }
    stopAndDrain(client, 0x12305300);
}

TEST_P(InputStreamTest, NothingForObjectsThatAreNotPluggedInputs) {
    TestClient client(port());
    client.sendAll({buildInputStart(0x12384200), buildInputStart(0x12389000), buildInputStart(0x12305500),
                    buildInputStart(0x0BADBAD0)});
    EXPECT_FALSE(client.receive(250ms));

    server->call([](SimServer& s) { return s.unplug(0x12305300); });
    client.send(buildInputStart(0x12305300));
    EXPECT_FALSE(client.receive(250ms)) << "values for an unplugged input";
    server->call([](SimServer& s) { return s.plug(0x12305300); });
    const auto values = collectValues(client, 3, 3000ms);
    ASSERT_EQ(values.size(), 3u) << "values resume once the input is plugged back";
    for (const InputValue& v : values) EXPECT_EQ(v.objectId, 0x12305300u);
    stopAndDrain(client, 0x12305300);
}

TEST_P(InputStreamTest, TwoClientsStreamTheirOwnInputs) {
    TestClient a(port()), b(port());
    a.send(buildInputStart(0x12305300));
    b.send(buildInputStart(0x12305400));
    for (const InputValue& v : collectValues(a, 20, 3000ms)) EXPECT_EQ(v.objectId, 0x12305300u);
    for (const InputValue& v : collectValues(b, 20, 3000ms)) EXPECT_EQ(v.objectId, 0x12305400u);
    stopAndDrain(a, 0x12305300);
    stopAndDrain(b, 0x12305400);
}

INSTANTIATE_TEST_SUITE_P(Rates, InputStreamTest, ::testing::Values(200.0, 0.0),
                         [](const auto& info) { return info.param > 0 ? std::string("200Hz") : std::string("FlatOut"); });

// A client that streams and never reads must not keep the server from
// answering others, nor make the server queue values without bound: flat
// out, and at a rate far above what its socket takes.
class NeverReadingClientTest : public SimServerTest, public ::testing::WithParamInterface<double> {};

TEST_P(NeverReadingClientTest, DoesNotStarveOthersNorGrowItsBacklog) {
    SimOptions o = options();
    o.inputRate = GetParam();
    startServer(o);
    TestClient hog(port(), 4096);
    hog.sendAll({buildInputStart(0x12305300), buildInputStart(0x12305400)});
    std::this_thread::sleep_for(500ms);  // long enough to fill its socket buffers
    EXPECT_LT(server->call([](SimServer& s) { return s.queuedBytes(); }), 64u * 1024);
    TestClient other(port());
    for (int i = 0; i < 200; ++i) {
        other.sendAll({buildCalBegin(0x12305300), buildCalStateRequest(0x12305300), buildCalEnd(0x12305300)});
        ASSERT_EQ(other.expect(MsgCalState).type, MsgCalState);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, NeverReadingClientTest, ::testing::Values(0.0, 50000.0),
                         [](const auto& info) { return info.param > 0 ? std::string("50kHz") : std::string("FlatOut"); });

// MsgCalStateRequest for the identifiers 0 to count - 1.
std::vector<Bytes> stateRequests(int count) {
    std::vector<Bytes> requests;
    for (int i = 0; i < count; ++i) requests.push_back(buildCalStateRequest(static_cast<ObjectId>(i)));
    return requests;
}

// How many of the answers to stateRequests(count) arrive, in order.
int statesInOrder(TestClient& client, int count) {
    int next = 0;
    while (next < count) {
        auto m = client.receive(3000ms);
        if (!m) break;
        const auto state = parseCalState(*m);
        if (!state || state->objectId != static_cast<ObjectId>(next)) {
            ADD_FAILURE() << "answer " << next << " is " << describeMessage(*m);
            break;
        }
        ++next;
    }
    return next;
}

// A client that sends far more requests than its answers fit in our queue
// while it is not reading: we stop reading it for a while, and every answer
// still comes, in order.
TEST_F(SimServerTest, FloodOfRequestsIsAnsweredCompletelyAndInOrder) {
    startServer();
    constexpr int kRequests = 30000;
    TestClient flood(port());
    std::thread writer([&] {
        flood.sendAll(stateRequests(kRequests));
    });
    std::this_thread::sleep_for(300ms);  // answers pile up while nobody reads
    // ... but only up to a bound, however many requests are waiting.
    EXPECT_LT(server->call([](SimServer& s) { return s.queuedBytes(); }), 512u * 1024);
    {
        TestClient other(port());
        other.send(buildVersionRequest());
        other.expect(MsgServerVersion);
    }
    const int received = statesInOrder(flood, kRequests);
    writer.join();
    EXPECT_EQ(received, kRequests);
}

// A client that sends many requests and then ends its input gets every
// answer, whole and in order, before the server closes.
TEST_F(SimServerTest, EveryAnswerGoesOutBeforeTheCloseAfterEndOfInput) {
    startServer();
    constexpr int kRequests = 30000;  // far more answers than socket buffers and our queue hold
    TestClient client(port());
    std::thread writer([&] {
        client.sendAll(stateRequests(kRequests));
        client.shutdownSending();
    });
    std::this_thread::sleep_for(300ms);  // the end of input arrives while answers are still queued
    const int received = statesInOrder(client, kRequests);
    writer.join();
    EXPECT_EQ(received, kRequests);
    EXPECT_TRUE(client.closedByServer());
}

// One client's burst of stores is saved in a few rewrites, not one each,
// and another client is answered all through it.
TEST_F(SimServerTest, StoreBurstIsSavedTogetherAndDoesNotHoldUpOthers) {
    constexpr ObjectId kFirst = 0x60000000;
    constexpr std::uint32_t kStores = 6000;
    SimOptions o = options();
    for (ObjectId id = kFirst; id < kFirst + kStores; ++id) o.installation.push_back({id});
    startServer(o);
    TestClient storing(port()), other(port());
    std::vector<Bytes> burst;
    for (ObjectId id = kFirst; id < kFirst + kStores; ++id) burst.push_back(buildCalStore(id, 1, id, 2));
    burst.push_back(buildCalStateRequest(kFirst + kStores - 1));

    std::atomic<bool> done{false};
    std::thread burster([&] {
        storing.sendAll(burst);
        const auto state = parseCalState(storing.expect(MsgCalState, 60s));
        EXPECT_TRUE(state && state->second == kFirst + kStores - 1) << "the last store is reported";
        done = true;
    });
    do {
        other.send(buildVersionRequest());
        if (other.expect(MsgServerVersion).type != MsgServerVersion) break;
    } while (!done);
    burster.join();
    EXPECT_LT(server->call([](SimServer& s) { return s.store().saves(); }), kStores / 20);

    CalibrationStore saved(dir.file("calibrations.txt"));
    EXPECT_FALSE(saved.load().failure);
    EXPECT_EQ(saved.all().size(), kStores);
}

// --- bad input -----------------------------------------------------------------

TEST_F(SimServerTest, UnknownTypesAreSkippedByTheirLength) {
    startServer();
    TestClient client(port());
    Bytes junk(1000, 0xAB);
    client.sendAll({buildMessage(0x0401, Bytes(8, 0x05)),  // a 12-byte message of no known type
                    buildMessage(0x7F7F, junk),             // a long one whose payload looks like anything
                    buildMessage(0x0001, {}),               // header only: no room for its fields
                    buildMessage(0x0381, {}),               // a type the server sends, not receives
                    buildVersionRequest()});
    EXPECT_EQ(client.receive()->type, MsgServerVersion);
    EXPECT_FALSE(client.receive(200ms));
}

// Fixed-length requests too short for their fields are ignored; longer ones
// are read by their length and their extra bytes ignored, so the stream
// stays in step either way.
TEST_F(SimServerTest, FixedLengthRequestsOfOtherLengths) {
    startServer();
    TestClient client(port());
    client.sendAll({buildMessage(MsgCalStateRequest, {0x12, 0x30}),
                    buildMessage(MsgCalStore, {0x12, 0x30, 0x53, 0x00, 0, 0, 0, 1, 0, 0, 0, 2}),
                    buildMessage(MsgSetOutput, {0x12, 0x38, 0x42, 0x00}),
                    buildMessage(MsgInputStart, {0x12, 0x30, 0x53}),
                    buildMessage(MsgServoRangeRequest, {0x12, 0x38, 0x42, 0x00, 0xEE, 0xEE}),
                    buildVersionRequest()});
    const auto range = parseServoRange(client.expect(MsgServoRange));
    EXPECT_EQ(range->objectId, 0x12384200u);
    EXPECT_EQ(range->outputMax, 2000u);
    EXPECT_EQ(client.receive()->type, MsgServerVersion);
    EXPECT_FALSE(client.receive(250ms)) << "an answer to a short request, or a live value";
    server->call([](SimServer& s) {
        EXPECT_EQ(s.store().find(0x12305300), nullptr);
        EXPECT_EQ(s.output(0x12384200), std::nullopt);
    });
}

TEST_F(SimServerTest, LengthBelowFourDropsOnlyThatClient) {
    startServer();
    for (std::uint8_t length : {0, 1, 2, 3}) {
        SCOPED_TRACE(int{length});
        TestClient good(port()), bad(port());
        good.sendAll({buildRegisterConnectDisconnect(), buildVersionRequest()});
        good.expect(MsgServerVersion);

        const ObjectId before = 0x12305300, after = 0x12305400;
        // The version is answered once the store is on disk.
        Bytes stream = buildCalStore(before, length, 2, 3);
        const Bytes version = buildVersionRequest();
        const Bytes broken = {0x05, 0x04, 0x00, length, 0x12, 0x30, 0x54, 0x00};
        const Bytes late = buildCalStore(after, 9, 9, 9);
        for (const Bytes* part : {&version, &broken, &late}) stream.insert(stream.end(), part->begin(), part->end());
        bad.send(stream);
        bad.expect(MsgServerVersion);
        EXPECT_TRUE(bad.closedByServer());

        good.sendAll({buildCalStateRequest(before), buildCalStateRequest(after)});
        EXPECT_EQ(parseCalState(good.expect(MsgCalState))->first, length) << "what came before was handled";
        EXPECT_FALSE(parseCalState(good.expect(MsgCalState))->calibrated()) << "nothing after it was";
        server->call([](SimServer& s) { return s.unplug(0x12389000) && s.plug(0x12389000); });
        good.expect(MsgDisconnectNotice);
        good.expect(MsgConnectNotice);
    }
    const std::string store = readFile(dir.file("calibrations.txt"));
    EXPECT_NE(store.find("0x12305300 0x00000003 0x00000002 0x00000003"), std::string::npos) << store;
    EXPECT_EQ(store.find("0x12305400"), std::string::npos) << store;
}

TEST_F(SimServerTest, ClientVanishingMidMessageIsForgotten) {
    startServer();
    TestClient stays(port());
    stays.send(buildVersionRequest());
    stays.expect(MsgServerVersion);
    for (std::size_t cut : {1u, 4u, 10u, 19u}) {
        SCOPED_TRACE(cut);
        TestClient leaves(port());
        Bytes partial = buildCalStore(0x12305300, 1, 2, 3);
        partial.resize(cut);
        leaves.sendAll({buildRegisterConnectDisconnect(), buildInputStart(0x12305300),
                        buildVersionRequest(), partial});
        // Answered: the server has taken it on, so the count below waits for
        // it too (an accept still to come would let the count read 1 early).
        leaves.expect(MsgServerVersion);
        leaves.close();
    }
    // Every one of them is gone, and none of the halves was stored.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (server->call([](SimServer& s) { return s.clientCount(); }) != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->call([](SimServer& s) { return s.clientCount(); }), 1u);
    EXPECT_TRUE(server->call([](SimServer& s) { return s.unplug(0x12305300); })) << "notice to vanished clients broke it";
    stays.send(buildCalStateRequest(0x12305300));
    EXPECT_FALSE(parseCalState(stays.expect(MsgCalState))->calibrated());
}

}  // namespace
}  // namespace vurn::sim::test
