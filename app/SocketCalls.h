// The few calls the window makes on its socket's descriptor beside the
// toolkit's client, for the speed of the stream: one file for each kind of
// system (POSIX sockets, Winsock).
#pragma once

#include <cstddef>

#include <wx/socket.h>

namespace vurn {

// Each message goes out with its own write; without this, a request that
// follows another waits for the peer's delayed acknowledgement.
void SetNoDelay(wxSocketBase& socket);

// A read that blocks gives up after `microseconds`; false when the system
// refused (the read may then wait longer).
bool SetReceiveWait(wxSocketBase& socket, long microseconds);

// True once the server has closed the connection (or at least its sending
// side), without reading anything.
bool ServerHasClosed(wxSOCKET_T fd);

// What a write that does not wait did.
struct SendResult {
    std::size_t sent = 0;
    bool full = false;    // nothing went: the socket takes no more now
    bool failed = false;  // the connection is broken
};
SendResult SendNow(wxSOCKET_T fd, const void* data, std::size_t size);

// What a read took: 0 when nothing was there (or the stream ended or
// failed, which the toolkit's own notification then reports). `wait`: on a
// blocking socket, waits up to the receive wait.
std::size_t ReceiveNow(wxSOCKET_T fd, void* buffer, std::size_t size, bool wait);

// Makes the socket block or not; false when it cannot.
bool SetSocketBlocking(wxSOCKET_T fd, bool block);

}  // namespace vurn
