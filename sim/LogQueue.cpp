#include "sim/LogQueue.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace vurn::sim {

namespace {

// A line, or in its place the count of lines dropped there.
struct Entry {
    LogStream stream;
    std::string text;
    std::size_t dropped = 0;
};

void writeStandard(LogStream stream, const std::string& line) {
    std::FILE* out = stream == LogStream::Out ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// What a wait for the writer checks between looks at `stopping`.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

}  // namespace

// Shared with the writer thread, which may outlive the queue when it is
// stuck in a write that never ends.
struct LogQueue::State {
    std::size_t maxBytes;
    Writer writer;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> entries;
    std::size_t bytes = 0;
    bool writing = false;  // the writer holds entries taken from the queue
    bool closing = false;

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return closing || !entries.empty(); });
            if (entries.empty()) return;
            std::deque<Entry> batch;
            batch.swap(entries);
            writing = true;
            lock.unlock();
            for (const Entry& e : batch)
                writer(e.stream, e.dropped == 0 ? e.text
                                 : std::to_string(e.dropped) + (e.dropped == 1 ? " line dropped" : " lines dropped"));
            lock.lock();
            for (const Entry& e : batch) bytes -= e.text.size();
            writing = false;
            changed.notify_all();
        }
    }
};

LogQueue::LogQueue(std::size_t maxBytes) : LogQueue(maxBytes, writeStandard) {}

LogQueue::LogQueue(std::size_t maxBytes, Writer writer) : m_state(std::make_shared<State>()) {
    m_state->maxBytes = maxBytes;
    m_state->writer = std::move(writer);
    std::thread([state = m_state] { state->run(); }).detach();
}

LogQueue::~LogQueue() {
    drain(std::chrono::seconds(2));
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->closing = true;
    m_state->changed.notify_all();
}

void LogQueue::push(LogStream stream, std::string line) {
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.bytes + line.size() > s.maxBytes) {
        // One count for a run of drops: the queue stays bounded in entries too.
        if (!s.entries.empty() && s.entries.back().dropped > 0 && s.entries.back().stream == stream)
            ++s.entries.back().dropped;
        else
            s.entries.push_back({stream, {}, 1});
    } else {
        s.bytes += line.size();
        s.entries.push_back({stream, std::move(line)});
    }
    s.changed.notify_all();
}

bool LogQueue::pushWaiting(LogStream stream, std::string line, const std::atomic<bool>& stopping) {
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto fits = [&] { return s.bytes == 0 || s.bytes + line.size() <= s.maxBytes; };
    while (!fits()) {
        if (stopping) return false;
        s.changed.wait_for(lock, kStopCheck);
    }
    s.bytes += line.size();
    s.entries.push_back({stream, std::move(line)});
    s.changed.notify_all();
    return true;
}

bool LogQueue::drain(std::chrono::milliseconds timeout) {
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, timeout, [&] { return s.entries.empty() && !s.writing; });
}

}  // namespace vurn::sim
