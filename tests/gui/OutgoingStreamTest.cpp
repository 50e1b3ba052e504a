// The stream to the server never goes out of step: what the socket does not
// take at once follows later, or the connection is closed.
#include <gtest/gtest.h>

#include "tests/support/MainWindow.h"

using testsupport::LoopbackPeer;
using guitest::MainWindow;
using guitest::WaitFor;

namespace {

constexpr std::uint32_t kServo = 0x12384200;

// A connected window whose socket, and its peer's, buffer little. The peer's
// stays above the loopback's 64 KiB segment: below it the kernel keeps the
// window it offers shut, and the sender moves on only when its zero-window
// probes, backing off, find room, which made a drain take from 0.1 s to 9 s.
struct SmallBuffers {
    SmallBuffers() : peer(256 * 1024), window(peer.port()) {
        window.access.shrinkSendBuffer(16 * 1024);
        EXPECT_TRUE(WaitFor([&] { return peer.received().size() >= 20; }));
        peer.clearReceived();
        peer.pauseReading(true);
    }
    LoopbackPeer peer;
    MainWindow window;
};

}  // namespace

TEST(OutgoingStream, WritesTheSocketCannotTakeFollowWholeAndInOrder) {
    SmallBuffers b;
    LoopbackPeer& peer = b.peer;
    MainWindow& w = b.window;
    const int count = 100000;  // 1.2 MB: more than the socket buffers hold
    w.access.requestOutputs(kServo, 0, count);
    EXPECT_GT(w.access.pendingOutput(), 0u) << "the test must make the socket back up";
    EXPECT_EQ(w.access.statusText(0), "Connected to: 127.0.0.1");

    peer.pauseReading(false);
    ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= 12u * count; }, 20000));
    EXPECT_EQ(w.access.pendingOutput(), 0u);
    const auto messages = peer.messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(count));
    for (int value = 0; value < count; ++value) {
        const auto output = vurn::parseSetOutput(messages[value]);
        ASSERT_TRUE(output && output->objectId == 0x12384200 &&
                    output->value == static_cast<std::uint32_t>(value))
            << value << ": " << vurn::describeMessage(messages[value]);
    }
}

TEST(OutgoingStream, ServerThatStopsReadingForGoodIsDisconnectedOnWholeMessages) {
    SmallBuffers b;
    LoopbackPeer& peer = b.peer;
    MainWindow& w = b.window;
    w.access.requestOutputs(kServo, 0, 600000);  // 7.2 MB, more than the tool will hold back
    EXPECT_EQ(w.access.statusText(0), "Not Connected");
    EXPECT_EQ(w.access.pendingOutput(), 0u);
    peer.pauseReading(false);
    ASSERT_TRUE(WaitFor([&] { return peer.peerClosed(); }, 20000));
    // Whole messages in order; a message the socket took only part of is
    // cut off by the close, never followed by another.
    const auto messages = peer.messages();
    EXPECT_GT(messages.size(), 0u);
    for (std::size_t i = 0; i < messages.size(); ++i)
        ASSERT_EQ(vurn::parseSetOutput(messages[i])->value, i);
}
