// Lines of text for the console, written off the serving thread: serving
// never waits for a terminal or a pipe that is slow or not read at all.
// The queue holds a bounded number of bytes; lines beyond it are dropped
// and their count is said in their place ("N lines dropped").
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vurn::sim {

enum class LogStream { Out, Err };

// Bytes of lines the queue holds before it drops them.
constexpr std::size_t kMaxQueuedLogBytes = 1u << 20;

class LogQueue {
public:
    // Writes one line (without its end) to the stream; runs on the
    // queue's own thread only.
    using Writer = std::function<void(LogStream, const std::string&)>;

    // Lines go to standard output and standard error.
    explicit LogQueue(std::size_t maxBytes = kMaxQueuedLogBytes);
    LogQueue(std::size_t maxBytes, Writer writer);
    // Waits for what is queued as drain() would, then lets the writer go.
    ~LogQueue();
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Queues a line; when it does not fit it is dropped and counted. Never
    // waits for the writer.
    void push(LogStream stream, std::string line);
    // Queues a line, waiting for room (a line larger than the whole bound
    // waits for an empty queue) until `stopping`: the console's answers,
    // which pace the reading of commands. False when it gave up.
    bool pushWaiting(LogStream stream, std::string line, const std::atomic<bool>& stopping);
    // Waits up to `timeout` until every line queued has been written; false
    // when the writer is stuck (an output nobody reads).
    bool drain(std::chrono::milliseconds timeout);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace vurn::sim
