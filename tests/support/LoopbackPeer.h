// A stand-in for the server in tests: listens on a free loopback port, records
// every byte the tool sends and sends what the test tells it to. It runs on a
// thread of its own; every operation is safe to call from the test's thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "link/Messages.h"

namespace testsupport {

class LoopbackPeer {
public:
    // Answers to one framed message from the tool; called on the peer's thread.
    using Responder = std::function<std::vector<vurn::Bytes>(const vurn::Message&)>;

    // `receiveBuffer`, when set, is the kernel's receive buffer of accepted
    // connections in bytes (small, to make a sender's writes back up sooner).
    explicit LoopbackPeer(int receiveBuffer = 0);
    ~LoopbackPeer();

    unsigned short port() const;

    // Connections accepted so far; a new one replaces the current one and
    // starts a new record.
    int acceptCount() const;
    // True once the tool has closed the current connection.
    bool peerClosed() const;

    // Bytes and whole messages received on the current connection.
    vurn::Bytes received() const;
    std::vector<vurn::Message> messages() const;
    // Messages received on the current connection whose type is `type`.
    std::vector<vurn::Message> messagesOfType(std::uint16_t type) const;
    void clearReceived();

    // Sends on the current connection. A connection the tool has opened
    // (its connect has completed) is the current one, even when the peer's
    // thread has not taken it from the listen queue yet.
    void send(const vurn::Bytes& bytes);
    // Closes the current connection (as send means it) from the server's side.
    void closeConnection();
    // Shuts down only the server's sending side (the tool sees the end of
    // the stream); the peer goes on reading and recording what the tool
    // still sends until the tool closes.
    void shutdownSending();

    // When the `nth` message of type `type` arrives on the current or a
    // later connection (recorded, and answered first), the connection is
    // closed (`halfClose`: only its sending side is shut down, as
    // shutdownSending). Once only; `type` 0 cancels.
    void closeOnReceiving(std::uint16_t type, bool halfClose = false, int nth = 1);

    // Sends `bytes` on the current connection from a thread of its own, so
    // that the test's thread (the toolkit's) goes on while the tool reads.
    // One background send at a time; the peer's reading goes on meanwhile.
    void sendInBackground(vurn::Bytes bytes);
    // True once the background send has handed every byte to the kernel (or
    // failed because the connection was closed).
    bool backgroundSendDone() const;
    // Bytes of the background send handed to the kernel so far.
    std::size_t backgroundSent() const;

    void setResponder(Responder responder);

    // Stops and resumes reading from the current connection, as a server
    // that has stopped taking its input.
    void pauseReading(bool paused);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A port on which nothing listens (it was free a moment ago).
unsigned short UnusedPort();

// The messages in `bytes`, framed; stops at an incomplete tail.
std::vector<vurn::Message> Frame(const vurn::Bytes& bytes);

}  // namespace testsupport
