// A small blocking client for the wire protocol and a fixture that runs a
// vurn-sim server in-process on a free port, with its store in a fresh
// temporary directory.
#pragma once

#include <chrono>
#include <sys/types.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>
#include <gtest/gtest.h>

#include "link/MessageFramer.h"
#include "link/Messages.h"
#include "sim/SimServer.h"

namespace vurn::sim::test {

using namespace std::chrono_literals;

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
    MessageFramer m_framer;
    bool m_eof = false;
};

// An installation of one of each kind, small enough to reason about.
Installation mixedInstallation();

// A directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

class SimServerTest : public ::testing::Test {
protected:
    // The server reports through members below; it must go first.
    ~SimServerTest() override { server.reset(); }

    // Options for a server on a free loopback port with its store in dir.
    SimOptions options();
    // Starts the server with `o` (or options()).
    void startServer(std::optional<SimOptions> o = std::nullopt);
    void stopServer() { server.reset(); }
    std::uint16_t port() const { return server->port(); }
    std::vector<std::string> errorLines();

    TempDir dir;
    std::unique_ptr<SimServerThread> server;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

std::string readFile(const std::string& path);

// A program run for a test: standard input a pipe, standard output into
// `outputPath`, standard error into `errorPath` (or the same file when that
// is empty), and the descriptors in `closed` (of 0, 1 and 2) closed instead.
// Killed at the end if it still runs.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& outputPath, const std::string& errorPath = "",
                 const std::vector<int>& closed = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const std::string& text);
    void closeInput();
    void signal(int s);
    pid_t pid() const { return m_pid; }
    // The wait status if the process ends within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

// The port a server started with --port-file wrote there, or 0 after 10 s.
std::uint16_t waitForPortFile(const std::string& path);

}  // namespace vurn::sim::test
