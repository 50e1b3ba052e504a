// A thousand connections to a server, each read in full and then ended, by
// the user, by the server, or by a server that hangs up at once. Descriptors
// and memory must not grow with them, and each cycle must be quick.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "tests/support/HostileFixture.h"
#include "tests/support/ResourceProbe.h"

using namespace hostile;

namespace {

constexpr int kWarmUpCycles = 200;
constexpr int kCycles = 1000;

// Runs the event loop until `condition` holds; unlike guitest::WaitFor it
// checks after every pass of the loop instead of on a 5 ms timer, so that a
// thousand cycles take no longer than the tool needs for them.
bool QuickWaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    wxStopWatch watch;
    while (!condition()) {
        if (watch.Time() > timeoutMs) return false;
        wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
        wxMicroSleep(50);
    }
    return true;
}

struct CycleCase {
    const char* name;
    enum End {
        ByTheUser,          // File ▸ Disconnect once the list shows
        ByTheServer,        // the server closes once the list shows
        ServerHangsUpAtOnce  // the server closes as the first request arrives
    } end;
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class HostileConnectCycles : public testing::TestWithParam<CycleCase> {};

TEST_P(HostileConnectCycles, HoldDescriptorsAndMemory) {
    const CycleCase& c = GetParam();
    ConnectedWindow s(Serving());
    const std::vector<std::uint32_t> ids = Calibratable(s.server.objects());
    const auto listShown = [&] {
        return s.list()->GetItemCount() == static_cast<int>(ids.size()) &&
               s.access.statusText(1) == "VURN V2.05.0017";
    };
    const auto disconnected = [&] {
        return s.access.statusText(0) == "Not Connected" && !s.access.socket()->IsConnected();
    };

    // One cycle; false (with the reason in `failure`) when it went wrong.
    std::string failure;
    const auto cycle = [&](int n) {
        const int accepted = s.peer.acceptCount();
        if (c.end == CycleCase::ServerHangsUpAtOnce) s.peer.closeOnReceiving(vurn::MsgVersionRequest);
        s.dialog->OpenConnection("127.0.0.1");
        if (!QuickWaitFor([&] { return s.peer.acceptCount() == accepted + 1; })) {
            failure = "cycle " + std::to_string(n) + ": not accepted";
            return false;
        }
        switch (c.end) {
        case CycleCase::ByTheUser:
            if (!QuickWaitFor(listShown)) break;
            s.command(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
            if (!QuickWaitFor([&] { return s.peer.peerClosed(); })) break;
            return disconnected();
        case CycleCase::ByTheServer:
            if (!QuickWaitFor(listShown)) break;
            s.peer.closeConnection();
            return QuickWaitFor(disconnected);
        case CycleCase::ServerHangsUpAtOnce:
            if (!QuickWaitFor(disconnected)) break;
            // What the window shows agrees with the socket.
            return s.access.fileMenu()->IsEnabled(ID_CONNECT) &&
                   !s.access.fileMenu()->IsEnabled(ID_DISCONNECT) && s.list()->GetItemCount() == 0;
        }
        failure = "cycle " + std::to_string(n) + ": status \"" + s.access.statusText(0).ToStdString() +
                  "\", " + std::to_string(s.list()->GetItemCount()) + " rows";
        return false;
    };

    // The window starts connected: end that connection the same way first.
    s.command(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
    ASSERT_TRUE(QuickWaitFor(disconnected));
    for (int n = 0; n < kWarmUpCycles; ++n) ASSERT_TRUE(cycle(n)) << failure;
    guitest::Pump(20);
    const int descriptorsBefore = testsupport::OpenDescriptorCount();
    const std::size_t heapBefore = testsupport::HeapInUse();
    const std::size_t residentBefore = testsupport::ResidentBytes();

    wxStopWatch watch;
    for (int n = 0; n < kCycles; ++n) ASSERT_TRUE(cycle(n)) << failure;
    const long elapsed = watch.Time();
    guitest::Pump(20);
    const int descriptorsAfter = testsupport::OpenDescriptorCount();
    const std::ptrdiff_t heapGrowth =
        static_cast<std::ptrdiff_t>(testsupport::HeapInUse()) - static_cast<std::ptrdiff_t>(heapBefore);
    const std::ptrdiff_t residentGrowth =
        static_cast<std::ptrdiff_t>(testsupport::ResidentBytes()) - static_cast<std::ptrdiff_t>(residentBefore);
    std::printf("%d cycles (%s): %ld ms, descriptors %d -> %d, heap %+zd KiB, resident %+zd KiB\n", kCycles,
                c.name, elapsed, descriptorsBefore, descriptorsAfter, heapGrowth / 1024, residentGrowth / 1024);

    EXPECT_LE(descriptorsAfter, descriptorsBefore + 1) << "descriptors leak";
    // The allocator's own bookkeeping moves by some 10 to 35 KiB from run to
    // run (a run under valgrind shows no reachable block added per cycle); a
    // leak of one table entry or one socket object per cycle exceeds this.
    EXPECT_LT(heapGrowth, 64 * 1024) << "heap grows with the cycles";
    if (testsupport::ResidentMemoryFollowsTheHeap()) {
        EXPECT_LT(residentGrowth, 2 * 1024 * 1024) << "resident memory grows with the cycles";
    }

    // And the window still works.
    ExpectLossThenReconnect(s, c.name);
    ExpectConnectedAndResponsive(s, c.name);
}

const CycleCase kCycleCases[] = {
    {"ByTheUser", CycleCase::ByTheUser},
    {"ByTheServer", CycleCase::ByTheServer},
    {"ServerHangsUpAtOnce", CycleCase::ServerHangsUpAtOnce},
};

INSTANTIATE_TEST_SUITE_P(Ends, HostileConnectCycles, testing::ValuesIn(kCycleCases),
                         [](const testing::TestParamInfo<CycleCase>& info) { return info.param.name; });

}  // namespace
