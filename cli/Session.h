// One blocking connection to a VURN server: connect with a time limit, send
// whole messages, and wait for the next framed message with a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/MessageFramer.h"
#include "link/Messages.h"

namespace vurn::cli {

class Session {
public:
    using Clock = std::chrono::steady_clock;

    // Resolves `host` and connects; throws Failure (unknown host, refused,
    // no answer within `timeout`). `trace` prints every message to stderr.
    Session(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
            bool trace);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void send(const Bytes& bytes);

    // When the answer to a request sent now is due: the time-out from now.
    Clock::time_point answerDeadline() const { return Clock::now() + m_timeout; }

    // The next message; throws Failure when none comes before `deadline` or
    // the server closes the connection. Whoever waits for an answer keeps
    // one deadline for it, however many other messages come meanwhile.
    Message receive(Clock::time_point deadline);

    // The next message, waiting as long as it takes, or nothing soon after
    // `stop` becomes true (it is looked at a few times a second).
    std::optional<Message> receiveUnless(const std::atomic<bool>& stop);

    // Ends the conversation: tells the server that nothing more comes and
    // reads until it closes (or the timeout), so that everything sent has
    // been read by the server and no unread data turns the close into a reset.
    void finish();

private:
    struct Connection;
    enum class Fill { Data, TimedOut, Ended };
    // Reads what comes before `deadline` into the framer.
    Fill fill(Clock::time_point deadline);
    std::optional<Message> nextBuffered();

    std::unique_ptr<Connection> m_connection;
    std::string m_peer;
    std::chrono::milliseconds m_timeout;
    bool m_trace;
    MessageFramer m_framer;
};

}  // namespace vurn::cli
