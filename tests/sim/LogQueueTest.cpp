// Console lines written off the serving thread: a writer that is stuck
// never holds up the lines' makers, and what was dropped is said.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "sim/LogQueue.h"

namespace vurn::sim {
namespace {

// A writer that takes nothing until released, as an output nobody reads.
struct StuckOutput {
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    std::vector<std::string> written;

    LogQueue::Writer writer() {
        return [this](LogStream stream, const std::string& line) {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [this] { return free; });
            written.push_back((stream == LogStream::Out ? "out: " : "err: ") + line);
        };
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        free = true;
        released.notify_all();
    }
};

TEST(LogQueue, DropsAndCountsWhatDoesNotFitWithoutWaiting) {
    StuckOutput output;
    {
        LogQueue queue(10, output.writer());
        for (const char* line : {"first", "12345", "x", "y"}) queue.push(LogStream::Out, line);
        queue.push(LogStream::Err, "e");
        queue.push(LogStream::Err, "f");
        queue.push(LogStream::Out, "z");
        output.release();
        EXPECT_TRUE(queue.drain(std::chrono::seconds(10)));
        // Room again once written.
        queue.push(LogStream::Out, "after");
        EXPECT_TRUE(queue.drain(std::chrono::seconds(10)));
    }
    EXPECT_EQ(output.written, (std::vector<std::string>{"out: first", "out: 12345", "out: 2 lines dropped",
                                                        "err: 2 lines dropped", "out: 1 line dropped", "out: after"}));
}

// The console's answers wait for room instead of being dropped, but give up
// when the server stops; one larger than the whole bound goes alone.
TEST(LogQueue, AnswersWaitForRoomUntilTheServerStops) {
    StuckOutput output;
    {
        LogQueue queue(10, output.writer());
        std::atomic<bool> stopping{false};
        EXPECT_TRUE(queue.pushWaiting(LogStream::Out, "0123456789", stopping));
        stopping = true;
        EXPECT_FALSE(queue.pushWaiting(LogStream::Out, "no room", stopping));
        EXPECT_FALSE(queue.drain(std::chrono::milliseconds(100))) << "drained through a stuck writer";
        stopping = false;
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            output.release();
        });
        EXPECT_TRUE(queue.pushWaiting(LogStream::Out, std::string(25, 'L'), stopping));
        later.join();
        EXPECT_TRUE(queue.drain(std::chrono::seconds(10)));
    }
    EXPECT_EQ(output.written, (std::vector<std::string>{"out: 0123456789", "out: " + std::string(25, 'L')}));
}

}  // namespace
}  // namespace vurn::sim
