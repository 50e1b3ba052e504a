// A small blocking client for the wire protocol: whole messages out, the
// next framed message in with a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <asio.hpp>

#include "link/MessageFramer.h"
#include "link/Messages.h"

namespace testsupport {

using namespace std::chrono_literals;
using vurn::Bytes;
using vurn::Message;

class TestClient {
public:
    // receiveBuffer > 0 shrinks the socket's receive buffer, so that a
    // client that does not read stalls the server's writes sooner.
    explicit TestClient(std::uint16_t port, int receiveBuffer = 0);
    ~TestClient();

    void send(const Bytes& bytes);
    // Several messages in one write.
    void sendAll(const std::vector<Bytes>& messages);

    // The next whole message, or nothing when none comes within `timeout` or
    // the server closed the connection.
    std::optional<Message> receive(std::chrono::milliseconds timeout = 2000ms);
    // The next message of `type`, skipping live input values; fails the test
    // when another message comes first or none in time.
    Message expect(std::uint16_t type, std::chrono::milliseconds timeout = 2000ms);
    // The next message as raw bytes (header included).
    Bytes receiveBytes(std::chrono::milliseconds timeout = 2000ms);
    // True when the server closes the connection within `timeout`.
    bool closedByServer(std::chrono::milliseconds timeout = 2000ms);
    // Ends what we send; the server's answers can still come.
    void shutdownSending();
    void close();

private:
    // Reads what arrives within `timeout` into the framer; false on timeout or EOF.
    bool fill(std::chrono::milliseconds timeout);

    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    vurn::MessageFramer m_framer;
    bool m_eof = false;
};

}  // namespace testsupport
