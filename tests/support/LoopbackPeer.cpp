#include "tests/support/LoopbackPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <asio.hpp>

#include "link/MessageFramer.h"

namespace testsupport {

using asio::ip::tcp;

struct LoopbackPeer::State : std::enable_shared_from_this<LoopbackPeer::State> {
    // Declared before the acceptor and the sockets, which refer to it, so that it is destroyed
    // after them.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::shared_ptr<tcp::socket> current;
    std::thread thread;
    unsigned short port = 0;
    int receiveBuffer = 0;
    bool paused = false;
    std::shared_ptr<tcp::socket> parked;

    // Guards received, accepted, closed and responder, which the test's thread touches too. The
    // connection, framer, pause and close-trigger fields need no lock because only handlers on the
    // peer's thread use them once it runs.
    mutable std::mutex mutex;
    vurn::Bytes received;
    int accepted = 0;
    bool closed = false;
    Responder responder;
    vurn::MessageFramer framer;
    std::uint8_t buffer[65536];
    // closeOnReceiving()
    std::uint16_t closeOn = 0;
    bool closeOnHalf = false;
    int closeOnLeft = 0;
    // sendInBackground()
    std::thread sender;
    std::atomic<bool> senderDone{true};
    std::atomic<bool> stopSender{false};
    std::atomic<std::size_t> senderSent{0};

    // Runs on the peer's thread.
    void close(bool half) {
        if (!current) return;
        asio::error_code ignored;
        if (half) {
            current->shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        // Shut down first: a background send may hold a copy of the descriptor.
        current->shutdown(tcp::socket::shutdown_both, ignored);
        current->close(ignored);
    }

    // Takes the connection in the handler of the wait for it, not in the
    // reactor before its handler runs: a connection is then either still in
    // the listen queue (see connectionWaiting) or already current.
    void accept() {
        acceptor.async_wait(tcp::acceptor::wait_read, [this](const asio::error_code& waitError) {
            if (waitError) return;
            auto socket = std::make_shared<tcp::socket>(io);
            asio::error_code error;
            acceptor.accept(*socket, error);  // non-blocking: the connection may be gone
            if (error) {
                // Each wait serves one connection, so a failed accept must start the next wait or
                // no later client would be taken.
                accept();
                return;
            }
            socket->set_option(tcp::no_delay(true));
            if (receiveBuffer > 0) socket->set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
            if (current) {
                asio::error_code ignored;
                current->close(ignored);
            }
            // A read still pending on the old socket compares itself with this pointer and
            // returns, so its abort does not mark the new connection closed.
            current = socket;
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.clear();
                closed = false;
                ++accepted;
            }
            // Part of a message left from the previous connection would otherwise be joined to the
            // first bytes of this one.
            framer.reset();
            read(socket);
            accept();
        });
    }

    void read(const std::shared_ptr<tcp::socket>& socket) {
        // Pausing does not cancel a read already pending: its bytes are still recorded and
        // answered, and the socket is parked when the next read is due.
        if (paused) {
            parked = socket;
            return;
        }
        socket->async_read_some(asio::buffer(buffer), [this, socket](const asio::error_code& error,
                                                                     std::size_t count) {
            if (socket != current) return;
            if (error) {
                // A client that has said all it will gets the end of the
                // stream too, as from any server.
                if (error == asio::error::eof) close(true);
                std::lock_guard<std::mutex> lock(mutex);
                closed = true;
                return;
            }
            Responder answer;
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.insert(received.end(), buffer, buffer + count);
                // Copied so that the responder runs without the mutex held; a responder set
                // meanwhile applies from the next chunk.
                answer = responder;
            }
            framer.addData(buffer, count);
            vurn::Message message;
            // A chunk may hold several messages or only part of one; the framer keeps the part
            // until later chunks complete it.
            while (framer.next(message) == vurn::MessageFramer::Status::Message) {
                if (answer)
                    for (const vurn::Bytes& reply : answer(message)) write(reply);
                // The count drops only on a matching type: with nth 2 the first match leaves 1 and
                // the second leaves 0, which closes. Clearing closeOn first makes the trigger fire
                // once.
                if (closeOn != 0 && message.type == closeOn && --closeOnLeft == 0) {
                    closeOn = 0;
                    close(closeOnHalf);
                }
            }
            read(socket);
        });
    }

    // True while a connection waits in the listen queue to be accepted.
    bool connectionWaiting() {
        // A listening socket polls readable while its queue holds a connection; the zero timeout
        // makes this a check, not a wait.
        pollfd waiting{acceptor.native_handle(), POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

    void write(const vurn::Bytes& bytes) {
        if (!current) return;
        asio::error_code ignored;
        // Blocks the peer's thread until the kernel has taken all bytes, and nothing is read
        // meanwhile; sendInBackground suits data the client may be slow to take.
        asio::write(*current, asio::buffer(bytes), ignored);
    }
};

LoopbackPeer::LoopbackPeer(int receiveBuffer) : m_state(std::make_shared<State>()) {
    State& s = *m_state;
    s.receiveBuffer = receiveBuffer;
    // Port 0 lets the system choose a free port, which is read back once the socket is bound.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(endpoint.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(endpoint);
    s.acceptor.listen();
    s.acceptor.non_blocking(true);
    s.port = s.acceptor.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when the io_context has no work
    // pending.
    s.accept();
    s.thread = std::thread([state = m_state] { state->io.run(); });
}

LoopbackPeer::~LoopbackPeer() {
    // The sender is stopped and joined first, then the io_context. The peer's thread holds its own
    // reference to the state, so handlers can use a plain this.
    m_state->stopSender = true;
    if (m_state->sender.joinable()) m_state->sender.join();
    m_state->io.stop();
    if (m_state->thread.joinable()) m_state->thread.join();
}

unsigned short LoopbackPeer::port() const { return m_state->port; }

int LoopbackPeer::acceptCount() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->accepted;
}

bool LoopbackPeer::peerClosed() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->closed;
}

