#include "app/VURN_SocketIO.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "app/SocketCalls.h"

namespace {
// The toolkit would wait ten minutes for an address that does not answer.
constexpr long kConnectTimeoutMs = 10000;
// The longest a read waits while the socket blocks (see ReadMessages).
constexpr long kBlockingReadWaitUs = 2000;
// Bytes taken from the socket per input notification, so that a server that
// never stops sending cannot keep the window from repainting: what is left
// makes the socket notify again, and that notification waits its turn in the
// toolkit's loop behind paints, timers and the user's input.
constexpr std::size_t kMaxReadPerNotification = 256 * 1024;
// How long one input notification may wait for answers of the query chain.
constexpr auto kMaxChainWait = std::chrono::milliseconds(16);
}  // namespace

CVURN_SocketIO::CVURN_SocketIO(wxSocketClient& socket, vurn::ClientEngine& engine, std::function<void()> close)
    : m_socket(socket), m_engine(engine), m_close(std::move(close)) {}

bool CVURN_SocketIO::WaitForConnect() {
    m_connecting = true;
    // No user input while waiting (a second connect, a quit); paints go on.
    wxWindowDisabler disabler;
    wxStopWatch watch;
    bool finished = false;
    while (!(finished = m_socket.WaitOnConnect(0, 0)) && watch.Time() < kConnectTimeoutMs) {
        wxMilliSleep(5);
        if (wxTheApp) wxTheApp->Yield(true);
    }
    m_connecting = false;
    return finished && m_socket.IsConnected();
}

void CVURN_SocketIO::Opened() {
    vurn::SetNoDelay(m_socket);
    m_blocking = false;
    vurn::SetReceiveWait(m_socket, kBlockingReadWaitUs);
}

void CVURN_SocketIO::Closed() {
    m_blocking = false;
    ++m_closings;
}

void CVURN_SocketIO::FlushOutbox(bool checkPeer) {
    if (m_engine.broken()) {
        m_close();
        return;
    }
    if (!m_socket.IsConnected() || m_engine.pendingSize() == 0) return;
    const wxSOCKET_T fd = m_socket.GetSocket();
    // The server may have closed before the toolkit reports the loss (its
    // report waits for the event loop); whatever is written until then only
    // seems to go out.
    if (checkPeer && vurn::ServerHasClosed(fd)) {
        m_close();
        return;
    }
    while (m_engine.pendingSize() > 0) {
        // Written to the descriptor directly: the toolkit's write would also
        // arm a notification for every message.
        const vurn::SendResult sent = vurn::SendNow(fd, m_engine.pendingData(), m_engine.pendingSize());
        if (sent.sent > 0) {
            m_engine.sent(sent.sent);
            continue;
        }
        if (sent.full && SetBlocking(false)) {
            // The socket is full. The toolkit's write, finding it full too,
            // arms the notification that says when it can take more.
            m_socket.SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG | wxSOCKET_OUTPUT_FLAG);
            m_socket.Write(m_engine.pendingData(), m_engine.pendingSize());
            m_engine.sent(m_socket.LastWriteCount());
            if (m_engine.pendingSize() > 0) return;
            continue;
        }
        m_close();
        return;
    }
    m_socket.SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
}

void CVURN_SocketIO::ReadMessages() {
    const unsigned long closings = m_closings;
    const auto start = std::chrono::steady_clock::now();
    const wxSOCKET_T fd = m_socket.GetSocket();

    std::uint8_t buffer[16384];
    std::size_t total = 0;
    // The toolkit's read also re-arms the input notification; once that is
    // done, reading the descriptor directly spares the re-arming per answer.
    bool armed = false;
    // The next read waits for the chain's next answer.
    bool wait = false;
    for (;;) {
        bool answered = true;
        while (total < kMaxReadPerNotification) {
            std::size_t count = 0;
            if (!armed) {
                m_socket.Read(buffer, sizeof buffer);
                count = m_socket.LastReadCount();
                armed = true;
            } else {
                count = vurn::ReceiveNow(fd, buffer, sizeof buffer, wait);
            }
            if (wait && count == 0) answered = false;
            wait = false;
            if (count == 0) break;
            m_engine.feed(buffer, count);
            total += count;
            if (count < sizeof buffer) break;
        }
        if (!answered) break;

        const bool whole = m_engine.handleWaiting();
        // Answers to the chain go out at once, without the check for a
        // closed server: a query nobody answers any more costs nothing, and
        // the loss is reported on its own.
        FlushOutbox(false);
        if (!whole && closings == m_closings) m_close();
        if (closings != m_closings) return;

        // While the state-query chain runs, the next answer is usually a few
        // microseconds away: waiting for it here, briefly and within one
        // frame's time, saves a pass through the event loop per object. The
        // socket blocks for the rest of the pass, so that the wait is the
        // read itself.
        if (!m_engine.awaitingAnswer() || total >= kMaxReadPerNotification ||
            std::chrono::steady_clock::now() - start > kMaxChainWait || !SetBlocking(true))
            break;
        wait = true;
    }
    // A socket that cannot be made non-blocking again cannot serve the
    // toolkit's reads.
    if (!SetBlocking(false)) m_close();
    // Bytes left in the socket are not read on here: the toolkit's read
    // above re-armed the input notification, which comes back for them
    // after the loop has painted and run its timers. (Reading on from a
    // queued call would run inside the same pass over queued events, and a
    // server that never stops sending would hold the window still.)
}

bool CVURN_SocketIO::SetBlocking(bool block) {
    if (block == m_blocking) return true;
    if (!vurn::SetSocketBlocking(m_socket.GetSocket(), block)) return false;
    m_blocking = block;
    return true;
}
