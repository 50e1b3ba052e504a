/*
 * Turns the results of POSIX calls and errno into plain values, so that callers need not know the
 * system's error codes.
 */
#include "app/SocketCalls.h"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace vurn {

void SetNoDelay(wxSocketBase& socket) {
    int noDelay = 1;
    socket.SetOption(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

bool SetReceiveWait(wxSocketBase& socket, long microseconds) {
    // The microsecond part must stay below one million: 1500000 becomes 1 s and 500000 µs. Zero in
    // both means no time limit.
    timeval wait{microseconds / 1000000, microseconds % 1000000};
    return socket.SetOption(SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

bool ServerHasClosed(wxSOCKET_T fd) {
    pollfd closed{fd, POLLRDHUP, 0};
    if (::poll(&closed, 1, 0) <= 0) return false;
    // poll reports POLLHUP and POLLERR unasked, so a broken connection counts as closed too.
    return (closed.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

SendResult SendNow(wxSOCKET_T fd, const void* data, std::size_t size) {
    SendResult result;
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a broken connection raises SIGPIPE, which by default
        // ends the process.
        const ssize_t sent = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            result.sent = static_cast<std::size_t>(sent);
            return result;
        }
        // Interrupted before any byte went, so trying again sends nothing twice.
        if (errno == EINTR) continue;
        result.full = errno == EAGAIN || errno == EWOULDBLOCK;
        result.failed = !result.full;
        return result;
    }
}

std::size_t ReceiveNow(wxSOCKET_T fd, void* buffer, std::size_t size, bool wait) {
    const ssize_t got = ::recv(fd, buffer, size, wait ? 0 : MSG_DONTWAIT);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool SetSocketBlocking(wxSOCKET_T fd, bool block) {
    const int flags = ::fcntl(fd, F_GETFL);
    // Changes O_NONBLOCK alone and keeps the descriptor's other flags.
    return flags >= 0 && ::fcntl(fd, F_SETFL, block ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

}  // namespace vurn
