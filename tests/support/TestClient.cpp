/*
 * Talks to a server over a blocking loopback socket, with time limits made by polling before a
 * read. fill() moves arrived bytes into m_framer, and receive() takes whole messages out of it for
 * expect() and receiveBytes(). A failed read sets m_eof for good, after which fill() returns at
 * once.
 */
#include "tests/support/TestClient.h"

#include <poll.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace testsupport {

using namespace vurn;

TestClient::TestClient(std::uint16_t port, int receiveBuffer) : m_socket(m_io) {
    m_socket.open(asio::ip::tcp::v4());
    // Set before connecting, because TCP settles its window scaling in the handshake.
    if (receiveBuffer > 0) m_socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    m_socket.connect({asio::ip::make_address("127.0.0.1"), port});
    m_socket.set_option(asio::ip::tcp::no_delay(true));
}

TestClient::~TestClient() { close(); }

void TestClient::send(const Bytes& bytes) { asio::write(m_socket, asio::buffer(bytes)); }

void TestClient::sendAll(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& m : messages) appendMessage(all, m);
    send(all);
}

bool TestClient::fill(std::chrono::milliseconds timeout) {
    if (m_eof) return false;
    pollfd fd{m_socket.native_handle(), POLLIN, 0};
    // Timeout and poll error both end here without setting m_eof, so a later call can still read.
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t buffer[65536];
    asio::error_code ec;
    const std::size_t n = m_socket.read_some(asio::buffer(buffer), ec);
    if (ec) {
        m_eof = true;
        return false;
    }
    m_framer.addData(buffer, n);
    return true;
}

std::optional<Message> TestClient::receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Message m;
    for (;;) {
        // Asks the framer before the socket: one read can bring several messages, and those left
        // over are still delivered after the server closes.
        const auto status = m_framer.next(m);
        if (status == MessageFramer::Status::Message) return m;
        if (status == MessageFramer::Status::BadLength) {
            ADD_FAILURE() << "server sent a length field below 4";
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0 || !fill(std::max(left, 0ms))) return std::nullopt;
    }
}

Message TestClient::expect(std::uint16_t type, std::chrono::milliseconds timeout) {
    // One deadline covers the skipped messages too, so a steady stream of input values cannot
    // prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto m = receive(std::max(left, 0ms));
        if (!m) {
            ADD_FAILURE() << "no " << messageTypeName(type) << " within " << timeout.count() << " ms";
            return Message{};
        }
        // Tested before the skip below, so that a caller can expect MsgInputValue itself.
        if (m->type == type) return *m;
        if (m->type == MsgInputValue) continue;
        ADD_FAILURE() << "expected " << messageTypeName(type) << ", got " << describeMessage(*m);
        return *m;
    }
}

Bytes TestClient::receiveBytes(std::chrono::milliseconds timeout) {
    auto m = receive(timeout);
    if (!m) return {};
    // Built anew from type and payload, as the framer hands out parsed messages.
    return buildMessage(m->type, m->payload);
}

bool TestClient::closedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_eof && std::chrono::steady_clock::now() < deadline) {
        // The result is not needed, as m_eof tells a close from a timeout. Bytes read here stay in
        // the framer for receive().
        fill(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        // Bytes that still arrive before the close are not what we look for.
    }
    return m_eof;
}

void TestClient::shutdownSending() { m_socket.shutdown(asio::ip::tcp::socket::shutdown_send); }

void TestClient::close() {
    // Keeps close() from throwing, which the destructor relies on.
    asio::error_code ec;
    m_socket.close(ec);
}

}  // namespace testsupport
