// The real vurn-sim executable: argument wiring, console commands on
// standard input, SIGHUP, and a clean stop.
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>

#include "SimTestSupport.h"

namespace vurn::sim::test {
namespace {

// vurn-sim with its output (both streams) in a file.
struct SimProcess : ChildProcess {
    SimProcess(const std::vector<std::string>& args, const std::string& outputPath)
        : ChildProcess(VURN_SIM_EXECUTABLE, args, outputPath) {}
};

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
