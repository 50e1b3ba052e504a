// Everything the server sends, handled by the real main window: the object
// table, the state-query chain, notices, versions, names and bad input.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/statusbr.h>

#include "calibration/VURN_CalEvents.h"
#include "names/ObjectNames.h"
#include "tests/support/MainWindow.h"

using testsupport::LoopbackPeer;
using guitest::MainWindow;
using guitest::WaitFor;

namespace {

constexpr std::uint32_t kAxis2 = 0x12305300;    // analog input, two-point
constexpr std::uint32_t kAxis3 = 0x12305400;    // analog input, three-point
constexpr std::uint32_t kOther1 = 0x12305500;   // not used
constexpr std::uint32_t kServo84 = 0x12384200;  // servo gauge
constexpr std::uint32_t kOther2 = 0x12384300;   // not used
constexpr std::uint32_t kServo81 = 0x12381000;  // servo gauge
constexpr std::uint32_t kPower = 0x12389000;    // power object

const std::vector<std::uint32_t> kMixedList = {kAxis2, kAxis3, kOther1, kServo84,
                                               kOther2, kServo81, kPower};
const vurn::Bytes kNotCalibrated = vurn::buildCalState(0, 0, 0xFFFFFFFF, 0xFFFFFFFF);

vurn::Bytes StateAnswer(std::uint32_t id, bool calibrated) {
    return calibrated ? vurn::buildCalState(id, 10, 900, 0xFFFFFFFF)
                      : vurn::buildCalState(id, 0, 0xFFFFFFFF, 0xFFFFFFFF);
}

// The query group the tool sends for one table entry.
std::vector<vurn::Bytes> Group(std::uint32_t id, bool servo) {
    std::vector<vurn::Bytes> group = {vurn::buildCalBegin(id), vurn::buildCalStateRequest(id)};
    if (servo) group.push_back(vurn::buildServoRangeRequest(id));
    group.push_back(vurn::buildCalEnd(id));
    return group;
}

vurn::Bytes Concat(const std::vector<vurn::Bytes>& parts) {
    vurn::Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A connected window whose opening messages have arrived and been forgotten.
struct Connected {
    Connected() : window(peer.port()) {
        EXPECT_TRUE(WaitFor([&] { return peer.received().size() >= 20; }));
        peer.clearReceived();
    }
    // Waits until exactly `bytes` has arrived since the last clear, then
    // makes sure nothing else follows at once.
    ::testing::AssertionResult receives(const vurn::Bytes& bytes) {
        return guitest::ReceivesExactly(peer, bytes);
    }
    LoopbackPeer peer;
    MainWindow window;
};

}  // namespace

TEST(Dispatch, MixedListFillsTableAndRunsTheChainOneEntryPerAnswer) {
    Connected c;
    c.peer.send(vurn::buildObjectList(kMixedList));
    // Ascending order: 0x12305300, 0x12305400, 0x12381000, 0x12384200.
    ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
    const auto& table = c.window.access.calObjects();
    ASSERT_EQ(table.size(), 4u);
    for (const auto& [id, entry] : table) EXPECT_FALSE(entry.calibrated) << std::hex << id;
    EXPECT_EQ(c.window.access.powerObjects(), (std::list<unsigned long>{kPower}));

    c.peer.send(StateAnswer(kAxis2, true));
    ASSERT_TRUE(c.receives(Concat(Group(kAxis3, false))));
    c.peer.send(StateAnswer(kAxis3, false));
    ASSERT_TRUE(c.receives(Concat(Group(kServo81, true))));
    c.peer.send(StateAnswer(kServo81, true));
    ASSERT_TRUE(c.receives(Concat(Group(kServo84, true))));
    EXPECT_EQ(c.window.access.listCtrl()->GetItemCount(), 0) << "rows appear only at the end";
    c.peer.send(StateAnswer(kServo84, false));
    ASSERT_TRUE(WaitFor([&] { return c.window.access.listCtrl()->GetItemCount() == 4; }));
    EXPECT_TRUE(c.receives({}));
    EXPECT_TRUE(table.at(kAxis2).calibrated);
    EXPECT_FALSE(table.at(kAxis3).calibrated);
    EXPECT_TRUE(table.at(kServo81).calibrated);
    EXPECT_FALSE(table.at(kServo84).calibrated);
}

TEST(Dispatch, SameListTwiceKeepsFourEntriesTwoPowerCopiesAndRestartsTheChain) {
    Connected c;
    c.peer.send(vurn::buildObjectList(kMixedList));
    ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
    c.peer.send(vurn::buildObjectList(kMixedList));
    ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
    EXPECT_EQ(c.window.access.calObjects().size(), 4u);
    EXPECT_EQ(c.window.access.powerObjects(), (std::list<unsigned long>{kPower, kPower}));
}

TEST(Dispatch, ListWithoutCalibratableObjectsSendsNoQuery) {
    for (const auto& list : {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{kOther1, kPower}}) {
        Connected c;
        c.peer.send(vurn::buildObjectList(list));
        EXPECT_TRUE(WaitFor([&] { return c.window.access.powerObjects().size() == (list.empty() ? 0u : 1u); }));
        EXPECT_TRUE(c.receives({}));
        EXPECT_TRUE(c.window.access.calObjects().empty());
        EXPECT_EQ(c.window.access.listCtrl()->GetItemCount(), 0);
    }
}

TEST(Dispatch, NoticeMidChainRereadsAndALateAnswerMovesNoCursor) {
    for (const std::uint16_t notice : {vurn::MsgConnectNotice, vurn::MsgDisconnectNotice}) {
        Connected c;
        c.peer.send(vurn::buildObjectList({kAxis2, kServo84}));
        ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
        c.peer.send(vurn::buildConnectDisconnectNotice(notice));
        ASSERT_TRUE(c.receives(vurn::buildObjectListRequest()));
        EXPECT_TRUE(c.window.access.calObjects().empty());
        EXPECT_TRUE(c.window.access.powerObjects().empty());

        // The answer to the old chain's question finds an empty table: it
        // adds nothing, sends nothing and shows no rows.
        c.peer.send(StateAnswer(kAxis2, true));
        EXPECT_TRUE(c.receives({}));
        EXPECT_TRUE(c.window.access.calObjects().empty());
        EXPECT_EQ(c.window.access.listCtrl()->GetItemCount(), 0);

        // The new list starts over at the first entry.
        c.peer.send(vurn::buildObjectList({kAxis2, kServo84}));
        ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
        c.peer.send(StateAnswer(kAxis2, false));
        ASSERT_TRUE(c.receives(Concat(Group(kServo84, true))));
        c.peer.send(StateAnswer(kServo84, false));
        ASSERT_TRUE(WaitFor([&] { return c.window.access.listCtrl()->GetItemCount() == 2; }));
        // Answers after the end of the chain record only.
        c.peer.send(StateAnswer(kServo84, true));
        EXPECT_TRUE(WaitFor([&] { return c.window.access.calObjects().at(kServo84).calibrated; }));
        EXPECT_TRUE(c.receives({}));
        EXPECT_EQ(c.window.access.listCtrl()->GetItemCount(), 2);
    }
}

TEST(Dispatch, ServoRangeBeforeOrAfterTheStateIsRecordedAndMovesNothing) {
    for (const bool rangeFirst : {true, false}) {
        Connected c;
        c.peer.send(vurn::buildObjectList({kServo84, kServo81}));
        ASSERT_TRUE(c.receives(Concat(Group(kServo81, true))));
        const vurn::Bytes range = vurn::buildServoRange(kServo81, 1000, 2000);
        if (rangeFirst) {
            c.peer.send(range);
            EXPECT_TRUE(c.receives({})) << "a range does not move the chain";
        }
        c.peer.send(StateAnswer(kServo81, false));
        ASSERT_TRUE(c.receives(Concat(Group(kServo84, true))));
        if (!rangeFirst) c.peer.send(range);
        c.peer.send(vurn::buildServoRange(kServo84, 0xFFFFFFF0, 7));
        ASSERT_TRUE(WaitFor([&] { return c.window.access.calObjects().at(kServo84).outputMin != 0; }));
        const auto& table = c.window.access.calObjects();
        EXPECT_EQ(table.at(kServo81).outputMin, 1000u);
        EXPECT_EQ(table.at(kServo81).outputMax, 2000u);
        EXPECT_EQ(table.at(kServo84).outputMin, 0xFFFFFFF0u);
        EXPECT_EQ(table.at(kServo84).outputMax, 7u);
        // A new list keeps the ranges it already had.
        c.peer.send(vurn::buildObjectList({kServo84, kServo81}));
        ASSERT_TRUE(c.receives(Concat(Group(kServo81, true))));
        EXPECT_EQ(c.window.access.calObjects().at(kServo81).outputMax, 2000u);
    }
}

TEST(Dispatch, StateForUnknownIdentifierAddsAnEntryAndIdentifierZeroRestarts) {
    Connected c;
    c.peer.send(vurn::buildObjectList({kAxis2, kAxis3}));
    ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
    // Id 0 records nothing and asks about the first entry again.
    c.peer.send(vurn::buildCalState(0, 1, 2, 3));
    ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
    EXPECT_EQ(c.window.access.calObjects().count(0), 0u);
    // An identifier outside the table is added, and the chain moves on.
    const std::uint32_t stranger = 0x55501000;
    c.peer.send(StateAnswer(stranger, true));
    ASSERT_TRUE(c.receives(Concat(Group(kAxis3, false))));
    ASSERT_EQ(c.window.access.calObjects().size(), 3u);
    EXPECT_TRUE(c.window.access.calObjects().at(stranger).calibrated);
    c.peer.send(StateAnswer(kAxis3, false));
    ASSERT_TRUE(c.receives(Concat(Group(stranger, false))));
    c.peer.send(StateAnswer(stranger, true));
    ASSERT_TRUE(WaitFor([&] { return c.window.access.listCtrl()->GetItemCount() == 3; }));
}

TEST(Dispatch, InputValueOutsideARunIsDropped) {
    Connected c;
    testsupport::ScriptedServer server({kAxis2});
    c.peer.setResponder(server.responder());
    c.peer.send(vurn::buildObjectList({kAxis2}));
    ASSERT_TRUE(WaitFor([&] { return c.window.access.listCtrl()->GetItemCount() == 1; }));
    c.window.access.listCtrl()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_EQ(c.window.access.selectedIndex(), 0);

    int forwarded = 0;
    c.window.dialog->Bind(wxEventTypeTag<wxCommandEvent>(wxEVT_SOCKET_INPUT_EVENT),
                          [&](wxCommandEvent&) { ++forwarded; });
    c.peer.send(vurn::buildInputValue(kAxis2, 5));
    c.peer.send(vurn::buildServerVersion(1, 0, 0));  // a marker: everything before it was handled
    ASSERT_TRUE(WaitFor([&] { return c.window.access.statusText(1) == "VURN V1.00.0000"; }));
    guitest::Pump(20);
    EXPECT_EQ(forwarded, 0);
}

TEST(Dispatch, UnknownTypesAndOddLengthsKeepTheStreamInStep) {
    Connected c;
    vurn::Bytes stream;
    const auto add = [&stream](const vurn::Bytes& m) { stream.insert(stream.end(), m.begin(), m.end()); };
    add(vurn::buildMessage(0x0401, vurn::Bytes(8, 0xEE)));           // unknown, length 12
    add(vurn::buildMessage(vurn::MsgValueNotice, vurn::Bytes(8, 0x81)));
    add(vurn::buildMessage(vurn::MsgServerVersion, {1, 2, 0, 42, 9, 9}));  // longer: extra ignored
    add(vurn::buildMessage(vurn::MsgCalState, {0x12, 0x30}));              // shorter: skipped
    add(vurn::buildMessage(vurn::MsgObjectList, {0x12, 0x30, 0x53, 0x00, 0xAB, 0xCD}));  // 1 id + 2 bytes
    // Cut into single bytes, as a slow network might deliver them.
    for (const std::uint8_t byte : stream) c.peer.send({byte});
    ASSERT_TRUE(c.receives(Concat(Group(kAxis2, false))));
    EXPECT_EQ(c.window.access.statusText(1), "VURN V1.02.0042");
    EXPECT_EQ(c.window.access.calObjects().size(), 1u);
    EXPECT_EQ(c.window.access.statusText(0), "Connected to: 127.0.0.1");
}

TEST(Dispatch, ServerVersionTwiceReplacesTheText) {
    Connected c;
    c.peer.send(vurn::buildServerVersion(2, 5, 17));
    ASSERT_TRUE(WaitFor([&] { return c.window.access.statusText(1) == "VURN V2.05.0017"; }));
    c.peer.send(vurn::buildServerVersion(255, 0, 65535));
    ASSERT_TRUE(WaitFor([&] { return c.window.access.statusText(1) == "VURN V255.00.65535"; }));
}

TEST(Dispatch, NamesStemReadsOnlyAPlainFileInTheWorkingDirectory) {
    // A folder of its own with a names file inside and one beside it.
    const wxString top = wxFileName::CreateTempFileName("vurn-names");
    wxRemoveFile(top);
    const wxString inner = top + "/work";
    ASSERT_TRUE(wxFileName::Mkdir(inner, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    std::ofstream(std::string((inner + "/panel_ObjectNames.txt").utf8_str())) << "0x12305300 Throttle\n";
    std::ofstream(std::string((top + "/escape_ObjectNames.txt").utf8_str())) << "0x12305300 Outside\n";
    const wxString before = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(inner));

    Connected c;
    struct Case {
        std::string stem;
        std::string expected;
    };
    for (const Case& k : {Case{"panel", "Throttle"}, Case{"../escape", "0x12305300"},
                          Case{"..", "0x12305300"}, Case{std::string("panel\0junk", 10), "Throttle"}}) {
        c.peer.send(vurn::buildMessage(vurn::MsgNamesStem, vurn::Bytes(k.stem.begin(), k.stem.end())));
        ASSERT_TRUE(WaitFor([&] {
            return c.window.access.objectNames() &&
                   c.window.access.namesStem() == wxString(k.stem.c_str());
        })) << k.stem;
        EXPECT_EQ(c.window.access.objectNames()->getObjectName(0x12305300), k.expected) << k.stem;
        // Wait until this stem's table is the one in place before the next.
        c.peer.send(vurn::buildMessage(vurn::MsgNamesStem, {'#'}));
        ASSERT_TRUE(WaitFor([&] { return c.window.access.namesStem() == "#"; }));
    }
    wxSetWorkingDirectory(before);
    wxFileName::Rmdir(top, wxPATH_RMDIR_RECURSIVE);
}

TEST(Dispatch, ArbitraryServerInputNeverBreaksTheWindow) {
    // Messages of every known type (and some unknown ones) with random
    // payloads and lengths, from a fixed seed, in random cuts.
    Connected c;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const std::uint16_t types[] = {0x0081, 0x0082, 0x0181, 0x0182, 0x0281, 0x0381, 0x0382,
                                   0x0581, 0x0582, 0x0401, 0xFFFF, 0x0000};
    vurn::Bytes stream;
    for (int i = 0; i < 3000; ++i) {
        vurn::Bytes payload(next() % 40);
        for (auto& b : payload) b = static_cast<std::uint8_t>(next());
        // Identifiers from a small set, so that lists, states and ranges meet.
        if (payload.size() >= 4 && next() % 2) {
            const std::uint32_t ids[] = {0x12305300, 0x12305400, 0x12384200, 0x12381000, 0x12389000, 0};
            const std::uint32_t id = ids[next() % 6];
            for (int k = 0; k < 4; ++k) payload[k] = static_cast<std::uint8_t>(id >> (24 - 8 * k));
        }
        const vurn::Bytes m = vurn::buildMessage(types[next() % 12], payload);
        stream.insert(stream.end(), m.begin(), m.end());
    }
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t size = std::min<std::size_t>(1 + next() % 700, stream.size() - at);
        c.peer.send(vurn::Bytes(stream.begin() + at, stream.begin() + at + size));
        at += size;
    }
    c.peer.send(vurn::buildServerVersion(7, 7, 7));
    ASSERT_TRUE(WaitFor([&] { return c.window.access.statusText(1) == "VURN V7.07.0007"; }, 10000));
    EXPECT_EQ(c.window.access.statusText(0), "Connected to: 127.0.0.1");
    // The rows, when shown, match the table one to one.
    const int rows = c.window.access.listCtrl()->GetItemCount();
    EXPECT_TRUE(rows == 0 || rows == static_cast<int>(c.window.access.calObjects().size()));
}

// Every names stem reads the file afresh, also when nothing in the file's
// size, modification time or identity shows the change: an edit in place
// that keeps the time, and a file made readable.
struct RereadCase {
    const char* name;
    std::function<void(const std::string& file)> change;
    const char* before;  // the name the first stem finds
    const char* after;   // and the next
};

// Reads the file system as an ordinary user, on this thread only (the file
// system identity is per thread), so that permission bits count for root.
struct AsOrdinaryUser {
    AsOrdinaryUser() : saved(::setfsuid(static_cast<uid_t>(-1))) {
        if (::geteuid() == 0) ::setfsuid(65534);
    }
    ~AsOrdinaryUser() { ::setfsuid(saved); }
    int saved;
};

TEST(Dispatch, EveryNamesStemReadsTheFileAfresh) {
    const auto write = [](const std::string& file, const char* name) {
        std::ofstream(file, std::ios::binary) << "0x12305300 " << name << "\n";
    };
    const RereadCase cases[] = {
        {"EditedInPlaceKeepingItsTime",
         [&](const std::string& file) {
             const auto modified = std::filesystem::last_write_time(file);
             write(file, "Elevator");
             std::filesystem::last_write_time(file, modified);
         },
         "Throttle", "Elevator"},
        {"MadeReadable",
         [](const std::string& file) { ::chmod(file.c_str(), 0644); },
         "0x12305300", "Throttle"},
    };
    for (const RereadCase& k : cases) {
        SCOPED_TRACE(k.name);
        const wxString dir = wxFileName::CreateTempFileName("vurn-reread");
        wxRemoveFile(dir);
        ASSERT_TRUE(wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL));
        const std::string file = std::string(dir.fn_str()) + "/panel_ObjectNames.txt";
        write(file, "Throttle");
        if (std::string(k.before) != "Throttle") ::chmod(file.c_str(), 0);
        const wxString before = wxGetCwd();
        ASSERT_TRUE(wxSetWorkingDirectory(dir));

        Connected c;
        const auto nameOnStem = [&](int version) -> std::string {
            AsOrdinaryUser user;
            // The version after the stem tells when the stem has been handled.
            vurn::Bytes both = vurn::buildNamesStem("panel");
            const vurn::Bytes marker = vurn::buildServerVersion(1, 0, static_cast<std::uint16_t>(version));
            both.insert(both.end(), marker.begin(), marker.end());
            c.peer.send(both);
            if (!WaitFor([&] {
                    return c.window.access.statusText(1) == wxString::Format("VURN V1.00.%04d", version) &&
                           c.window.access.objectNames();
                }))
                return "(stem not handled)";
            return c.window.access.objectNames()->getObjectName(0x12305300);
        };
        EXPECT_EQ(nameOnStem(1), k.before);
        k.change(file);
        EXPECT_EQ(nameOnStem(2), k.after);

        wxSetWorkingDirectory(before);
        wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
    }
}
