// The main window's socket I/O: the engine's queued bytes written to the
// server as far as the socket takes them, what has arrived read and fed to
// the engine, and the wait for a connect. The window owns the socket and the
// engine and decides what a closed connection means; this only moves bytes
// and closes the connection, through the window, when the stream fails.
#pragma once

#include <functional>

#include <wx/socket.h>

#include "link/ClientEngine.h"

class CVURN_SocketIO {
public:
    // `close` ends the connection the window's way (its CloseConnection),
    // which calls Closed().
    CVURN_SocketIO(wxSocketClient& socket, vurn::ClientEngine& engine, std::function<void()> close);

    // Waits for a connect started without waiting, keeping the window painted.
    bool WaitForConnect();
    // True while WaitForConnect waits.
    bool Connecting() const { return m_connecting; }
    // Sets a new connection's socket up for the stream.
    void Opened();
    // The connection was closed: a pass under way stops, the next connection
    // starts not blocking.
    void Closed();

    // Writes what the engine has queued, as far as the socket takes it now;
    // the rest follows on output notifications, so the stream never carries
    // part of a message. `checkPeer` first makes sure the server has not
    // closed: set where the user's action is at stake (a run's messages, an
    // output), so that nothing is taken for sent that the server can no
    // longer answer. Closes the connection when the engine's stream broke or
    // the write failed.
    void FlushOutbox(bool checkPeer = true);
    // One pass of the receive loop: every message that is waiting.
    void ReadMessages();

private:
    // Makes the socket block, a read for a few milliseconds at most, or not;
    // false when that failed. The toolkit's own reads and writes need it not
    // to block.
    bool SetBlocking(bool block);

    wxSocketClient& m_socket;
    vurn::ClientEngine& m_engine;
    std::function<void()> m_close;
    // Counts the connections closed, so that a pass sees its own end.
    unsigned long m_closings = 0;
    bool m_connecting = false;
    bool m_blocking = false;
};
