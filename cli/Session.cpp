/*
 * Turns asio's asynchronous operations into blocking calls with a deadline: connecting, writing
 * and reading each start one operation, then drive the io_context on the caller's thread until the
 * handler has run. Bytes read go into the framer, and whole messages are taken from there before
 * the socket is read again. Between calls nothing runs here. finish() ends sending and throws away
 * what it reads, so it comes after the last send() and receive().
 */
#include "cli/Session.h"

#include <cstdio>
#include <iostream>

#include <asio.hpp>

#include "cli/Failure.h"

namespace vurn::cli {

namespace {

using Clock = Session::Clock;

// %g drops needless zeros: 5000 ms gives "5 s", 250 ms gives "0.25 s".
std::string seconds(std::chrono::milliseconds timeout) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(timeout.count()) / 1000.0);
    return text;
}

// The lookup errors told as an unknown host; others keep the system's own message.
bool unknownHost(const asio::error_code& error) {
    return error == asio::error::host_not_found || error == asio::error::host_not_found_try_again ||
           error == asio::error::no_data || error == asio::error::no_recovery;
}

}  // namespace

// asio's socket, so that one code serves POSIX sockets and Winsock alike.
struct Session::Connection {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};

    // Runs the operation started before this call until it has finished or
    // `deadline` has passed; false (the operation cancelled) for the latter.
    bool runUntil(Clock::time_point deadline, const bool& done) {
        // An io_context that ran out of work stays stopped, and run_until() would return at once
        // without this.
        io.restart();
        io.run_until(deadline);
        if (done) return true;
        asio::error_code ignored;
        // The handler holds references to the caller's locals, so it must have run before this
        // returns; cancelling makes it due.
        socket.cancel(ignored);
        // The cancelled handler runs; it may have completed meanwhile.
        io.restart();
        io.run();
        // False even when the operation completed at the last moment; fill() therefore goes by the
        // count its handler stored.
        return false;
    }
};

Session::Session(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                 bool trace)
    : m_connection(std::make_unique<Connection>()),
      m_peer(host + " port " + std::to_string(port)),
      m_timeout(timeout),
      m_trace(trace) {
    asio::error_code error;
    asio::ip::tcp::resolver resolver(m_connection->io);
    const auto addresses = resolver.resolve(host, std::to_string(port), error);
    if (unknownHost(error)) throw Failure("unknown host " + host);
    if (error) throw Failure("cannot look up " + host + ": " + error.message());

    bool done = false;
    asio::async_connect(m_connection->socket, addresses,
                        [&](const asio::error_code& result, const asio::ip::tcp::endpoint&) {
                            error = result;
                            done = true;
                        });
    const bool finished = m_connection->runUntil(Clock::now() + timeout, done);
    // The system may give up on a connection before our deadline; timed_out then gets the same
    // text as our own limit.
    if (!finished || error == asio::error::operation_aborted || error == asio::error::timed_out)
        throw Failure("no answer from " + m_peer + " within " + seconds(timeout));
    if (error) throw Failure("cannot connect to " + m_peer + ": " + error.message());
    // Every request is a few bytes that the server should see at once.
    m_connection->socket.set_option(asio::ip::tcp::no_delay(true), error);
}

Session::~Session() {
    asio::error_code ignored;
    m_connection->socket.close(ignored);
}

void Session::send(const Bytes& bytes) {
    if (m_trace)
        for (const Message& m : splitMessages(bytes).messages) std::cerr << "-> " << describeMessage(m) << "\n";
    asio::error_code error;
    bool done = false;
    // asio::buffer() only points at `bytes`, which stays valid because runUntil() does not return
    // before the handler has run.
    asio::async_write(m_connection->socket, asio::buffer(bytes), [&](const asio::error_code& result, std::size_t) {
        error = result;
        done = true;
    });
    // The server does not read; it may be waiting for us to read.
    if (!m_connection->runUntil(Clock::now() + m_timeout, done) || error == asio::error::operation_aborted)
        throw Failure(m_peer + " takes no more requests (waited " + seconds(m_timeout) + ")");
    if (error) throw Failure("connection to " + m_peer + " lost: " + error.message());
}

std::optional<Message> Session::nextBuffered() {
    Message m;
    switch (m_framer.next(m)) {
    case MessageFramer::Status::Message:
        if (m_trace) std::cerr << "<- " << describeMessage(m) << "\n";
        return m;
    case MessageFramer::Status::NeedMore: return std::nullopt;
    case MessageFramer::Status::BadLength: break;
    }
    throw Failure(m_peer + " sent a message with a length below 4; the stream cannot be read on");
}

Session::Fill Session::fill(Clock::time_point deadline) {
    std::uint8_t buffer[65536];
    asio::error_code error;
    std::size_t count = 0;
    bool done = false;
    m_connection->socket.async_read_some(asio::buffer(buffer), [&](const asio::error_code& result, std::size_t n) {
        error = result;
        count = n;
        done = true;
    });
    m_connection->runUntil(deadline, done);
    // Bytes that arrived just as the deadline passed still count, so this comes before the look at
    // the error.
    if (count > 0) {
        m_framer.addData(buffer, count);
        return Fill::Data;
    }
    if (error == asio::error::operation_aborted) return Fill::TimedOut;
    if (error == asio::error::eof) return Fill::Ended;
    if (error) throw Failure("connection to " + m_peer + " lost: " + error.message());
    return Fill::Data;
}

Message Session::receive(Clock::time_point deadline) {
    for (;;) {
        // One read may bring several messages or part of one, so the framer is emptied first and
        // Fill::Data only means trying again.
        if (auto m = nextBuffered()) return *m;
        switch (fill(deadline)) {
        case Fill::Data: break;
        case Fill::TimedOut: throw Failure("no answer from " + m_peer + " within " + seconds(m_timeout));
        case Fill::Ended: throw Failure(m_peer + " closed the connection");
        }
    }
}

std::optional<Message> Session::receiveUnless(const std::atomic<bool>& stop) {
    // How long a stop may wait to be noticed.
    constexpr auto kStopCheck = std::chrono::milliseconds(100);
    for (;;) {
        if (auto m = nextBuffered()) return m;
        // Looked at only once the framer has no whole message left. A time-out of fill() is no
        // error here: it brings the loop back round to this check.
        if (stop) return std::nullopt;
        if (fill(Clock::now() + kStopCheck) == Fill::Ended) throw Failure(m_peer + " closed the connection");
    }
}

void Session::finish() {
    asio::error_code error;
    m_connection->socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    if (error) return;
    // One deadline covers all the reads, so a server that keeps sending does not prolong the wait.
    // The end of the stream comes as an error and ends the loop.
    const auto deadline = Clock::now() + m_timeout;
    std::uint8_t buffer[65536];
    for (;;) {
        bool done = false;
        std::size_t count = 0;
        m_connection->socket.async_read_some(asio::buffer(buffer), [&](const asio::error_code& result, std::size_t n) {
            error = result;
            count = n;
            done = true;
        });
        if (!m_connection->runUntil(deadline, done) || error || count == 0) return;
    }
}

}  // namespace vurn::cli
