// A minimal blocking client for the benchmarks: one TCP_NODELAY socket, a
// framer, and reads that give up after a timeout instead of hanging.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/MessageFramer.h"
#include "link/Messages.h"

namespace vurn::bench {

// Gives a benchmark a blocking loopback connection and a temporary directory to run a server in.
// Constructing the client connects at once; after that, send pushes raw bytes out and receive
// feeds whatever arrives through the framer until a whole message comes out. Setup and send
// failures throw, while a silent or closed connection ends receive with an empty result. Both
// classes release what they hold in their destructors.
class BenchClient {
public:
    explicit BenchClient(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0) throw std::runtime_error("socket");
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect");
    }
    ~BenchClient() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;

    void send(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // The kernel may take only part of the bytes, so the loop goes on from `done`.
            // MSG_NOSIGNAL turns a connection closed by the peer into an error here instead of a
            // SIGPIPE that ends the process.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            done += static_cast<std::size_t>(n);
        }
    }

    // The next message, or nothing after `timeout` without one.
    std::optional<Message> receive(std::chrono::milliseconds timeout) {
        Message m;
        for (;;) {
            // The framer is asked before the socket, since one read can bring several messages and
            // polling first could wait while one is already held.
            const auto status = m_framer.next(m);
            if (status == MessageFramer::Status::Message) return m;
            if (status == MessageFramer::Status::BadLength) throw std::runtime_error("bad length from server");
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
            const ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n <= 0) return std::nullopt;
            m_framer.addData(m_buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    MessageFramer m_framer;
    std::uint8_t m_buffer[65536];
};

// A directory for the server's store, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vurn-sim-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // string.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~ScratchDir() {
        // With an error code remove_all reports a failed removal there instead of throwing out of
        // a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace vurn::bench
