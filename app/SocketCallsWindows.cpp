#include "app/SocketCalls.h"

#include <winsock2.h>

namespace vurn {

void SetNoDelay(wxSocketBase& socket) {
    BOOL noDelay = TRUE;
    socket.SetOption(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

// Winsock takes the wait in whole milliseconds.
bool SetReceiveWait(wxSocketBase& socket, long microseconds) {
    DWORD wait = static_cast<DWORD>((microseconds + 999) / 1000);
    return socket.SetOption(SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// Readable with nothing to read: the peer has closed (or reset) the stream.
bool ServerHasClosed(wxSOCKET_T fd) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval now{0, 0};
    if (::select(0, &readable, nullptr, nullptr, &now) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK) <= 0 && ::WSAGetLastError() != WSAEWOULDBLOCK;
}

// The toolkit's notifications keep the socket non-blocking on Windows: a
// plain send does not wait.
SendResult SendNow(wxSOCKET_T fd, const void* data, std::size_t size) {
    SendResult result;
    const int chunk = size < 0x40000000 ? static_cast<int>(size) : 0x40000000;
    const int sent = ::send(fd, static_cast<const char*>(data), chunk, 0);
    if (sent >= 0) {
        result.sent = static_cast<std::size_t>(sent);
        return result;
    }
    result.full = ::WSAGetLastError() == WSAEWOULDBLOCK;
    result.failed = !result.full;
    return result;
}

std::size_t ReceiveNow(wxSOCKET_T fd, void* buffer, std::size_t size, bool) {
    const int chunk = size < 0x40000000 ? static_cast<int>(size) : 0x40000000;
    const int got = ::recv(fd, static_cast<char*>(buffer), chunk, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// A socket whose events come as window messages cannot block; the callers
// then do without the blocking wait.
bool SetSocketBlocking(wxSOCKET_T fd, bool block) {
    u_long nonBlocking = block ? 0 : 1;
    return ::ioctlsocket(fd, FIONBIO, &nonBlocking) == 0;
}

}  // namespace vurn
