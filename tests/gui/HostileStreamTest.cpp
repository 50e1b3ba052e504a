// A hostile server's byte stream, case by case from tables: lengths that
// cannot be framed, messages cut and the connection closed, fixed-length
// types of the wrong length, the largest object list, names stems that try
// to leave the working directory, and well-formed messages in bulk. After each case the
// window must still answer, show a sane state and, where the stream was
// framable, stay in step with it.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iomanip>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "names/NameText.h"
#include "names/ObjectNames.h"
#include "tests/support/HostileFixture.h"
#include "tests/support/ResourceProbe.h"

using guitest::WaitFor;
using namespace hostile;

namespace {

// Sends `bytes` and waits until the tool has read them into its framer
// (`buffered` bytes of an unfinished message).
::testing::AssertionResult SendPart(ConnectedWindow& s, const vurn::Bytes& bytes, std::size_t buffered) {
    s.peer.send(bytes);
    if (WaitFor([&] { return s.access.bufferedInput() == buffered; }, 3000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tool holds " << s.access.bufferedInput()
                                         << " bytes, expected " << buffered;
}

// --- 1. Length fields below 4 -------------------------------------------------

struct BadLengthCase {
    const char* name;
    std::uint16_t length;
    // How the bad header comes: alone, behind a whole message in the same
    // write, or cut in two writes.
    enum { Alone, BehindAWholeMessage, HeaderCut } how;
};

const BadLengthCase kBadLengths[] = {
    {"Zero", 0, BadLengthCase::Alone},
    {"One", 1, BadLengthCase::Alone},
    {"Two", 2, BadLengthCase::Alone},
    {"Three", 3, BadLengthCase::Alone},
    {"ZeroBehindAWholeMessage", 0, BadLengthCase::BehindAWholeMessage},
    {"ThreeBehindAWholeMessage", 3, BadLengthCase::BehindAWholeMessage},
    {"OneWithTheHeaderCut", 1, BadLengthCase::HeaderCut},
    {"TwoWithTheHeaderCut", 2, BadLengthCase::HeaderCut},
};

TEST(HostileBadLength, ClosesTheConnectionAsALossAndTheToolCanReconnect) {
    // One window for the whole table: each case ends reconnected.
    ConnectedWindow s(Serving());
    for (const BadLengthCase& c : kBadLengths) {
        SCOPED_TRACE(c.name);
        for (const std::uint16_t type : {std::uint16_t{vurn::MsgServerVersion}, std::uint16_t{vurn::MsgObjectList},
                                         std::uint16_t{0x0000}}) {
            const std::string what = "type " + std::to_string(type);
            const vurn::Bytes bad = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0x00,
                                     static_cast<std::uint8_t>(c.length), 0xAA, 0xBB, 0xCC, 0xDD};
            switch (c.how) {
            case BadLengthCase::Alone: s.peer.send(bad); break;
            case BadLengthCase::BehindAWholeMessage:
                s.peer.send(Concat({vurn::buildServerVersion(1, 0, 1), bad}));
                break;
            case BadLengthCase::HeaderCut:
                ASSERT_TRUE(SendPart(s, Slice(bad, 0, 3), 3)) << what;
                s.peer.send(Slice(bad, 3, bad.size()));
                break;
            }
            ExpectLossThenReconnect(s, what);
            ExpectConnectedAndResponsive(s, what);
        }
    }
}

// --- 2. A message cut, then the connection closed -----------------------------

struct CutCloseCase {
    const char* name;
    vurn::Bytes message;
};

void PrintTo(const CutCloseCase& c, std::ostream* os) { *os << c.name; }

class HostileCutThenClosed : public testing::TestWithParam<CutCloseCase> {};

// The rest of the cut message never comes: the loss is shown, and the bytes
// already read do not leak into the next connection's stream.
TEST_P(HostileCutThenClosed, IsALossAndTheNextConnectionStartsClean) {
    const CutCloseCase& c = GetParam();
    ConnectedWindow s(Serving());
    const std::size_t size = c.message.size();
    for (const std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5}, size - 1}) {
        if (cut >= size) continue;
        const std::string what = "cut after byte " + std::to_string(cut);
        ASSERT_TRUE(SendPart(s, Slice(c.message, 0, cut), cut)) << what;
        s.peer.closeConnection();
        ExpectLossThenReconnect(s, what);
        EXPECT_EQ(s.access.bufferedInput(), 0u) << what;
    }
    ExpectConnectedAndResponsive(s, c.name);
}

