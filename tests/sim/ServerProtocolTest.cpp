// The server as a calibration tool sees it, over real TCP.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/SimServerFixture.h"
#include "sim/Console.h"

namespace vurn::sim::test {
namespace {

using ProtocolTest = SimServerTest;

// Takes ints so that hex literals and character literals can stand side by side in one list
// without a narrowing error. The cast keeps only the low eight bits of each value.
Bytes hexBytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// One row of the byte table: `what` labels a failure through SCOPED_TRACE, `request` is sent as it
// stands, and `answer` is the whole expected message including its four header bytes.
struct Exchange {
    const char* what;
    Bytes request;
    Bytes answer;
};

// Spells the bytes out instead of using the build and parse helpers, so a mistake shared by both
// helpers still shows up here.
TEST_F(ProtocolTest, AnswersEachRequestByteForByte) {
    startServer();
    // Bytes three and four of each message hold its length, high byte first, and count the header
    // too. The object list has 0x0024 = 36 bytes: 4 of header and 8 identifiers of 4 bytes.
    // Numbers in the body have the same byte order, so 0x000003E8 and 0x000007D0 are the servo
    // limits 1000 and 2000.
    const Exchange cases[] = {
        {"version", hexBytes({0x03, 0x01, 0x00, 0x04}), hexBytes({0x03, 0x81, 0x00, 0x08, 0x02, 0x05, 0x00, 0x11})},
        {"names stem", hexBytes({0x03, 0x02, 0x00, 0x04}),
         hexBytes({0x03, 0x82, 0x00, 0x09, 'd', 'e', 'm', 'o', 0x00})},
        {"object list, all objects in ascending order", hexBytes({0x02, 0x01, 0x00, 0x08, 0, 0, 0, 0}),
         hexBytes({0x02, 0x81, 0x00, 0x24,                         //
                   0x12, 0x30, 0x53, 0x00, 0x12, 0x30, 0x54, 0x00,  //
                   0x12, 0x30, 0x55, 0x00, 0x12, 0x38, 0x10, 0x00,  //
                   0x12, 0x38, 0x42, 0x00, 0x12, 0x38, 0x43, 0x00,  //
                   0x12, 0x38, 0x90, 0x00, 0x12, 0x48, 0x90, 0x00})},
        {"state of an object without calibration", hexBytes({0x05, 0x03, 0x00, 0x08, 0x12, 0x30, 0x53, 0x00}),
         hexBytes({0x05, 0x81, 0x00, 0x14, 0x12, 0x30, 0x53, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF})},
        {"state of an unknown object", hexBytes({0x05, 0x03, 0x00, 0x08, 0xDE, 0xAD, 0xBE, 0xEF}),
         hexBytes({0x05, 0x81, 0x00, 0x14, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF})},
        {"servo range of a powered servo", hexBytes({0x05, 0x05, 0x00, 0x08, 0x12, 0x38, 0x42, 0x00}),
         hexBytes({0x05, 0x82, 0x00, 0x10, 0x12, 0x38, 0x42, 0x00, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x07, 0xD0})},
        {"servo range of a class 0x81 servo", hexBytes({0x05, 0x05, 0x00, 0x08, 0x12, 0x38, 0x10, 0x00}),
         hexBytes({0x05, 0x82, 0x00, 0x10, 0x12, 0x38, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF})},
        {"servo range of an input: none", hexBytes({0x05, 0x05, 0x00, 0x08, 0x12, 0x30, 0x53, 0x00}),
         hexBytes({0x05, 0x82, 0x00, 0x10, 0x12, 0x30, 0x53, 0x00, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    // One connection carries all the cases in turn, so a missing or surplus answer also upsets the
    // comparisons after it.
    TestClient client(port());
    for (const Exchange& c : cases) {
        SCOPED_TRACE(c.what);
        client.send(c.request);
        EXPECT_EQ(client.receiveBytes(), c.answer);
    }
}

TEST_F(ProtocolTest, NamesStemIsTheConfiguredOne) {
    SimOptions o = options();
    o.namesStem = "cockpit 2";
    startServer(o);
    TestClient client(port());
    client.send(buildNamesStem(""));  // the type of an answer: not a request, skipped
    client.send(buildNamesStemRequest());
    // The length 0x0E is 14: 4 header bytes, 9 characters and the closing zero. Had the skipped
    // message been answered, that answer would be read here first.
    EXPECT_EQ(client.receiveBytes(), hexBytes({0x03, 0x82, 0x00, 0x0E, 'c', 'o', 'c', 'k', 'p', 'i', 't', ' ', '2', 0}));
}

// Messages that need no answer get none: the answer to a version request
// sent after them is the very next message.
TEST_F(ProtocolTest, MessagesWithoutAnswerSendNothing) {
    startServer();
    TestClient client(port());
    client.sendAll({buildRegisterConnectDisconnect(), buildCalBegin(0x12384200), buildSetOutput(0x12384200, 1500),
                    buildSetOutput(0x12389000, 255), buildCalStore(0x12384200, 1100, 1900, 0xFFFFFFFFu),
                    buildInputStop(0x12305300), buildCalEnd(0x12384200), buildVersionRequest()});
    // An answer to one of the earlier messages would arrive here in place of the version. The
    // silence checked next rules out one that comes late.
    EXPECT_EQ(client.receive()->type, MsgServerVersion);
    EXPECT_FALSE(client.receive(200ms));
}

// The slots come back in the order they were stored: minimum, maximum, center. 0xFFFFFF9C is -100
// in two's complement, so negative limits must pass through the unsigned fields unchanged.
TEST_F(ProtocolTest, StoredCalibrationFillsTheThreeSlots) {
    startServer();
    TestClient client(port());
    client.sendAll({buildCalBegin(0x12305400), buildCalStore(0x12305400, 0xFFFFFF9Cu, 100, 0), buildCalEnd(0x12305400),
                    buildCalStateRequest(0x12305400)});
    EXPECT_EQ(client.receiveBytes(), hexBytes({0x05, 0x81, 0x00, 0x14, 0x12, 0x30, 0x54, 0x00, 0xFF, 0xFF, 0xFF, 0x9C,
                                               0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00}));
    // A servo calibration has no center.
    client.sendAll({buildCalStore(0x12384200, 1100, 1900, 0xFFFFFFFFu), buildCalStateRequest(0x12384200)});
    const auto state = parseCalState(client.expect(MsgCalState));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->first, 1100u);
    EXPECT_EQ(state->second, 1900u);
    EXPECT_EQ(state->third, 0xFFFFFFFFu);
    // An object counts as calibrated although its third slot is 0xFFFFFFFF. Only the state with
    // that value in all three slots is expected to read as uncalibrated, so the test for it must
    // not look at the center alone.
    EXPECT_TRUE(state->calibrated());
}

// Setting an output has no answer of its own, so the result is read from the server object after a
// round trip.
TEST_F(ProtocolTest, SetOutputIsCarriedOut) {
    startServer();
    TestClient client(port());
    client.sendAll({buildSetOutput(0x12384200, 1500), buildSetOutput(0x12389000, 255), buildSetOutput(0x12389000, 0),
                    buildSetOutput(0x12381000, 17), buildVersionRequest()});
    // The version request was sent last on the same connection, so its answer shows that the
    // outputs before it have been handled. Without this wait the checks below could run too early.
    client.expect(MsgServerVersion);
    server->call([](SimServer& s) {
        EXPECT_EQ(s.output(0x12384200), 1500u);
        // This output was set to 255 and then to 0. The last value counts, and an output set to 0
        // is still different from one never set, which gives nullopt as for 0x12305300 below.
        EXPECT_EQ(s.output(0x12389000), 0u);
        EXPECT_EQ(s.output(0x12381000), 17u);
        EXPECT_EQ(s.output(0x12305300), std::nullopt);
    });
}

// Requests about objects outside the installation are answered as for an
// object the server does not have, and leave nothing behind.
TEST_F(ProtocolTest, ObjectsOutsideTheInstallationKeepNothing) {
    startServer();
    TestClient client(port());
    std::vector<Bytes> requests;
    // Sends a thousand unknown identifiers, two messages each, so that anything kept per
    // identifier would show in the store or the outputs.
    for (ObjectId id = 0x0BAD0000; id < 0x0BAD0000 + 1000; ++id) {
        requests.push_back(buildSetOutput(id, 1500));
        requests.push_back(buildCalStore(id, 1, 2, 3));
    }
    requests.push_back(buildCalStateRequest(0x0BAD0000));
    requests.push_back(buildServoRangeRequest(0x0BAD0001));
    client.sendAll(requests);
    // The two requests at the end of the batch are answered in the usual form but with empty
    // content: no calibration, and a range whose upper limit is 0.
    EXPECT_FALSE(parseCalState(client.expect(MsgCalState))->calibrated());
    EXPECT_EQ(parseServoRange(client.expect(MsgServoRange))->outputMax, 0u);
    server->call([](SimServer& s) {
        EXPECT_EQ(s.output(0x0BAD0000), std::nullopt);
        EXPECT_TRUE(s.store().all().empty());
        // It is not enough that the store ends up empty: a refused calibration must not cause a
        // save at all, which is why the file must not exist either.
        EXPECT_EQ(s.store().saves(), 0u);
    });
    EXPECT_FALSE(std::filesystem::exists(dir.file("calibrations.txt")));

    // Outputs of objects a new installation leaves out go with them.
    client.sendAll({buildSetOutput(0x12384200, 1500), buildVersionRequest()});
    // The output has to be set before the installation is replaced. Otherwise the nullopt expected
    // at the end could merely mean that the message had not been handled yet.
    client.expect(MsgServerVersion);
    Installation without = mixedInstallation();
    without.erase(std::remove_if(without.begin(), without.end(), [](const SimObject& o) { return o.id == 0x12384200; }),
                  without.end());
    server->call([&](SimServer& s) { s.replaceInstallation(without); });
    EXPECT_EQ(server->call([](SimServer& s) { return s.output(0x12384200); }), std::nullopt);
}

// What the tool learns about one object. `range` stays empty for anything but a servo, which keeps
// "no range received" apart from a range of 0..0. The comparison operator lets whole tables be
// compared with EXPECT_EQ.
struct TableEntry {
    bool calibrated = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    bool operator==(const TableEntry& o) const { return calibrated == o.calibrated && range == o.range; }
};

// What the tool does after connecting: ask for the list, then for each
// calibratable object in ascending order send one group and wait for its
// MsgCalState before the next.
std::map<ObjectId, TableEntry> runStateQueryChain(TestClient& client) {
    client.send(buildObjectListRequest());
    // The map is sorted by identifier, so the loop below goes in ascending order whatever the
    // order of the list. Naming `table[id]` is enough to create an entry with default values, and
    // objects that cannot be calibrated get no entry.
    std::map<ObjectId, TableEntry> table;
    for (ObjectId id : parseObjectList(client.expect(MsgObjectList)))
        if (isCalibratable(id)) table[id];
    for (auto& [id, entry] : table) {
        // The state request sits between begin and end, and a servo's range request follows it in
        // the same group. For a servo the group is thus begin, state, range, end, sent in one go.
        std::vector<Bytes> group = {buildCalBegin(id), buildCalStateRequest(id)};
        const bool servo = objectKind(id) == ObjectKind::ServoGauge;
        if (servo) group.push_back(buildServoRangeRequest(id));
        group.push_back(buildCalEnd(id));
        client.sendAll(group);
        // Reads until the state of this object arrives, taking in a range that comes before it.
        // Silence ends the whole chain with the table as far as it got, while an unexpected
        // message is recorded as a failure and reading goes on.
        for (;;) {
            auto m = client.receive();
            if (!m) {
                ADD_FAILURE() << "no MsgCalState for " << std::hex << id;
                return table;
            }
            if (m->type == MsgServoRange) {
                const auto range = parseServoRange(*m);
                EXPECT_EQ(range->objectId, id);
                EXPECT_TRUE(servo) << "servo range for a non-servo " << std::hex << id;
                entry.range = std::make_pair(range->outputMin, range->outputMax);
            } else if (m->type == MsgCalState) {
                const auto state = parseCalState(*m);
                EXPECT_EQ(state->objectId, id);
                entry.calibrated = state->calibrated();
                break;
            } else {
                ADD_FAILURE() << "unexpected " << describeMessage(*m);
            }
        }
        // The loop stops at the state, so a range still on its way has to be fetched here. Left
        // unread, it would turn up in the next object's loop and fail the identifier check there.
        if (servo && !entry.range) {
            // The range may follow the state.
            const auto range = parseServoRange(client.expect(MsgServoRange));
            entry.range = std::make_pair(range->outputMin, range->outputMax);
        }
    }
    return table;
}

TEST_F(ProtocolTest, StateQueryChainOverAMixedInstallation) {
    startServer();
    {
        // The calibrations are made over a connection of their own that is gone before the table
        // is read, so what the second client sees cannot depend on who stored it.
        TestClient calibrator(port());
        calibrator.sendAll({buildCalStore(0x12305400, 1, 2, 3), buildCalStore(0x12384200, 1100, 1900, 0xFFFFFFFFu),
                            buildVersionRequest()});
        calibrator.expect(MsgServerVersion);
    }
    TestClient client(port());
    // Only four of the installation's eight objects can be calibrated and appear here. Calibration
    // and range are independent: 0x12381000 has the range 0..255 without being calibrated, and
    // 0x12305400 is calibrated but, not being a servo, has no range.
    const std::map<ObjectId, TableEntry> want = {
        {0x12305300, {false, std::nullopt}},
        {0x12305400, {true, std::nullopt}},
        {0x12381000, {false, std::make_pair(0u, 255u)}},
        {0x12384200, {true, std::make_pair(1000u, 2000u)}},
    };
    EXPECT_EQ(runStateQueryChain(client), want);
    EXPECT_FALSE(client.receive(200ms)) << "nothing beyond the answers";
}

TEST_F(ProtocolTest, CalibrationSurvivesReconnectAndRestart) {
    startServer();
    // The minimum is -512 in two's complement. The three values differ from each other, so slots
    // swapped on the way to the file or back would be noticed.
    const CalRecord stored{0xFFFFFE00u, 511, 3};
    {
        TestClient client(port());
        client.sendAll({buildCalBegin(0x12305400), buildInputStart(0x12305400),
                        buildCalStore(0x12305400, stored.minimum, stored.maximum, stored.center),
                        buildInputStop(0x12305400), buildCalEnd(0x12305400), buildObjectListRequest()});
        // The list is requested last, so its arrival means the store before it has been dealt with
        // and the connection may be dropped.
        client.expect(MsgObjectList);
    }
    // Opens a fresh connection on each call, so nothing can come from an earlier one. The ASSERT
    // inside leaves only this lambda; the test itself goes on with its next step.
    auto expectStored = [&](const char* when) {
        SCOPED_TRACE(when);
        TestClient client(port());
        client.send(buildCalStateRequest(0x12305400));
        const auto state = parseCalState(client.expect(MsgCalState));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->objectId, 0x12305400u);
        // The extra parentheses are needed: the preprocessor would otherwise take the commas
        // inside the braces as separators of macro arguments.
        EXPECT_EQ((CalRecord{state->first, state->second, state->third}), stored);
        // and only that object is calibrated
        client.send(buildCalStateRequest(0x12305300));
        EXPECT_FALSE(parseCalState(client.expect(MsgCalState))->calibrated());
    };
    expectStored("after a reconnect");
    // After this the record can no longer come from the running server's memory, it has to be read
    // back from the store. The empty error list at the end shows that loading it raised no
    // complaint.
    stopServer();
    startServer();
    expectStored("after a restart");
    EXPECT_TRUE(errorLines().empty());
}

// Shows that a save puts a new file under the old name instead of writing into the existing one,
// so that a reader sees either the old content or the new, never a mixture.
TEST_F(ProtocolTest, StoreFileIsReplacedByRename) {
    startServer();
    TestClient client(port());
    client.sendAll({buildCalStore(0x12305300, 1, 2, 3), buildVersionRequest()});
    client.expect(MsgServerVersion);
    const std::string path = dir.file("calibrations.txt");
    const std::string first = readFile(path);
    ASSERT_NE(first.find("0x12305300 0x00000001 0x00000002 0x00000003"), std::string::npos) << first;

    // Opened before the second save but read only after it. The open stream stays with the file it
    // was opened on, so it still yields the first content if the name was moved to a new file;
    // writing in place would show the new content here.
    std::ifstream old(path);
    client.sendAll({buildCalStore(0x12384200, 1000, 2000, 0xFFFFFFFFu), buildVersionRequest()});
    client.expect(MsgServerVersion);
    std::ostringstream seenThroughOld;
    seenThroughOld << old.rdbuf();
    EXPECT_EQ(seenThroughOld.str(), first);
    const std::string second = readFile(path);
    EXPECT_NE(second.find("0x12305300"), std::string::npos);
    // The limits are written as eight hex digits: 1000 is 0x000003E8 and 2000 is 0x000007D0. The
    // missing center is kept as 0xFFFFFFFF, and the record saved earlier must still be there.
    EXPECT_NE(second.find("0x12384200 0x000003E8 0x000007D0 0xFFFFFFFF"), std::string::npos) << second;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
    // A directory iterator gives no particular order, so the names are sorted before the
    // comparison. The lock file is expected to remain beside the store.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"calibrations.txt", "calibrations.txt.lock"}))
        << "a temporary file was left behind";
}

// A store is answered for only once it is on disk. When the save fails the
// clients whose stores were in it are disconnected, everyone else goes on
// reading what the file holds, and a later store saves again.
TEST_F(ProtocolTest, FailedSaveDisconnectsItsClientsAndKeepsWhatIsOnDisk) {
    // The store gets a directory of its own so that it can be moved away and back while the server
    // runs, without touching the rest of the test's directory.
    std::filesystem::create_directory(dir.file("sub"));
    SimOptions o = options();
    o.storePath = dir.file("sub/calibrations.txt");
    startServer(o);
    TestClient first(port()), reader(port());
    first.sendAll({buildCalStore(0x12305300, 1, 2, 3), buildVersionRequest()});
    first.expect(MsgServerVersion);

    // Without its directory the store cannot be written.
    std::filesystem::rename(dir.file("sub"), dir.file("away"));
    // Both clients store something while the directory is away, each followed by a request that
    // would normally be answered. They store for different objects, so one is an overwrite of a
    // saved record and the other a new one.
    TestClient a(port()), b(port());
    a.sendAll({buildCalStore(0x12305300, 5, 6, 7), buildCalStateRequest(0x12305300)});
    b.sendAll({buildCalStore(0x12384200, 1100, 1900, 0xFFFFFFFFu), buildVersionRequest()});
    for (TestClient* c : {&a, &b}) {
        const auto m = c->receive(5000ms);
        // The text after << is evaluated only if the check fails, that is when `m` holds a
        // message, so `*m` is not touched in the expected case.
        EXPECT_FALSE(m) << "answered after a store that is not on disk: " << describeMessage(*m);
        EXPECT_TRUE(c->closedByServer(0ms));
    }
    // This client was connected before the failure and stored nothing, so it must still be served.
    // It has to see the maximum 2 from the saved {1, 2, 3} and not the 6 that was refused, and no
    // calibration for the other object.
    reader.sendAll({buildCalStateRequest(0x12305300), buildCalStateRequest(0x12384200)});
    EXPECT_EQ(parseCalState(reader.expect(MsgCalState))->second, 2u) << "the value on disk";
    EXPECT_FALSE(parseCalState(reader.expect(MsgCalState))->calibrated());
    const auto errors = errorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("calibration store not saved: cannot create " + o.storePath), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("disconnected"), std::string::npos) << errors[0];

    std::filesystem::rename(dir.file("away"), dir.file("sub"));
    first.sendAll({buildCalStore(0x12381000, 10, 20, 0xFFFFFFFFu), buildVersionRequest()});
    first.expect(MsgServerVersion);
    // Reads the file through a second store object to see what is really on disk. The later save
    // must hold the first record and the new one, and the records whose save failed must not slip
    // in with them.
    CalibrationStore saved(o.storePath);
    EXPECT_FALSE(saved.load().failure);
    EXPECT_EQ(saved.all(), (Calibrations{{0x12305300, {1, 2, 3}}, {0x12381000, {10, 20, 0xFFFFFFFFu}}}));
}

// --- notices -------------------------------------------------------------------

TEST_F(ProtocolTest, NoticesGoToRegisteredClientsOnly) {
    startServer();
    TestClient registered(port()), unregistered(port());
    registered.sendAll({buildRegisterConnectDisconnect(), buildVersionRequest()});
    // The notice is sent only to clients registered at the time, so the test must not unplug
    // anything before this answer.
    registered.expect(MsgServerVersion);  // the registration has been seen

    // Asks for a fresh list each time. Besides giving the objects, the round trip shows what the
    // server had sent to this client before its answer.
    auto listed = [](TestClient& c) {
        c.send(buildObjectListRequest());
        return parseObjectList(c.expect(MsgObjectList));
    };
    auto contains = [](const std::vector<ObjectId>& ids, ObjectId id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };

    EXPECT_TRUE(server->call([](SimServer& s) { return s.unplug(0x12305300); }));
    // The notice is just a header of length 4 and does not name the object, so a client has to ask
    // for the list again to find out what changed.
    EXPECT_EQ(registered.receiveBytes(), hexBytes({0x01, 0x82, 0x00, 0x04}));
    EXPECT_FALSE(contains(listed(registered), 0x12305300));

    // The result tells whether anything changed. Unplugging twice and plugging an unknown object
    // both give false, and neither may send a notice, or the next message read would be the wrong
    // one.
    EXPECT_FALSE(server->call([](SimServer& s) { return s.unplug(0x12305300); })) << "already unplugged";
    EXPECT_FALSE(server->call([](SimServer& s) { return s.plug(0x0BADBAD0); })) << "not in the installation";

    EXPECT_TRUE(server->call([](SimServer& s) { return s.plug(0x12305300); }));
    EXPECT_EQ(registered.receiveBytes(), hexBytes({0x01, 0x81, 0x00, 0x04}));
    EXPECT_TRUE(contains(listed(registered), 0x12305300));

    // A new installation with one object gone.
    Installation smaller = mixedInstallation();
    // The first entry is 0x12305300, the object the checks below look for. Leaving it out of a new
    // installation must be announced just like unplugging it.
    smaller.erase(smaller.begin());
    server->call([&](SimServer& s) { s.replaceInstallation(smaller); });
    EXPECT_EQ(registered.expect(MsgDisconnectNotice).type, MsgDisconnectNotice);
    EXPECT_FALSE(contains(listed(registered), 0x12305300));
    // The same again changes nothing: no notice.
    server->call([&](SimServer& s) { s.replaceInstallation(smaller); });

    EXPECT_FALSE(contains(listed(registered), 0x12305300)) << "no notice came before the list";
    EXPECT_FALSE(contains(listed(unregistered), 0x12305300)) << "no notice came before the list";
    EXPECT_FALSE(unregistered.receive(200ms));
}

TEST_F(ProtocolTest, ObjectMarkedUnpluggedIsListedOnceItIsPlugged) {
    SimOptions o = options();
    // The added object is known to the installation but starts out unplugged, so the list must
    // show 8 objects before it is plugged and 9 afterwards.
    o.installation.push_back(*parseInstallationLine("0x12505300 input=0..9 unplugged").object);
    startServer(o);
    TestClient client(port());
    client.send(buildObjectListRequest());
    EXPECT_EQ(parseObjectList(client.expect(MsgObjectList)).size(), 8u);
    // Sent once, while the object is still unplugged as far as the client knows. The start is not
    // repeated after the plug, yet values have to arrive.
    client.send(buildInputStart(0x12505300));
    EXPECT_TRUE(server->call([](SimServer& s) { return s.plug(0x12505300); }));
    client.send(buildObjectListRequest());
    const auto ids = parseObjectList(client.expect(MsgObjectList));
    ASSERT_EQ(ids.size(), 9u);
    // The list is in ascending order and 0x12505300 is the highest identifier, so the newly
    // plugged object belongs at the end although it was absent before.
    EXPECT_EQ(ids.back(), 0x12505300u);
    const auto value = parseInputValue(client.expect(MsgInputValue));
    EXPECT_EQ(value->objectId, 0x12505300u);
    EXPECT_LE(value->value, 9);
}

TEST_F(ProtocolTest, ConsoleCommandsPlugAndUnplug) {
    startServer();
    TestClient client(port());
    client.sendAll({buildRegisterConnectDisconnect(), buildVersionRequest()});
    client.expect(MsgServerVersion);
    // Runs one console line inside the server's call and hands back the reply text, so that a
    // command and the messages it causes can be checked together.
    auto run = [&](const std::string& line) { return server->call([&](SimServer& s) { return runCommand(s, line); }); };

    EXPECT_NE(run("unplug 0x12384200").find("unplugged"), std::string::npos);
    client.expect(MsgDisconnectNotice);
    EXPECT_NE(run("list").find("0x12384200  unplugged"), std::string::npos);
    EXPECT_NE(run("plug 0x12384200").find("plugged"), std::string::npos);
    client.expect(MsgConnectNotice);
    for (const char* bad : {"plug 0x99999999", "plug banana", "unplug 0x12384200 extra", "jump"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(run(bad).empty());
    }
    EXPECT_EQ(run("plug"), "usage: plug ID (as 0x12305300)");
    // A trailing space is not an argument: the reply is the same usage line as for a command with
    // nothing after it.
    EXPECT_EQ(run("unplug "), "usage: unplug ID (as 0x12305300)");
    // The reply may quote the input but has to cut it: 100000 characters go in and fewer than 200
    // may come out. The text after << appears only on failure.
    EXPECT_LT(run("plug 0x" + std::string(100000, '7')).size(), 200u) << "quoted whole";
    EXPECT_LT(run(std::string(100000, 'q')).size(), 200u) << "quoted whole";
    // The client is registered, so a bad command that plugged or unplugged something after all
    // would show up here as a notice.
    EXPECT_FALSE(client.receive(200ms)) << "bad commands change nothing";
}

TEST_F(ProtocolTest, ConsoleHoldsAnInputAtAValueAndLetsItSweepAgain) {
    startServer();
    TestClient client(port());
    client.send(buildInputStart(0x12305300));
    auto run = [&](const std::string& line) { return server->call([&](SimServer& s) { return runCommand(s, line); }); };
    // The next value that is not `unlike`, within a few seconds of values.
    auto next = [&](std::optional<std::int32_t> unlike) -> std::optional<std::int32_t> {
        for (int i = 0; i < 200; ++i) {
            const auto m = client.receive(500ms);
            if (!m) return std::nullopt;
            const auto v = parseInputValue(*m);
            // Comparing a number with an empty optional always finds them different, so
            // `next(std::nullopt)` accepts the first value of this input. Messages of other kinds
            // and values of other objects are passed over.
            if (v && v->objectId == 0x12305300 && v->value != unlike) return v->value;
        }
        return std::nullopt;
    };
    // Makes sure that the input is already sending values before it is held.
    ASSERT_TRUE(next(std::nullopt));

    EXPECT_EQ(run("hold 0x12305300 1023"), "0x12305300 held at 1023 (sweep 0x12305300 lets it go)");
    std::optional<std::int32_t> value;
    // Values sent before the hold may still be waiting to be read, so up to 100 are taken until
    // the held one appears.
    for (int i = 0; i < 100 && value != 1023; ++i) value = next(std::nullopt);
    ASSERT_EQ(value, 1023);
    // Held: nothing else comes (a value that does not change is not sent again).
    for (int i = 0; i < 10; ++i) {
        const auto m = client.receive(50ms);
        if (m) {
            EXPECT_EQ(parseInputValue(*m)->value, 1023);
        }
    }
    EXPECT_NE(run("list").find("0x12305300  plugged    analog input (2-point), input 0..1023, held at 1023"),
              std::string::npos)
        << run("list");

    EXPECT_EQ(run("sweep 0x12305300"), "0x12305300 sweeps again");
    // Passes over any 1023 still coming from the hold and waits for a different value, which only
    // a moving input can give.
    EXPECT_TRUE(next(1023)) << "it moves again";

    // Each reply is compared only as a prefix. That is why the entry with the twenty-digit number
    // stops after "not ": how the number is quoted is left open, but it must be refused as out of
    // range and not wrap into a valid value.
    const std::pair<const char*, const char*> refused[] = {
        {"hold 0x12305300 1024", "the value of 0x12305300 is a number in 0..1023, not 1024"},
        {"hold 0x12305400 -101", "the value of 0x12305400 is a number in -100..100, not -101"},
        {"hold 0x12305300 5x", "the value of 0x12305300 is a number in 0..1023, not 5x"},
        {"hold 0x12305300 99999999999999999999", "the value of 0x12305300 is a number in 0..1023, not "},
        {"hold 0x12384200 1500", "0x12384200 is not an analog input"},
        {"hold 0x12905300 1", "0x12905300 is not in the installation"},
        {"hold banana 1", "not an object identifier: banana"},
        {"hold 0x12305300", "usage: hold ID VALUE (as hold 0x12305300 1023)"},
        {"sweep 0x12305300 1", "usage: sweep ID (as sweep 0x12305300)"},
        {"sweep 0x12305300", "0x12305300 is not held"},
    };
    for (const auto& [command, reply] : refused) {
        SCOPED_TRACE(command);
        // With position 0, `rfind` can match only at the very start, so this checks that the reply
        // begins with the expected text.
        EXPECT_EQ(run(command).rfind(reply, 0), 0u) << run(command);
    }
    // The limits themselves are allowed: -100 is accepted here where -101 was refused above, just
    // as 1023 was accepted and 1024 refused.
    EXPECT_EQ(run("hold 0x12305400 -100"), "0x12305400 held at -100 (sweep 0x12305400 lets it go)");
}

// --- several clients -------------------------------------------------------------

TEST_F(ProtocolTest, SeveralClientsAtOnce) {
    constexpr int kClients = 6;
    constexpr int kRounds = 40;
    SimOptions o = options();
    // Gives each client a block of 0x100 identifiers. Rounds reach only 39, so blocks never
    // overlap: client 5 in round 39 uses 0x70000527. The objects must be in the installation,
    // since calibrations of unknown ones are not kept.
    for (int c = 0; c < kClients; ++c)
        for (int r = 0; r < kRounds; ++r) o.installation.push_back({0x70000000u + static_cast<ObjectId>(c * 0x100 + r)});
    startServer(o);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int c = 0; c < kClients; ++c) {
        // `c` is copied because the loop goes on changing it while the threads run. The rest is
        // shared by reference, which is fine since the threads are joined before those variables
        // go away.
        threads.emplace_back([&, c] {
            TestClient client(port());
            // each client stores and reads back calibrations of its own objects
            for (int r = 0; r < kRounds; ++r) {
                const ObjectId id = 0x70000000u + static_cast<ObjectId>(c * 0x100 + r);
                // Client and round number serve as minimum and maximum, so an answer meant for
                // another thread or round is recognised by its values as well as its identifier.
                client.sendAll({buildCalBegin(id), buildCalStore(id, c, r, 7), buildCalEnd(id), buildCalStateRequest(id)});
                const auto state = parseCalState(client.expect(MsgCalState));
                if (!state || state->objectId != id || state->first != static_cast<std::uint32_t>(c) ||
                    state->second != static_cast<std::uint32_t>(r))
                    ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // All 6 * 40 = 240 records must be there in the end, so no store may be lost when several
    // clients save at the same time.
    EXPECT_EQ(server->call([](SimServer& s) { return s.store().all().size(); }),
              static_cast<std::size_t>(kClients * kRounds));
}

TEST_F(ProtocolTest, EveryRegisteredClientGetsItsNotice) {
    startServer();
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<TestClient>(port()));
        clients.back()->sendAll({buildRegisterConnectDisconnect(), buildVersionRequest()});
        // Waits for each client's answer in turn, so all five are registered before the single
        // unplug below.
        clients.back()->expect(MsgServerVersion);
    }
    server->call([](SimServer& s) { return s.unplug(0x12389000); });
    for (auto& c : clients) EXPECT_EQ(c->expect(MsgDisconnectNotice).type, MsgDisconnectNotice);
}

// --verbose tells calibration runs, not the list's reads of each object's
// state, which come in the same begin and end.
TEST_F(ProtocolTest, VerboseLogsCalibrationRunsAndNotTableReads) {
    // The callback holds its own shared pointers to the lines and the mutex, so both stay alive
    // for as long as the server keeps the callback, even past the end of this test body.
    auto lines = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    SimOptions o = options();
    o.verbose = true;
    o.info = [lines, mutex](const std::string& line) {
        std::lock_guard<std::mutex> lock(*mutex);
        // Leaves out the lines about clients and cuts each remaining line at its first " (", so
        // the comparison covers only the fixed part. A line without that bracket is kept whole,
        // because `find` then gives npos.
        if (line.rfind("client ", 0) != 0) lines->push_back(line.substr(0, line.find(" (")));
    };
    startServer(o);
    TestClient client(port());
    const auto read = [](ObjectId id) {
        return std::vector<Bytes>{buildCalBegin(id), buildCalStateRequest(id), buildCalEnd(id)};
    };
    // Three plain table reads, one object twice, none of which may leave a line in the log.
    for (ObjectId id : {0x12305300u, 0x12384200u, 0x12305300u}) {
        client.sendAll(read(id));
        client.expect(MsgCalState);
    }
    // The first run also starts with a state request, but the input start and store make it a
    // calibration, so its begin must be logged. Setting an output does the same for 0x12384200.
    // The empty begin and end of 0x12381000 must stay silent.
    client.sendAll({buildCalBegin(0x12305300), buildCalStateRequest(0x12305300), buildInputStart(0x12305300),
                    buildInputStop(0x12305300), buildCalStore(0x12305300, 0xFFFFFE0Cu, 480, kNoCenter),
                    buildCalEnd(0x12305300), buildCalBegin(0x12384200), buildSetOutput(0x12384200, 1500),
                    buildCalEnd(0x12384200), buildCalBegin(0x12381000), buildCalEnd(0x12381000), buildVersionRequest()});
    client.expect(MsgCalState);
    client.expect(MsgServerVersion);
    // The server is stopped before the lines are compared, so that the log is complete by then.
    stopServer();
    std::lock_guard<std::mutex> lock(*mutex);
    // The limits are logged as signed numbers, 0xFFFFFE0C as -500, and a missing center as "none".
    // Starting and stopping the input adds no lines of its own.
    EXPECT_EQ(*lines, (std::vector<std::string>{"begin 0x12305300", "store 0x12305300 min=-500 max=480 center=none",
                                                "end 0x12305300", "begin 0x12384200",
                                                "output 0x12384200 position 1500", "end 0x12384200"}));
}

}  // namespace
}  // namespace vurn::sim::test
