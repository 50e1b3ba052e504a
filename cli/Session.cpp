#include "cli/Session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/Failure.h"

namespace vurn::cli {

namespace {

using Clock = Session::Clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string seconds(std::chrono::milliseconds timeout) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(timeout.count()) / 1000.0);
    return text;
}

// A connected socket to one address, -1 with `error` set otherwise.
int connectTo(const addrinfo& address, Clock::time_point deadline, int& error) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready;
        while ((ready = ::poll(&p, 1, millisecondsUntil(deadline))) < 0 && errno == EINTR) {
        }
        if (ready <= 0) {
            error = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Every request is a few bytes that the server should see at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

Session::Session(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                 bool trace)
    : m_peer(host + " port " + std::to_string(port)), m_timeout(timeout), m_trace(trace) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    if (rc != 0) {
        if (rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA || rc == EAI_AGAIN)
            throw Failure("unknown host " + host);
        throw Failure("cannot look up " + host + ": " + ::gai_strerror(rc));
    }
    const auto deadline = Clock::now() + timeout;
    int error = 0;
    for (const addrinfo* a = addresses; a && m_fd < 0; a = a->ai_next)
        m_fd = connectTo(*a, deadline, error);
    ::freeaddrinfo(addresses);
    if (m_fd >= 0) return;
    if (error == ETIMEDOUT) throw Failure("no answer from " + m_peer + " within " + seconds(timeout));
    throw Failure("cannot connect to " + m_peer + ": " + std::strerror(error));
}

Session::~Session() {
    if (m_fd >= 0) ::close(m_fd);
}

void Session::send(const Bytes& bytes) {
    if (m_trace)
        for (const Message& m : splitMessages(bytes).messages) std::cerr << "-> " << describeMessage(m) << "\n";
    const auto deadline = Clock::now() + m_timeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The server does not read; it may be waiting for us to read.
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, millisecondsUntil(deadline)) == 0)
                throw Failure(m_peer + " takes no more requests (waited " + seconds(m_timeout) + ")");
            continue;
        }
        throw Failure("connection to " + m_peer + " lost: " + std::strerror(errno));
    }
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

bool Session::waitReadable(std::optional<Clock::time_point> deadline, int wakeFd) {
    pollfd p[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(p, wakeFd >= 0 ? 2 : 1, deadline ? millisecondsUntil(*deadline) : -1);
        // A signal's handler writes to the wake-up descriptor; poll again to see it.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw Failure(std::string("poll: ") + std::strerror(errno));
        if (ready == 0) throw Failure("no answer from " + m_peer + " within " + seconds(m_timeout));
        if (wakeFd >= 0 && (p[1].revents & POLLIN)) return false;
        if (p[0].revents) return true;
    }
}

bool Session::fill() {
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_framer.addData(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        throw Failure("connection to " + m_peer + " lost: " + std::strerror(errno));
    }
}

Message Session::receive(Clock::time_point deadline) {
    for (;;) {
        if (auto m = nextBuffered()) return *m;
        waitReadable(deadline, -1);
        if (!fill()) throw Failure(m_peer + " closed the connection");
    }
}

std::optional<Message> Session::receiveUnless(int wakeFd) {
    for (;;) {
        if (auto m = nextBuffered()) return m;
        if (!waitReadable(std::nullopt, wakeFd)) return std::nullopt;
        if (!fill()) throw Failure(m_peer + " closed the connection");
    }
}

void Session::finish() {
    ::shutdown(m_fd, SHUT_WR);
    const auto deadline = Clock::now() + m_timeout;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
    }
}

}  // namespace vurn::cli