const CutCloseCase kCutCloses[] = {
    {"ObjectList", vurn::buildObjectList(kInstallation)},
    {"NamesStem", vurn::buildNamesStem("demo")},
    {"CalState", vurn::buildCalState(kAxis2, 1, 2, 3)},
    {"LongestMessage", vurn::buildMessage(0x0401, vurn::Bytes(vurn::kMaxMessageSize - 4, 0x55))},
};

INSTANTIATE_TEST_SUITE_P(Types, HostileCutThenClosed, testing::ValuesIn(kCutCloses),
                         [](const testing::TestParamInfo<CutCloseCase>& info) { return info.param.name; });

// --- 3. Fixed-length types with shorter and longer length fields -------------

// A message of `type` whose payload is `size` bytes: a valid one's payload,
// cut or padded with 0x5A.
vurn::Bytes Resized(const vurn::Bytes& valid, std::size_t size) {
    vurn::Bytes payload(valid.begin() + 4, valid.end());
    payload.resize(size, 0x5A);
    return vurn::buildMessage(vurn::getU16(valid.data()), payload);
}

struct LengthCase {
    const char* name;
    vurn::Bytes valid;  // the well-formed message of the type
    // Puts the state `handled` looks at back before each length; `handled`
    // tells whether the tool acted on the message (null: nothing shows).
    std::function<void(ConnectedWindow&)> reset;
    std::function<bool(ConnectedWindow&)> handled;
    bool rereads = false;  // handled, it has the tool read the table again
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class HostileFixedLength : public testing::TestWithParam<LengthCase> {};

// Every length from 4 to the valid one and beyond: a short payload is
// consumed without effect, a long one acts like the valid one; either way
// the marker that follows in the same write is handled.
TEST_P(HostileFixedLength, KeepsTheStreamInStep) {
    const LengthCase& c = GetParam();
    ConnectedWindow s(Serving());
    const std::size_t valid = c.valid.size() - 4;
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= valid + 5; ++size) sizes.push_back(size);
    for (const std::size_t size : {std::size_t{100}, std::size_t{4096}, vurn::kMaxMessageSize - 4})
        sizes.push_back(size);
    std::uint32_t round = 0;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE("payload of " + std::to_string(size) + " bytes");
        ++round;
        c.reset(s);
        s.peer.clearReceived();
        // The marker: a names stem of its own.
        const std::string marker = "marker" + std::to_string(round);
        s.peer.send(Concat({Resized(c.valid, size), vurn::buildNamesStem(marker)}));
        ASSERT_TRUE(WaitFor([&] { return s.access.namesStem() == marker; }))
            << "the message after it was not handled";
        guitest::Pump(5);
        // What the tool sends in answer reaches the peer's thread a moment
        // later: a message that must act is waited for.
        const bool handled = c.handled && (size >= valid ? WaitFor([&] { return c.handled(s); }) : c.handled(s));
        if (c.handled) {
            EXPECT_EQ(handled, size >= valid);
        }
        EXPECT_EQ(s.access.statusText(0), "Connected to: 127.0.0.1");
        EXPECT_EQ(s.access.bufferedInput(), 0u);
        // A notice re-reads; wait for the list before the next round.
        if (handled && c.rereads) {
            EXPECT_TRUE(s.WaitForList());
        }
        EXPECT_TRUE(RowsMatchTable(s.access, false));
    }
    ExpectConnectedAndResponsive(s, c.name);
}

