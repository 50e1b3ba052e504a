/*
 * Drives a server over real sockets or as a separate process, blocking the test with a time limit
 * wherever it waits for an answer, an exit or a port number. Incoming bytes take one path: fill
 * reads the socket into the framer, receive takes whole messages out of it, and expect filters
 * those by type. The fixture builds its options first, then starts the server from them, and
 * gathers its error lines under a mutex. Child processes are fed through a pipe and reaped either
 * by wait or by the destructor.
 */
#include "SimTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; passing it on gives the child the test's own
// environment.
extern char** environ;

namespace vurn::sim::test {

TestClient::TestClient(std::uint16_t port, int receiveBuffer) : m_socket(m_io) {
    m_socket.open(asio::ip::tcp::v4());
    // Set before connect because TCP agrees its window scaling during the handshake.
    if (receiveBuffer > 0) m_socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    m_socket.connect({asio::ip::make_address("127.0.0.1"), port});
    m_socket.set_option(asio::ip::tcp::no_delay(true));
}

TestClient::~TestClient() { close(); }

// Blocks until the socket has taken every byte, so a large send to a server that has stopped
// reading needs its own thread. Throws if the connection fails.
void TestClient::send(const Bytes& bytes) { asio::write(m_socket, asio::buffer(bytes)); }

void TestClient::sendAll(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& m : messages) appendMessage(all, m);
    send(all);
}

// Does one read of at most 4096 bytes, which may hold part of a message or several, so callers
// loop. A read error counts as end of input just like an orderly close, and m_eof then stays set.
bool TestClient::fill(std::chrono::milliseconds timeout) {
    if (m_eof) return false;
    pollfd fd{m_socket.native_handle(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t buffer[4096];
    asio::error_code ec;
    const std::size_t n = m_socket.read_some(asio::buffer(buffer), ec);
    if (ec) {
        m_eof = true;
        return false;
    }
    m_framer.addData(buffer, n);
    return true;
}

std::optional<Message> TestClient::receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Message m;
    for (;;) {
        // The framer is asked before the socket, so messages already buffered are still delivered
        // after the server has closed or the time is up.
        const auto status = m_framer.next(m);
        if (status == MessageFramer::Status::Message) return m;
        if (status == MessageFramer::Status::BadLength) {
            ADD_FAILURE() << "server sent a length field below 4";
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0 || !fill(std::max(left, 0ms))) return std::nullopt;
    }
}

Message TestClient::expect(std::uint16_t type, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // All skipped live values share one time budget: if they use up 1500 of 2000 ms, the next
        // receive gets 500. Clamping to 0 still lets a message that is already here be found.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto m = receive(std::max(left, 0ms));
        if (!m) {
            ADD_FAILURE() << "no " << messageTypeName(type) << " within " << timeout.count() << " ms";
            return Message{};
        }
        if (m->type == type) return *m;
        if (m->type == MsgInputValue) continue;
        ADD_FAILURE() << "expected " << messageTypeName(type) << ", got " << describeMessage(*m);
        return *m;
    }
}

Bytes TestClient::receiveBytes(std::chrono::milliseconds timeout) {
    auto m = receive(timeout);
    if (!m) return {};
    // Rebuilt from the parsed type and payload rather than kept from the socket. The result is
    // empty when receive had nothing to give.
    return buildMessage(m->type, m->payload);
}

bool TestClient::closedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_eof && std::chrono::steady_clock::now() < deadline) {
        // The result is ignored because false also means a timeout; only m_eof tells a close.
        // Bytes read here stay in the framer for a later receive.
        fill(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        // Bytes that still arrive before the close are not what we look for.
    }
    return m_eof;
}

void TestClient::shutdownSending() { m_socket.shutdown(asio::ip::tcp::socket::shutdown_send); }

void TestClient::close() {
    asio::error_code ec;
    m_socket.close(ec);
}

Installation mixedInstallation() {
    std::istringstream text(
        "0x12305300 input=0..1023\n"      // two-point axis
        "0x12305400 input=-100..100\n"    // three-point axis
        "0x12305500\n"                    // other
        "0x12384200 servo=1000..2000\n"   // powered servo
        "0x12384300\n"                    // other
        "0x12381000 servo=0..255\n"       // class 0x81 servo
        "0x12389000\n"                    // power
        "0x12489000\n");                  // power on another panel
    // Goes through the real parser; a rejected line fails the test but does not stop it.
    auto result = parseInstallation(text);
    EXPECT_TRUE(result.errors.empty());
    return result.installation;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vurn-sim-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and the name it leaves
    // there is the one to keep.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

SimOptions SimServerTest::options() {
    SimOptions o;
    o.port = 0;
    // The same path on every call within a test, so a server started after stopServer finds the
    // store the earlier one left.
    o.storePath = dir.file("calibrations.txt");
    o.installation = mixedInstallation();
    o.info = [](const std::string&) {};
    o.error = [this](const std::string& line) {
        // Pairs with the lock in errorLines, so lines can be added from another thread while the
        // test copies them.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(line);
    };
    return o;
}

void SimServerTest::startServer(std::optional<SimOptions> o) {
    // The new server is constructed before a previous one is destroyed; call stopServer first if
    // the two must not overlap.
    server = std::make_unique<SimServerThread>(o ? std::move(*o) : options());
}

std::vector<std::string> SimServerTest::errorLines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outputPath, const std::string& errorPath,
                           const std::vector<int>& closed) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order added. It closes both original pipe ends after the
    // dup, since a write end left open in the child would keep it from ever seeing end of input.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errorPath.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes last so that it overrides the redirections: with closed = {1} and no errorPath,
    // descriptor 2 was already duplicated and still writes to the output file.
    for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    // argv wants writable char pointers, hence the copies; they must stay alive and unresized
    // until the spawn returns.
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    m_stdin = fds[1];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void ChildProcess::write(const std::string& text) {
    ASSERT_EQ(::write(m_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void ChildProcess::closeInput() {
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
}

void ChildProcess::signal(int s) { ::kill(m_pid, s); }

// Polls every 10 ms and returns the raw status, to be read with WIFEXITED and its relatives. A
// timeout of zero returns nothing without checking.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the pid may be reused by the system, so the destructor must not kill
            // it.
            m_pid = -1;
            return status;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

std::uint16_t waitForPortFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Reopened on each try; a file that is missing, empty or holds 0 counts as not written
        // yet.
        std::ifstream in(path);
        unsigned port = 0;
        if (in >> port && port > 0) return static_cast<std::uint16_t>(port);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

}  // namespace vurn::sim::test
