// The real vurn-sim executable: argument wiring, console commands on
// standard input, SIGHUP, and a clean stop.
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SimTestSupport.h"

extern char** environ;

namespace vurn::sim::test {
namespace {

class SimProcess {
public:
    SimProcess(const std::vector<std::string>& args, const std::string& outputPath) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        std::string program = VURN_SIM_EXECUTABLE;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        m_stdin = fds[1];
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }

    ~SimProcess() {
        closeInput();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void write(const std::string& text) { ASSERT_EQ(::write(m_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void closeInput() {
        if (m_stdin >= 0) ::close(m_stdin);
        m_stdin = -1;
    }
    void signal(int s) { ::kill(m_pid, s); }

    // The exit status if the process ends within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

std::uint16_t waitForPortFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        unsigned port = 0;
        if (in >> port && port > 0) return static_cast<std::uint16_t>(port);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

std::vector<ObjectId> listed(TestClient& c) {
    c.send(buildObjectListRequest());
    return parseObjectList(c.expect(MsgObjectList));
}

TEST(SimProcess, ServesConsoleCommandsAndSignals) {
    TempDir dir;
    const std::string installation = dir.file("installation.txt");
    std::ofstream(installation) << "0x12305300 input=0..100\n0x12384200 servo=10..20\n";
    const std::string output = dir.file("output.txt");
    SimProcess sim({"--port", "0", "--port-file", dir.file("port"), "--installation", installation, "--store",
                    dir.file("store.txt"), "--names-stem", "panels", "--trace"},
                   output);
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    ASSERT_NE(port, 0) << readFile(output);

    TestClient client(port);
    client.sendAll({buildVersionRequest(), buildNamesStemRequest(), buildRegisterConnectDisconnect(),
                    buildServoRangeRequest(0x12384200)});
    client.expect(MsgServerVersion);
    EXPECT_EQ(parseNamesStem(client.expect(MsgNamesStem)), "panels");
    EXPECT_EQ(parseServoRange(client.expect(MsgServoRange))->outputMax, 20u);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12305300, 0x12384200}));

    sim.write("unplug 0x12305300\nlist\n");
    client.expect(MsgDisconnectNotice);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12384200}));
    sim.write("plug 0x12305300\n");
    client.expect(MsgConnectNotice);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12305300, 0x12384200}));

    // SIGHUP re-reads the installation file.
    std::ofstream(installation) << "0x12305300 input=0..100\n0x12384200 servo=10..30\n0x12389000\n";
    sim.signal(SIGHUP);
    client.expect(MsgConnectNotice);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12305300, 0x12384200, 0x12389000}));
    // A broken file is refused and the installation stays.
    std::ofstream(installation) << "0x12305300 servo=1..2\n";
    sim.signal(SIGHUP);
    client.send(buildServoRangeRequest(0x12384200));
    EXPECT_EQ(parseServoRange(client.expect(MsgServoRange))->outputMax, 30u);

    // End of input does not stop a server started in the background.
    sim.closeInput();
    std::this_thread::sleep_for(300ms);
    client.sendAll({buildCalStore(0x12384200, 11, 29, 0xFFFFFFFFu), buildVersionRequest()});
    client.expect(MsgServerVersion);

    sim.signal(SIGTERM);
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status) << "did not stop on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(client.closedByServer());

    EXPECT_NE(readFile(dir.file("store.txt")).find("0x12384200 0x0000000B 0x0000001D 0xFFFFFFFF"), std::string::npos);
    const std::string text = readFile(output);
    EXPECT_NE(text.find("0x12305300  unplugged"), std::string::npos) << text;
    EXPECT_NE(text.find("MsgCalStore len=20 id=0x12384200 min=11 max=29"), std::string::npos) << text;
    EXPECT_NE(text.find("line 1:"), std::string::npos) << "the refused file is reported:\n" << text;
}

TEST(SimProcess, StopsOnSigint) {
    TempDir dir;
    SimProcess sim({"--port=0", "--port-file=" + dir.file("port"), "--store=" + dir.file("store.txt")},
                   dir.file("output.txt"));
    ASSERT_NE(waitForPortFile(dir.file("port")), 0);
    sim.signal(SIGINT);
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(SimProcess, RejectsBadArgumentsAndBadInstallation) {
    TempDir dir;
    const std::string bad = dir.file("bad.txt");
    std::ofstream(bad) << "0xZZ\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--port", "70000"}, 2},
        {{"--input-rate", "-1"}, 2},
        {{"--bogus"}, 2},
        {{"--port"}, 2},
        {{"--port", "0", "--installation", bad}, 1},
        {{"--port", "0", "--installation", dir.file("missing.txt")}, 1},
        {{"--port", "0", "--listen", "203.0.113.7"}, 1},  // not an address of this machine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
        SimProcess sim(c.args, dir.file("output.txt"));
        const auto status = sim.wait(5000ms);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.exitCode) << readFile(dir.file("output.txt"));
    }
}

}  // namespace
}  // namespace vurn::sim::test