const LengthCase kLengths[] = {
    {"InputValue", vurn::buildInputValue(kAxis2, 5), [](ConnectedWindow&) {}, nullptr},
    {"ValueNotice", vurn::buildValueNotice({1, 2, 3, 4, 5, 6, 7, 8}), [](ConnectedWindow&) {}, nullptr},
    {"ServerVersion", vurn::buildServerVersion(4, 2, 4242),
     [](ConnectedWindow& s) {
         s.peer.send(vurn::buildServerVersion(1, 0, 0));
         WaitFor([&] { return s.access.statusText(1) == "VURN V1.00.0000"; });
     },
     [](ConnectedWindow& s) { return s.access.statusText(1) == "VURN V4.02.4242"; }},
    {"CalState", vurn::buildCalState(kAxis2, 1, 2, 3),
     [](ConnectedWindow& s) {
         s.peer.send(vurn::buildCalState(kAxis2, 0, 0xFFFFFFFF, 0xFFFFFFFF));
         WaitFor([&] { return !s.access.calObjects().at(kAxis2).calibrated; });
     },
     [](ConnectedWindow& s) { return s.access.calObjects().at(kAxis2).calibrated; }},
    {"ServoRange", vurn::buildServoRange(kServo84, 1000, 2000),
     [](ConnectedWindow& s) {
         s.peer.send(vurn::buildServoRange(kServo84, 0, 0));
         WaitFor([&] { return s.access.calObjects().at(kServo84).outputMax == 0; });
     },
     [](ConnectedWindow& s) { return s.access.calObjects().at(kServo84).outputMax == 2000; }},
    // A notice has no payload: every length is long enough, and each re-reads.
    {"ConnectNotice", vurn::buildConnectDisconnectNotice(vurn::MsgConnectNotice), [](ConnectedWindow&) {},
     [](ConnectedWindow& s) { return !s.peer.messagesOfType(vurn::MsgObjectListRequest).empty(); }, true},
    {"DisconnectNotice", vurn::buildConnectDisconnectNotice(vurn::MsgDisconnectNotice), [](ConnectedWindow&) {},
     [](ConnectedWindow& s) { return !s.peer.messagesOfType(vurn::MsgObjectListRequest).empty(); }, true},
};

INSTANTIATE_TEST_SUITE_P(Types, HostileFixedLength, testing::ValuesIn(kLengths),
                         [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

// --- 4. An object list of 65,535 bytes ----------------------------------------

// Analog inputs (class 0x05, subclass 0x3), `count` of them, all different.
std::vector<std::uint32_t> ManyInputs(std::size_t count) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t n = 0; ids.size() < count; ++n)
        ids.push_back(((n >> 8) << 20) | 0x05300u | (n & 0xFFu));
    return ids;
}

struct LargestListCase {
    const char* name;
    std::function<std::vector<std::uint32_t>()> ids;  // 16,382 identifiers
};

void PrintTo(const LargestListCase& c, std::ostream* os) { *os << c.name; }

class HostileLargestList : public testing::TestWithParam<LargestListCase> {};

