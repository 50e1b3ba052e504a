// The real vurn-sim and its console: serving never waits for an output
// nobody reads, input is read at the pace the server answers it, and a
// server started in the background of a shell serves at once.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "tests/support/SimServerFixture.h"

namespace vurn::sim::test {
namespace {

// A pipe whose writing end a child takes as its output ("/dev/fd/N"),
// and whose reading end nobody reads.
struct UnreadPipe {
    int fds[2] = {-1, -1};
    UnreadPipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~UnreadPipe() {
        for (int fd : fds) ::close(fd);
    }
    ChildProcess::Stream output() const { return ChildProcess::Stream::file("/dev/fd/" + std::to_string(fds[1])); }
};

// A figure of /proc/PID/FILE's "NAME:" line (status in kB, io in bytes).
std::size_t procFigure(pid_t pid, const std::string& file, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
    return 0;
}

std::vector<std::string> serverArgs(const TempDir& dir) {
    return {"--port", "0", "--port-file", dir.file("port"), "--store", dir.file("store.txt")};
}

void expectStopsCleanly(ChildProcess& sim) {
    sim.signal(SIGTERM);
    const auto status = sim.wait(10000ms);
    ASSERT_TRUE(status) << "did not stop";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// --trace into a pipe nobody reads, and a flood of clients that each cause
// an error line: a client is still answered, and the server still stops.
TEST(SimConsole, AnOutputNobodyReadsHoldsUpNoClient) {
    TempDir dir;
    UnreadPipe pipe;
    std::vector<std::string> args = serverArgs(dir);
    args.push_back("--trace");
    ChildProcess sim(VURN_SIM_EXECUTABLE, args, {{}, pipe.output(), pipe.output()});
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    ASSERT_NE(port, 0);

    TestClient chatty(port);
    for (int round = 0; round < 20; ++round) {
        chatty.sendAll(std::vector<Bytes>(100, buildVersionRequest()));
        for (int i = 0; i < 100; ++i) chatty.expect(MsgServerVersion, 10000ms);
    }
    const Bytes tooShort = {0x03, 0x01, 0x00, 0x02};
    for (int batch = 0; batch < 15; ++batch) {
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < 100; ++i) {
            clients.push_back(std::make_unique<TestClient>(port));
            clients.back()->send(tooShort);
        }
        for (auto& c : clients) ASSERT_TRUE(c->closedByServer(10000ms));
    }
    TestClient late(port);
    late.sendAll({buildVersionRequest(), buildObjectListRequest()});
    late.expect(MsgServerVersion);
    late.expect(MsgObjectList);
    expectStopsCleanly(sim);
}

// Console input is read only as fast as its commands are answered, and a
// line without end is refused without being kept: memory stays flat.
TEST(SimConsole, InputIsReadAtThePaceOfItsAnswers) {
    TempDir dir;
    {
        std::ofstream commands(dir.file("commands"));
        for (int i = 0; i < 2000000; ++i) commands << "list\n";
    }
    constexpr std::size_t kFlatKiB = 64 * 1024;
    const struct {
        const char* name;
        std::string input;
        bool outputRead;
    } cases[] = {
        {"list after list, output unread", dir.file("commands"), false},
        {"a line without end", "/dev/zero", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnreadPipe pipe;
        const ChildProcess::Stream out = c.outputRead ? ChildProcess::Stream::file(dir.file("output")) : pipe.output();
        ChildProcess sim(VURN_SIM_EXECUTABLE, serverArgs(dir), {ChildProcess::Stream::file(c.input), out, out});
        ASSERT_NE(waitForPortFile(dir.file("port")), 0);
        // Long enough for the whole file, or 64 MiB of zeros, to be read
        // when nothing holds the reading back.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline && procFigure(sim.pid(), "io", "rchar") < (256u << 20))
            std::this_thread::sleep_for(50ms);
        EXPECT_LT(procFigure(sim.pid(), "status", "VmHWM"), kFlatKiB);
        if (!c.outputRead) {
            EXPECT_LT(procFigure(sim.pid(), "io", "rchar"), std::size_t(1) << 20) << "read on while answers wait";
        }
        expectStopsCleanly(sim);
        std::filesystem::remove(dir.file("port"));
    }
}

// A shell with job control on a terminal of its own.
class ShellOnATerminal {
public:
    ShellOnATerminal() {
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        EXPECT_GT(m_pid, 0);
    }
    ~ShellOnATerminal() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_master);
    }
    void type(const std::string& text) { EXPECT_EQ(::write(m_master, text.data(), text.size()), ssize_t(text.size())); }
    // True once `text` has shown on the terminal since the last look.
    bool shows(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            if (const auto at = m_seen.find(text); at != std::string::npos) {
                m_seen.erase(0, at + text.size());
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_seen.append(buffer, std::size_t(n));
        }
    }
    const std::string& seen() const { return m_seen; }

private:
    int m_master = -1;
    pid_t m_pid = -1;
    std::string m_seen;
};

// `vurn-sim &` serves at once instead of being stopped for reading its
// console in the background; `fg` gives the console back.
TEST(SimConsole, ServesFromTheBackgroundOfAShell) {
    TempDir dir;
    ShellOnATerminal shell;
    shell.type("PS1='ready> '\n");
    ASSERT_TRUE(shell.shows("ready> ")) << shell.seen();
    shell.type("'" + std::string(VURN_SIM_EXECUTABLE) + "' --port 0 --port-file " + dir.file("port") + " --store " +
               dir.file("store.txt") + " &\n");
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    ASSERT_NE(port, 0) << shell.seen();
    TestClient client(port);
    client.sendAll({buildVersionRequest()});
    client.expect(MsgServerVersion);
    shell.type("jobs\n");
    EXPECT_TRUE(shell.shows("Running")) << shell.seen();
    client.sendAll({buildVersionRequest()});
    client.expect(MsgServerVersion);

    shell.type("fg\n");
    ASSERT_TRUE(shell.shows("vurn-sim")) << shell.seen();
    shell.type("list\n");
    EXPECT_TRUE(shell.shows("objects plugged, 1 client(s)")) << shell.seen();
    shell.type("\x03");
    EXPECT_TRUE(client.closedByServer(10000ms));
    ASSERT_TRUE(shell.shows("ready> ")) << shell.seen();
    shell.type("echo done-$?\n");
    EXPECT_TRUE(shell.shows("done-0")) << shell.seen();
}

}  // namespace
}  // namespace vurn::sim::test