vurn::Bytes LoopbackPeer::received() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->received;
}

std::vector<vurn::Message> LoopbackPeer::messages() const { return Frame(received()); }

std::vector<vurn::Message> LoopbackPeer::messagesOfType(std::uint16_t type) const {
    std::vector<vurn::Message> result;
    for (const vurn::Message& m : messages())
        if (m.type == type) result.push_back(m);
    return result;
}

void LoopbackPeer::clearReceived() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Empties the record only. The live framer keeps any partial message, so clear between
    // messages if the record is to be framed afterwards.
    m_state->received.clear();
}

namespace {

// Runs `action` on the peer's thread and waits for it. A connect the tool
// has completed may still wait in the listen queue: what the test does is
// meant for that connection, so its accept goes first.
template <class State>
void OnCurrentConnection(const std::shared_ptr<State>& state, const std::function<void()>& action) {
    // Must not be called from a responder: it would wait on the very thread that has to run the
    // action.
    std::promise<void> done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Posting itself again lets the accept handler run in between. After ten seconds the action
    // runs anyway. The references stay valid because the caller waits below.
    std::function<void()> attempt = [&] {
        if (state->connectionWaiting() && std::chrono::steady_clock::now() < deadline) {
            asio::post(state->io, attempt);
            return;
        }
        action();
        done.set_value();
    };
    asio::post(state->io, attempt);
    done.get_future().wait();
}

}  // namespace

void LoopbackPeer::send(const vurn::Bytes& bytes) {
    OnCurrentConnection(m_state, [&] { m_state->write(bytes); });
}

void LoopbackPeer::closeConnection() {
    OnCurrentConnection(m_state, [&] { m_state->close(false); });
}

void LoopbackPeer::shutdownSending() {
    OnCurrentConnection(m_state, [&] { m_state->close(true); });
}

void LoopbackPeer::closeOnReceiving(std::uint16_t type, bool halfClose, int nth) {
    std::promise<void> done;
    asio::post(m_state->io, [state = m_state, type, halfClose, nth, &done] {
        state->closeOn = type;
        state->closeOnHalf = halfClose;
        state->closeOnLeft = nth;
        done.set_value();
    });
    // Once this returns the trigger is set, so data the test causes to be sent afterwards is
    // checked against it.
    done.get_future().wait();
}

void LoopbackPeer::sendInBackground(vurn::Bytes bytes) {
    State& s = *m_state;
    // Waits for the previous send to end by itself; stopSender is not raised here.
    if (s.sender.joinable()) s.sender.join();
    // A copy of the descriptor, so that the sending thread never uses one
    // that the peer's thread has closed and the system handed out again.
    std::promise<int> got;
    asio::post(s.io, [state = m_state, &got] {
        got.set_value(state->current && state->current->is_open() ? ::dup(state->current->native_handle())
                                                                  : -1);
    });
    const int fd = got.get_future().get();
    // Reset before the thread starts, so the test cannot see the previous send's results as those
    // of this one.
    s.senderSent = 0;
    s.senderDone = false;
    s.stopSender = false;
    s.sender = std::thread([state = m_state, fd, bytes = std::move(bytes)] {
        std::size_t at = 0;
        while (fd >= 0 && at < bytes.size() && !state->stopSender) {
            // MSG_DONTWAIT applies to this call alone, leaving the flags shared with the original
            // descriptor untouched, and MSG_NOSIGNAL turns a broken connection into an error
            // instead of SIGPIPE. If 65536 of 100000 bytes are taken, the next call offers the
            // remaining 34464.
            const ssize_t sent =
                ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                at += static_cast<std::size_t>(sent);
                state->senderSent = at;
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The 50 ms limit brings the loop back to check stopSender even if the client
                // never reads.
                pollfd writable{fd, POLLOUT, 0};
                ::poll(&writable, 1, 50);
                continue;
            }
            break;
        }
        if (fd >= 0) ::close(fd);
        state->senderDone = true;
    });
}

bool LoopbackPeer::backgroundSendDone() const { return m_state->senderDone; }

std::size_t LoopbackPeer::backgroundSent() const { return m_state->senderSent; }

void LoopbackPeer::setResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->responder = std::move(responder);
}

void LoopbackPeer::pauseReading(bool paused) {
    std::promise<void> done;
    asio::post(m_state->io, [state = m_state, paused, &done] {
        state->paused = paused;
        if (!paused && state->parked) {
            auto socket = std::move(state->parked);
            state->parked.reset();
            // A connection accepted during the pause may have replaced the parked one. If the
            // earlier read is still pending nothing is parked, so no second read starts.
            if (socket == state->current) state->read(socket);
        }
        done.set_value();
    });
    done.get_future().wait();
}

unsigned short UnusedPort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The acceptor closes on return, which frees the port; another process could take it before
    // the test uses it.
    return acceptor.local_endpoint().port();
}

std::vector<vurn::Message> Frame(const vurn::Bytes& bytes) {
    vurn::MessageFramer framer;
    framer.addData(bytes.data(), bytes.size());
    std::vector<vurn::Message> messages;
    vurn::Message message;
    while (framer.next(message) == vurn::MessageFramer::Status::Message) messages.push_back(message);
    return messages;
}

}  // namespace testsupport