// The list fills the whole message (length field 0xFFFF: 16,382 identifiers
// and 3 bytes that make no identifier); the server answers every query.
TEST_P(HostileLargestList, IsReadWholeAndShownWhileTheWindowGoesOn) {
    const LargestListCase& c = GetParam();
    const std::vector<std::uint32_t> ids = c.ids();
    ASSERT_EQ(ids.size(), 16382u);
    vurn::Bytes payload;
    for (const std::uint32_t id : ids) vurn::putU32(payload, id);
    payload.insert(payload.end(), {0x12, 0x30, 0x53});
    const vurn::Bytes list = vurn::buildMessage(vurn::MsgObjectList, payload);
    ASSERT_EQ(list.size(), 0xFFFFu);
    ASSERT_EQ(vurn::getU16(list.data() + 2), 0xFFFF);

    ConnectedWindow s(Serving());
    // The server answers the re-read that a notice asks for with this list.
    s.server.setObjects(ids);
    const auto scripted = s.server.responder();
    s.peer.setResponder([&list, scripted](const vurn::Message& m) {
        return m.type == vurn::MsgObjectListRequest ? std::vector<vurn::Bytes>{list} : scripted(m);
    });
    // The window must keep running its timers while the queries go on.
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(10);
    wxStopWatch watch;
    s.peer.clearReceived();
    s.peer.send(vurn::buildConnectDisconnectNotice());
    ASSERT_TRUE(s.WaitForList(30000)) << "the list did not show";
    const long elapsed = watch.Time();
    timer.Stop();
    std::printf("%s: %zu rows after %ld ms, %d timer ticks\n", c.name, Calibratable(ids).size(), elapsed, ticks);
    EXPECT_TRUE(RowsMatchTable(s.access));
    EXPECT_EQ(s.access.calObjects().size(), Calibratable(ids).size());
    EXPECT_GE(ticks, elapsed / 10 / 4) << "timers starved while the list was read";
    EXPECT_EQ(s.access.bufferedInput(), 0u);
    // One query group per entry, no more.
    EXPECT_EQ(s.peer.messagesOfType(vurn::MsgCalStateRequest).size(), Calibratable(ids).size());

    s.server.setObjects(kInstallation);
    s.peer.setResponder(scripted);
    ExpectConnectedAndResponsive(s, c.name);
}

const LargestListCase kLargestLists[] = {
    {"NothingCalibratable", [] { return std::vector<std::uint32_t>(16382, kOther); }},
    {"OneInputOverAndOver", [] { return std::vector<std::uint32_t>(16382, kAxis2); }},
    {"PowerObjectsAndOneServo",
     [] {
         std::vector<std::uint32_t> ids(16381, kPower);
         ids.push_back(kServo84);
         return ids;
     }},
    {"AllDifferentInputs", [] { return ManyInputs(16382); }},
};

INSTANTIATE_TEST_SUITE_P(Lists, HostileLargestList, testing::ValuesIn(kLargestLists),
                         [](const testing::TestParamInfo<LargestListCase>& info) { return info.param.name; });

// --- 5. Names stems that are no plain file name -------------------------------

// Watches a folder for files opened (and by default read) in it.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<wxString>& dirs, std::uint32_t events = IN_OPEN | IN_ACCESS)
        : m_fd(inotify_init1(IN_NONBLOCK)) {
        for (const wxString& dir : dirs) inotify_add_watch(m_fd, dir.fn_str(), events);
    }
    ~OpenWatch() { close(m_fd); }
    // Names of the files opened since the last call.
    std::vector<std::string> Opened() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                names.push_back(event->len ? event->name : "<the folder>");
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
};

struct StemCase {
    const char* name;
    vurn::Bytes payload;      // the MsgNamesStem payload as sent
    wxString stem;            // the stem the tool keeps
    const char* expectedName; // the name the table gives kAxis2
};

vurn::Bytes Text(const std::string& text) { return vurn::Bytes(text.begin(), text.end()); }

const StemCase kStems[] = {
    {"PlainWithoutNul", Text("panel"), "panel", "Throttle"},
    {"PlainWithNul", Text(std::string("panel\0", 6)), "panel", "Throttle"},
    {"NulInTheMiddle", Text(std::string("panel\0../x", 10)), "panel", "Throttle"},
    {"NulFirst", Text(std::string("\0panel", 6)), "", "0x12305300"},
    {"ParentFolder", Text("../x"), "../x", "0x12305300"},
    {"ParentFolderWithNul", Text(std::string("../x\0", 5)), "../x", "0x12305300"},
    {"TwoDots", Text(".."), "..", "0x12305300"},
    {"OneDot", Text("."), ".", "0x12305300"},
    {"SubFolder", Text("a/b"), "a/b", "0x12305300"},
    {"Backslash", Text("\\"), "\\", "0x12305300"},
    {"BackslashParent", Text("..\\x"), "..\\x", "0x12305300"},
    {"AbsolutePath", Text("/etc/passwd"), "/etc/passwd", "0x12305300"},
    {"DotsAndSeparatorsOnly", Text("../"), "../", "0x12305300"},
    {"LongestWithoutNul", vurn::Bytes(vurn::kMaxMessageSize - 4, 'x'),
     wxString(std::string(vurn::kMaxMessageSize - 4, 'x')),
     "0x12305300"},
    {"LongestPathWithoutNul",
     [] {
         vurn::Bytes stem;
         while (stem.size() + 3 <= vurn::kMaxMessageSize - 4) stem.insert(stem.end(), {'.', '.', '/'});
         stem.resize(vurn::kMaxMessageSize - 4, 'x');
         return stem;
     }(),
     [] {
         std::string stem;
         while (stem.size() + 3 <= vurn::kMaxMessageSize - 4) stem += "../";
         stem.resize(vurn::kMaxMessageSize - 4, 'x');
         return wxString(stem);
     }(),
     "0x12305300"},
};


// The working folder holds "panel_ObjectNames.txt"; a folder "a" inside it
// and the folder above it hold names files a stem with a separator could
// reach. Only a plain stem may open a file, and only in the working folder.
TEST(HostileNamesStem, OpensNoFileOutsideTheWorkingFolderAndTheListStillShows) {
    const wxString top = wxFileName::CreateTempFileName("vurn-stem");
    wxRemoveFile(top);
    const wxString work = top + "/work";
    ASSERT_TRUE(wxFileName::Mkdir(work + "/a", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    const auto write = [](const wxString& path, const char* name) {
        std::ofstream(std::string(path.fn_str())) << "0x12305300 " << name << "\n";
    };
    write(work + "/panel_ObjectNames.txt", "Throttle");
    write(work + "/a/b_ObjectNames.txt", "Inner");
    write(top + "/x_ObjectNames.txt", "Outside");
    write(top + "/_ObjectNames.txt", "Outside");
    const wxString before = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(work));
    {
        ConnectedWindow s(Serving());
        OpenWatch watch({top, work + "/a"});
        for (const StemCase& c : kStems) {
            SCOPED_TRACE(c.name);
            s.peer.send(vurn::buildMessage(vurn::MsgNamesStem, c.payload));
            ASSERT_TRUE(WaitFor([&] { return s.access.namesStem() == c.stem && s.access.objectNames(); }))
                << "stem " << s.access.namesStem().ToStdString();
            EXPECT_EQ(s.access.objectNames()->getObjectName(kAxis2), c.expectedName);
            // A re-read shows the list with the stem's names.
            ExpectConnectedAndResponsive(s, c.name);
            EXPECT_EQ(s.list()->GetItemText(0, 0), wxString(c.expectedName) + " (0x12305300)");
            EXPECT_EQ(watch.Opened(), std::vector<std::string>{}) << "files opened outside the working folder";
            // Back to the plain stem, so that the next case's stem is a change.
            s.peer.send(vurn::buildNamesStem("#"));
            ASSERT_TRUE(WaitFor([&] { return s.access.namesStem() == "#"; }));
        }
    }
    wxSetWorkingDirectory(before);
    wxFileName::Rmdir(top, wxPATH_RMDIR_RECURSIVE);
}

// --- 6. Well-formed messages in bulk ------------------------------------------

// Identifiers the installation lacks, all different.
std::uint32_t Stranger(int n) { return 0x30000000u + static_cast<std::uint32_t>(n) * 0x100u; }

std::string Ellipsis() { return "\xE2\x80\xA6"; }

// How often the names file of `stem` was opened since the last look.
long Opens(OpenWatch& watch, const std::string& stem) {
    const std::vector<std::string> opened = watch.Opened();
    return std::count(opened.begin(), opened.end(), stem + "_ObjectNames.txt");
}

struct VolumeCase {
    const char* name;
    std::string serverStem;  // the stem the server reports on connecting
    std::function<vurn::Bytes()> flood;
    // What must hold once the flood has been handled; `opened` watches the
    // working folder for files opened, from the start of the flood.
    std::function<void(ConnectedWindow&, OpenWatch& opened)> check;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class HostileVolume : public testing::TestWithParam<VolumeCase> {};

// The working folder holds the names files the cases point the window at:
// one with names far too long, a FIFO, a link to /dev/zero, a folder, and a
// large ordinary file.
TEST_P(HostileVolume, WindowAnswersAndMemoryHasBounds) {
    const VolumeCase& c = GetParam();
    const wxString work = wxFileName::CreateTempFileName("vurn-volume");
    wxRemoveFile(work);
    ASSERT_TRUE(wxFileName::Mkdir(work, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    const std::string dir(work.fn_str());
    std::ofstream(dir + "/long_ObjectNames.txt", std::ios::binary)
        << "0x12305300 " << std::string(100000, 'W') << "\n0x12305400 " << std::string(300, '\xE9') << "\n";
    {
        std::ofstream large(dir + "/large_ObjectNames.txt", std::ios::binary);
        large << "0x12305300 Throttle\n";
        for (int n = 0; n < 200000; ++n) large << "0x4" << std::setw(7) << std::setfill('0') << n << " Object\n";
    }
    ASSERT_EQ(::mkfifo((dir + "/fifo_ObjectNames.txt").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero_ObjectNames.txt").c_str()), 0);
    ASSERT_TRUE(wxFileName::Mkdir(work + "/folder_ObjectNames.txt"));
    const wxString before = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(work));
    {
        ConnectedWindow s(Serving(kInstallation, c.serverStem));
        OpenWatch watch({work}, IN_OPEN);
        watch.Opened();
        const std::size_t heapBefore = testsupport::HeapInUse();
        wxStopWatch watchTime;
        // The version behind the flood shows once the flood is handled.
        // Lists restart the state queries; answers written meanwhile would
        // cut into the flood, which is sent from another thread.
        s.server.setAnswerStateRequests(false);
        s.peer.sendInBackground(Concat({c.flood(), vurn::buildServerVersion(9, 9, 9999)}));
        // A frozen window takes minutes; the bound allows for slow builds.
        ASSERT_TRUE(WaitFor([&] { return s.access.statusText(1) == "VURN V9.09.9999"; }, 30000))
            << "the flood was not handled";
        s.server.setAnswerStateRequests(true);
        const std::size_t heapAfter = testsupport::HeapInUse();
        std::printf("%s: handled after %ld ms, heap %+.1f MiB\n", c.name, watchTime.Time(),
                    (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / (1 << 20));
        EXPECT_LT(heapAfter, heapBefore + (64u << 20));
        EXPECT_LE(s.access.calObjects().size(), vurn::kMaxCalObjects);
        EXPECT_LE(s.access.powerObjects().size(), vurn::kMaxPowerObjects);
        EXPECT_TRUE(s.list()->GetItemCount() == 0 || RowsMatchTable(s.access, false));
        c.check(s, watch);
        ExpectConnectedAndResponsive(s, c.name);
    }
    wxSetWorkingDirectory(before);
    wxFileName::Rmdir(work, wxPATH_RMDIR_RECURSIVE);
}

const VolumeCase kVolumes[] = {
    // Each state or range used to add a row and rebuild the whole list.
    {"StatesForUnknownObjects", "",
     [] { return Repeat(40000, [](int n) { return vurn::buildCalState(Stranger(n), 0, 1, 2); }); },
     [](ConnectedWindow& s, OpenWatch&) {
         EXPECT_EQ(s.access.calObjects().size(), vurn::kMaxCalObjects);
         EXPECT_TRUE(RowsMatchTable(s.access));
     }},
    {"RangesForUnknownObjects", "",
     [] { return Repeat(40000, [](int n) { return vurn::buildServoRange(Stranger(n), 1, 2); }); },
     [](ConnectedWindow& s, OpenWatch&) {
         EXPECT_EQ(s.access.calObjects().size(), vurn::kMaxCalObjects);
         EXPECT_TRUE(RowsMatchTable(s.access));
     }},
    // Lists nobody asked for, each full of power objects, kept until the bound.
    {"UnaskedListsOfPowerObjects", "",
     [] {
         const vurn::Bytes list = vurn::buildObjectList(std::vector<std::uint32_t>(16382, kPower));
         return Repeat(100, [&](int) { return list; });
     },
     [](ConnectedWindow& s, OpenWatch&) { EXPECT_EQ(s.access.powerObjects().size(), vurn::kMaxPowerObjects); }},
    // Names are cut when read; the list shows the ellipsis and the
    // identifier whatever the file's encoding.
    {"NamesFarTooLong", "",
     [] { return vurn::buildNamesStem("long"); },
     [](ConnectedWindow& s, OpenWatch& opened) {
         EXPECT_EQ(Opens(opened, "long"), 1);
         s.peer.clearReceived();
         s.peer.send(vurn::buildConnectDisconnectNotice());
         ASSERT_TRUE(WaitFor([&] { return !s.peer.messagesOfType(vurn::MsgObjectListRequest).empty(); }));
         ASSERT_TRUE(s.WaitForList());
         const wxString first = s.list()->GetItemText(0, 0), second = s.list()->GetItemText(1, 0);
         EXPECT_TRUE(first.StartsWith("WWWW") &&
                     first.EndsWith(wxString::FromUTF8(Ellipsis()) + " (0x12305300)")) << first;
         EXPECT_TRUE(second.StartsWith(wxString::FromUTF8(vurn::nameToUtf8(std::string(4, '\xE9')))) &&
                     second.EndsWith(wxString::FromUTF8(Ellipsis()) + " (0x12305400)")) << second;
     }},
    {"NamesFileIsAFifo", "", [] { return vurn::buildNamesStem("fifo"); },
     [](ConnectedWindow& s, OpenWatch&) {
         EXPECT_EQ(s.access.objectNames()->getObjectName(kAxis2), "0x12305300");
     }},
    {"NamesFileIsDevZero", "", [] { return vurn::buildNamesStem("zero"); },
     [](ConnectedWindow& s, OpenWatch&) {
         EXPECT_EQ(s.access.objectNames()->getObjectName(kAxis2), "0x12305300");
     }},
    {"NamesFileIsAFolder", "", [] { return vurn::buildNamesStem("folder"); },
     [](ConnectedWindow& s, OpenWatch&) {
         EXPECT_EQ(s.access.objectNames()->getObjectName(kAxis2), "0x12305300");
     }},
    // Every stem reads the file afresh, but the stems that arrive together
    // are read once: a flood of 500 costs a read per burst, not per stem.
    // Another stem is read, and so is the same one on a new connection.
    {"TheSameStemOverAndOver", "large", [] { return Repeat(500, [](int) { return vurn::buildNamesStem("large"); }); },
     [](ConnectedWindow& s, OpenWatch& opened) {
         const long floodOpens = Opens(opened, "large");
         EXPECT_GE(floodOpens, 1) << "the stem did not read the file afresh";
         EXPECT_LT(floodOpens, 50) << "the flood read the file for each stem";
         EXPECT_EQ(s.access.objectNames()->getObjectName(kAxis2), "Throttle");
         const auto axis2Name = [&] { return s.access.objectNames()->getObjectName(kAxis2); };
         s.peer.send(vurn::buildNamesStem("long"));
         EXPECT_TRUE(WaitFor([&] { return axis2Name() != "Throttle"; })) << "another stem was not read";
         s.peer.send(vurn::buildNamesStem("large"));
         EXPECT_TRUE(WaitFor([&] { return axis2Name() == "Throttle"; })) << "the first stem was not read again";
         const std::vector<std::string> files = opened.Opened();
         EXPECT_EQ(files, (std::vector<std::string>{"long_ObjectNames.txt", "large_ObjectNames.txt"}));
         s.peer.closeConnection();
         ExpectLossThenReconnect(s, "reconnected");
         EXPECT_EQ(Opens(opened, "large"), 1) << "a new connection reads the file again";
     }},
};

INSTANTIATE_TEST_SUITE_P(Floods, HostileVolume, testing::ValuesIn(kVolumes),
                         [](const testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });

}  // namespace
