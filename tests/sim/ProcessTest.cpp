// The real vurn-sim executable: argument wiring, console commands on
// standard input, SIGHUP, and a clean stop.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Version.h"
#include "sim/CalibrationStore.h"
#include "tests/support/SimServerFixture.h"

namespace vurn::sim::test {
namespace {

// vurn-sim with its output (both streams) in a file.
struct SimProcess : ChildProcess {
    // Started directly, so pid() and signal() reach the server itself. Tests that need a wrapper
    // (unshare, prlimit) or closed descriptors build a ChildProcess themselves.
    SimProcess(const std::vector<std::string>& args, const std::string& outputPath)
        : ChildProcess(VURN_SIM_EXECUTABLE, args, outputPath) {}
};

// Waits until `text` shows in the file at `path`; false after 10 s.
bool waitForText(const std::string& path, const std::string& text) {
    // The steady clock keeps the limit at 10 s even if the system time is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole file is read again on each turn, so text that arrives in two writes is still
        // found, and text already there is found at once without a sleep.
        if (readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Does not end the test, so several parts can be checked in a row. The text is cut to 2000
// characters because some cases work with files of 100000 bytes and more, which would bury the
// failure.
void expectHolds(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << text.substr(0, 2000);
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // in "aaa" twice.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Gives the names directly in `dir`, not those in its subfolders. A folder or a link counts by its
// own name.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // A directory is iterated in no particular order; sorted names can be compared with a literal
    // list or with an earlier call.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ObjectId> listed(TestClient& c) {
    c.send(buildObjectListRequest());
    return parseObjectList(c.expect(MsgObjectList));
}

TEST(SimProcess, ServesConsoleCommandsAndSignals) {
    TempDir dir;
    const std::string installation = dir.file("installation.txt");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server starts and reads it.
    std::ofstream(installation) << "0x12305300 input=0..100\n0x12384200 servo=10..20\n";
    const std::string output = dir.file("output.txt");
    // Port 0 lets the system choose a free port, so tests can run side by side; the port file
    // tells which one it was.
    SimProcess sim({"--port", "0", "--port-file", dir.file("port"), "--installation", installation, "--store",
                    dir.file("store.txt"), "--names-stem", "panels", "--trace"},
                   output);
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    // 0 means that no port came; the server's output then says why.
    ASSERT_NE(port, 0) << readFile(output);

    TestClient client(port);
    // The client registers for notices before anything is unplugged: the steps below wait for a
    // notice to know that a console command or a signal has taken effect.
    client.sendAll({buildVersionRequest(), buildNamesStemRequest(), buildRegisterConnectDisconnect(),
                    buildServoRangeRequest(0x12384200)});
    client.expect(MsgServerVersion);
    EXPECT_EQ(parseNamesStem(client.expect(MsgNamesStem)), "panels");
    // 20 is the upper end of servo=10..20 in the installation file.
    EXPECT_EQ(parseServoRange(client.expect(MsgServoRange))->outputMax, 20u);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12305300, 0x12384200}));

    // Console and socket are separate inputs, so the disconnect notice is awaited before the list
    // is asked for. The console's own "list" is given while the object is still unplugged; what it
    // prints is checked in the output at the end.
    sim.write("unplug 0x12305300\nlist\n");
    client.expect(MsgDisconnectNotice);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12384200}));
    sim.write("plug 0x12305300\n");
    client.expect(MsgConnectNotice);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12305300, 0x12384200}));

    // SIGHUP re-reads the installation file.
    std::ofstream(installation) << "0x12305300 input=0..100\n0x12384200 servo=10..30\n0x12389000\n";
    // Only the new object 0x12389000 can bring a connect notice here, since the other two are
    // already plugged in. The notice shows that the file was read again.
    sim.signal(SIGHUP);
    client.expect(MsgConnectNotice);
    EXPECT_EQ(listed(client), (std::vector<ObjectId>{0x12305300, 0x12384200, 0x12389000}));
    // A broken file is refused and the installation stays.
    std::ofstream(installation) << "0x12305300 servo=1..2\n";
    // This file gives 0x12305300 a servo although it was an input, and leaves out 0x12384200. Had
    // it been taken, the request below would ask for an object no longer there.
    sim.signal(SIGHUP);
    client.send(buildServoRangeRequest(0x12384200));
    EXPECT_EQ(parseServoRange(client.expect(MsgServoRange))->outputMax, 30u);

    // End of input does not stop a server started in the background.
    sim.closeInput();
    // The server gives no sign when its input ends, so there is nothing to wait for but time. The
    // store and the version answer that follow show it still serves.
    std::this_thread::sleep_for(300ms);
    // The test awaits no answer to a store. The version request sent after it serves as the mark:
    // once its answer is here, the store has been handled. Other tests below use the same pair.
    client.sendAll({buildCalStore(0x12384200, 11, 29, 0xFFFFFFFFu), buildVersionRequest()});
    client.expect(MsgServerVersion);

    sim.signal(SIGTERM);
    // The status is empty if the server still runs after 5 s, so it has to be tested before it is
    // dereferenced.
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status) << "did not stop on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(client.closedByServer());

    // The store file has hexadecimal numbers of eight digits: 11 is written 0x0000000B and 29 is
    // 0x0000001D. The trace line checked below shows the same values in decimal.
    EXPECT_NE(readFile(dir.file("store.txt")).find("0x12384200 0x0000000B 0x0000001D 0xFFFFFFFF"), std::string::npos);
    const std::string text = readFile(output);
    EXPECT_NE(text.find("0x12305300  unplugged"), std::string::npos) << text;
    EXPECT_NE(text.find("MsgCalStore len=20 id=0x12384200 min=11 max=29"), std::string::npos) << text;
    EXPECT_NE(text.find("line 1:"), std::string::npos) << "the refused file is reported:\n" << text;
}

TEST(SimProcess, StopsOnSigint) {
    TempDir dir;
    // The options are given here as --name=value in one argument; the other tests pass name and
    // value as two.
    SimProcess sim({"--port=0", "--port-file=" + dir.file("port"), "--store=" + dir.file("store.txt")},
                   dir.file("output.txt"));
    // The signal may only be sent once the server is up. Before its handler is in place, SIGINT
    // would end the process by the signal, and WIFEXITED would be false.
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
        // 2 for a command line that is itself wrong, 1 for a well-formed one with which the server
        // cannot start, 0 for help.
        int exitCode;
    };
    // The first bad port is above 65535, the largest there is. "nan" is a case of its own because
    // it parses as a floating-point number and compares false with any bound.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--port", "70000"}, 2},
        {{"--input-rate", "-1"}, 2},
        {{"--input-rate", "nan"}, 2},
        {{"--verbose", "extra"}, 2},
        {{"--bogus"}, 2},
        {{"--port"}, 2},
        {{"--port", "0", "--installation", bad}, 1},
        {{"--port", "0", "--installation", dir.file("missing.txt")}, 1},
        {{"--port", "0", "--listen", "203.0.113.7"}, 1},  // not an address of this machine
    };
    for (const Case& c : cases) {
        // Names the case by its first and last argument, as in "--port 70000", or by the one
        // argument if there is no other.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
        SimProcess sim(c.args, dir.file("output.txt"));
        // No signal is sent: the process has to end by itself. One that wrongly accepted its
        // arguments would go on serving, and the wait would come back empty.
        const auto status = sim.wait(5000ms);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.exitCode) << readFile(dir.file("output.txt"));
    }
}

TEST(SimProcess, PrintsItsVersionAndNamesABusyPort) {
    TempDir dir;
    {
        SimProcess sim({"--version"}, dir.file("output.txt"));
        const auto status = sim.wait(5000ms);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        // Compared whole, so nothing else may be printed on either stream. The literals are joined
        // by the compiler, which needs VURN_VERSION to be a string literal.
        EXPECT_EQ(readFile(dir.file("output.txt")), "vurn-sim " VURN_VERSION "\n");
    }
    {
        // Values named in words, with their defaults.
        SimProcess sim({"--help"}, dir.file("output.txt"));
        ASSERT_TRUE(sim.wait(5000ms));
        const std::string help = readFile(dir.file("output.txt"));
        for (const char* text : {"  --port PORT             port to listen on; 0 picks a free one (default:\n",
                                 "  --input-rate HZ ", "hold ID VALUE"})
            EXPECT_NE(help.find(text), std::string::npos) << text << " in:\n" << help;
        // The value names are words such as PORT and HZ; the name of a number type must not show
        // in their place.
        EXPECT_EQ(help.find("UINT"), std::string::npos) << help;
    }
    asio::io_context io;
    // Port 0 gives the acceptor a free port, and it listens there until the test ends, so the
    // server's own bind to that port must fail.
    asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(taken.local_endpoint().port());
    SimProcess sim({"--port", port, "--store", dir.file("store.txt")}, dir.file("output.txt"));
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    const std::string output = readFile(dir.file("output.txt"));
    EXPECT_NE(output.find("127.0.0.1 port " + port), std::string::npos) << output;
    EXPECT_NE(output.find("--port"), std::string::npos) << output;
}

// A second server on a store in use refuses to start and says who holds it.
TEST(SimProcess, RefusesAStoreAnotherServerHolds) {
    TempDir dir;
    SimProcess first({"--port", "0", "--port-file", dir.file("port"), "--store", dir.file("store.txt")},
                     dir.file("first.txt"));
    // The second server may start only when the first one has the store, and the port file is the
    // sign for that. Without this wait either of them could be the one refused.
    ASSERT_NE(waitForPortFile(dir.file("port")), 0) << readFile(dir.file("first.txt"));
    // With port 0 and an output file of its own, this server shares nothing with the first but the
    // store, so the refusal can have no other cause.
    SimProcess second({"--port", "0", "--store", dir.file("store.txt")}, dir.file("second.txt"));
    const auto status = second.wait(5000ms);
    ASSERT_TRUE(status) << "started on a store in use";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    expectHolds(readFile(dir.file("second.txt")), "vurn-sim: calibration store " + dir.file("store.txt") +
                                                       " is in use by another server, process " +
                                                       std::to_string(first.pid()));
}

// What a client has seen stored (an answer to a later request came) is in
// the file, however soon after that answer the server is killed.
TEST(SimProcess, KillingItLosesNoStoreAClientSawDone) {
    TempDir dir, logs;
    const std::string store = dir.file("store.txt");
    // A batch per round, to objects of the demo installation.
    const ObjectId ids[] = {0x12305300, 0x12305400, 0x12384200, 0x12481000, 0x12505401, 0x12584200};
    // Five rounds on one store: from the second on, the server starts from the file that a killed
    // one left. The round number is part of the stored values, so a record left over from round 2
    // cannot pass for one of round 3.
    for (std::uint32_t round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        SimProcess sim({"--port", "0", "--port-file", dir.file("port"), "--store", store}, logs.file("output.txt"));
        const std::uint16_t port = waitForPortFile(dir.file("port"));
        ASSERT_NE(port, 0) << readFile(logs.file("output.txt"));
        TestClient client(port);
        std::vector<Bytes> batch;
        // The first argument is the object and the other three are its values: in round 3,
        // 0x12305300 is stored as {3, 0x12305300, 3}.
        for (ObjectId id : ids) batch.push_back(buildCalStore(id, round, id, round));
        batch.push_back(buildVersionRequest());
        client.sendAll(batch);
        client.expect(MsgServerVersion);
        // SIGKILL cannot be caught, so nothing can be saved on the way out. What is in the file
        // was written before this.
        sim.signal(SIGKILL);
        ASSERT_TRUE(sim.wait(5000ms));
        // A killed server cannot remove its port file. If it stayed, the next round could read the
        // old port and connect to nobody.
        std::filesystem::remove(dir.file("port"));

        // Read with the server's own store class once the process is gone, so the check goes by
        // the same rules as a restart.
        CalibrationStore stored(store);
        EXPECT_FALSE(stored.load().failure);
        for (ObjectId id : ids) {
            // Ends the test if the record is missing, since the next line dereferences the
            // pointer.
            ASSERT_NE(stored.find(id), nullptr) << std::hex << id;
            EXPECT_EQ(*stored.find(id), (CalRecord{round, id, round})) << std::hex << id;
        }
    }
}

// Started with standard input, output and error closed, the server opens
// /dev/null on them: no socket or store file takes their numbers and gets
// the trace.
TEST(SimProcess, ClosedStandardDescriptorsAreNeverASocketOrTheStore) {
    TempDir dir;
    // The last argument lists the descriptors the child starts without. --trace and --verbose make
    // it write much, so a socket or the store on descriptor 1 or 2 would soon be hit.
    ChildProcess sim(VURN_SIM_EXECUTABLE,
                     {"--port", "0", "--port-file", dir.file("port"), "--store", dir.file("store.txt"), "--trace",
                      "--verbose"},
                     dir.file("unused"), "", {0, 1, 2});
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    ASSERT_NE(port, 0);
    // Two connections at once, along with the store, give several chances for a new descriptor to
    // get one of the numbers 0 to 2. Stray trace text in a socket would also break the answers
    // read below.
    TestClient a(port), b(port);
    for (TestClient* c : {&a, &b}) {
        c->sendAll({buildCalStore(0x12305300, 1, 2, 3), buildVersionRequest(), buildCalStateRequest(0x12305300)});
        c->expect(MsgServerVersion);
        EXPECT_EQ(parseCalState(c->expect(MsgCalState))->second, 2u);
    }
    for (int fd = 0; fd <= 2; ++fd) {
        // The link names what the descriptor is open on. It exists only while the process lives,
        // so it is read before SIGTERM. With the error code a closed descriptor gives an empty
        // path, and thus a failed check, not an exception.
        const std::string link = "/proc/" + std::to_string(sim.pid()) + "/fd/" + std::to_string(fd);
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(link, ec).string(), "/dev/null") << link;
    }
    sim.signal(SIGTERM);
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    CalibrationStore stored(dir.file("store.txt"));
    const auto loaded = stored.load();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(loaded.warnings.empty()) << "trace text in the store: " << loaded.warnings.front();
    // Both clients stored the same values for the same object, so exactly one record is left.
    EXPECT_EQ(stored.all(), (Calibrations{{0x12305300, {1, 2, 3}}}));
}

// The store on a full file system: stores that cannot be saved are never
// answered for, their clients are disconnected with the reason printed,
// reads go on, and once there is room a store saves again. Runs the server
// on a 64 KiB tmpfs in a mount namespace of its own.
TEST(SimProcess, StoreOnAFullDiskIsNeverAnsweredForAsStored) {
    // Port file and output go to `logs`, outside the small file system, so the server can still
    // report when `disk` is full.
    TempDir disk, logs;
    // With sh -c, the first argument after the script becomes $0 and the rest become "$@". So $0
    // is the folder to mount on, and "$@" is the server's command line in the real start below.
    const std::string mountTmpfs = "mount -t tmpfs -o size=64k vurn-test-full \"$0\"";
    // A trial run of the same mount, in a namespace that goes away with its shell. If it fails,
    // here or in a container without the rights, the test is skipped.
    if (::geteuid() != 0 ||
        std::system(("unshare -m sh -c '" + mountTmpfs + "' " + disk.path().string() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs a tmpfs mounted in a private mount namespace (unshare -m and mount as root)";
    const std::string output = logs.file("output.txt");
    // Both unshare and the shell's exec replace the process without a fork, so sim.pid() is the
    // server's own. The signals and the /proc path below depend on that.
    ChildProcess sim("/usr/bin/unshare",
                     {"-m", "sh", "-c", mountTmpfs + " && exec \"$@\"", disk.path(), VURN_SIM_EXECUTABLE, "--port",
                      "0", "--port-file", logs.file("port"), "--store", disk.file("store.txt")},
                     output);
    const std::uint16_t port = waitForPortFile(logs.file("port"));
    ASSERT_NE(port, 0) << readFile(output);
    // The tmpfs as the server sees it.
    const std::string inside = "/proc/" + std::to_string(sim.pid()) + "/root" + disk.path().string();
    struct statfs fs {};
    ASSERT_EQ(::statfs(inside.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_type, TMPFS_MAGIC) << "not the test's tmpfs: nothing is filled";

    TestClient first(port), reader(port);
    // Saved while there is still room. These are the values that must outlast the failed stores
    // below.
    first.sendAll({buildCalStore(0x12305300, 1, 2, 3), buildCalStore(0x12384200, 1100, 1900, 0xFFFFFFFFu),
                   buildVersionRequest()});
    first.expect(MsgServerVersion);

    {
        // Tries up to 64 blocks of 4096 bytes, 256 KiB for a file system of 64 KiB, so it is full
        // well before the loop ends. The flush after each block makes a failed write show at once
        // and stop the loop.
        std::ofstream filler(inside + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); ++i) {
        }
    }
    TestClient restoring(port);
    restoring.sendAll({buildCalStore(0x12305300, 4, 5, 6), buildCalStore(0x12384200, 1200, 1800, 0xFFFFFFFFu),
                       buildVersionRequest()});
    // The version request comes after two stores that cannot be saved. An answer to it would tell
    // the client that they were, so none may come.
    const auto m = restoring.receive(5000ms);
    EXPECT_FALSE(m) << "answered after stores that are not on disk: " << describeMessage(*m);
    // No further waiting is needed: the receive above has already waited for the end of the
    // connection.
    EXPECT_TRUE(restoring.closedByServer(0ms));
    // Written off the serving thread: it may come just after the close.
    EXPECT_TRUE(waitForText(output, "calibration store not saved: ")) << readFile(output);
    expectHolds(readFile(output), std::strerror(ENOSPC));
    // The old values, 2 and 1900, must come back, not 5 and 1800: a store that could not be saved
    // must not be served from memory either. This client was connected before the disk filled and
    // stays connected.
    reader.sendAll({buildCalStateRequest(0x12305300), buildCalStateRequest(0x12384200)});
    EXPECT_EQ(parseCalState(reader.expect(MsgCalState))->second, 2u);
    EXPECT_EQ(parseCalState(reader.expect(MsgCalState))->second, 1900u);

    std::filesystem::remove(inside + "/filler");
    // The first client's connection is used again on purpose: only the client whose stores failed
    // may have been disconnected.
    first.sendAll({buildCalStore(0x12481000, 10, 20, 0xFFFFFFFFu), buildVersionRequest()});
    first.expect(MsgServerVersion);
    // Read while the server runs, because the path through /proc and the tmpfs itself are gone
    // once it has stopped.
    CalibrationStore stored(inside + "/store.txt");
    EXPECT_FALSE(stored.load().failure);
    EXPECT_EQ(stored.all(), (Calibrations{{0x12305300, {1, 2, 3}},
                                          {0x12384200, {1100, 1900, 0xFFFFFFFFu}},
                                          {0x12481000, {10, 20, 0xFFFFFFFFu}}}));
    sim.signal(SIGTERM);
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(output);
}

// SIGHUP with an installation file above the bound keeps the installation
// as it was.
TEST(SimProcess, SighupRefusesAnInstallationAboveTheBound) {
    TempDir dir;
    const std::string installation = dir.file("installation.txt");
    std::ofstream(installation) << "0x12305300 input=0..100\n";
    const std::string output = dir.file("output.txt");
    SimProcess sim({"--port", "0", "--port-file", dir.file("port"), "--installation", installation, "--store",
                    dir.file("store.txt")},
                   output);
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    ASSERT_NE(port, 0) << readFile(output);
    {
        // Each line is a valid object of 11 bytes ("0x", eight digits, line end), so only the size
        // is wrong. tellp() counts what is still buffered, and the loop ends at the first size
        // above the bound. The block closes the file before the signal.
        std::ofstream out(installation);
        for (ObjectId id = 0x60000000; out.tellp() <= static_cast<std::streamoff>(kMaxInstallationBytes); ++id)
            out << "0x" << std::hex << id << "\n";
    }
    sim.signal(SIGHUP);
    // The client is asked only after this text has shown. Asked earlier, the server might not have
    // handled the signal yet, and the old list would prove nothing.
    ASSERT_TRUE(waitForText(output, "keeping the installation as it was")) << readFile(output);
    expectHolds(readFile(output), "larger than 8 MiB");
    TestClient client(port);
    EXPECT_EQ(listed(client), std::vector<ObjectId>{0x12305300});
}

// --- store and installation files that are not as they should be ---------------

// Each case prepares its files in `dir` and gives the arguments; a server
// that starts gets one store (and a SIGHUP) before it is stopped; then the
// output and the files are checked.
struct FileCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Runs before the server starts. The test adds --port and --port-file itself, so they must not
    // be among the arguments given here.
    std::function<std::vector<std::string>(const TempDir& dir)> setUp;
    // Also sets the exit code expected: 0 after a stop by SIGTERM, 1 for a server that refuses to
    // start.
    bool starts;
    // Runs when the process has ended, so the output and the files no longer change.
    std::function<void(const TempDir& dir, const std::string& output)> check;
};

// Serves as user and as group. No such account has to exist: chown takes any number.
constexpr uid_t kOtherUser = 4321;
// An object other than the one the test stores, so this line must still be there unchanged after a
// save.
const std::string kGoodLine = "0x12384200 0x00000001 0x00000002 0xFFFFFFFF";
// What the test's own store of 7, 8 and 9 for 0x12305300 looks like in the file. Finding it proves
// that the server did save.
const std::string kStoredLine = "0x12305300 0x00000007 0x00000008 0x00000009";

std::vector<std::string> storeAt(const std::string& path) { return {"--store", path}; }

// The case's store and its installation.txt.
std::vector<std::string> withInstallation(const TempDir& dir) {
    return {"--store", dir.file("store.txt"), "--installation", dir.file("installation.txt")};
}


// The lambdas run inside each test, not when the table is built, and work in that test's own
// folder. A server that starts also puts its port file there.
const FileCase kFileCases[] = {
    {"UnreadableStore",
     [](const TempDir& dir) {
         const std::string path = dir.file("store.txt");
         std::ofstream(path) << kGoodLine << "\n";
         ::chmod(path.c_str(), 0);
         // Where permission bits do not stop reading (root), a file that
         // opens but cannot be read.
         if (std::ifstream(path)) {
             // /proc/self/mem opens without an error, but a read at offset 0 fails with EIO
             // because nothing is mapped at that address. "self" is whoever opens it, here the
             // server.
             std::filesystem::remove(path);
             std::filesystem::create_symlink("/proc/self/mem", path);
         }
         return storeAt(path);
     },
     false,
     [](const TempDir& dir, const std::string& output) {
         const std::string path = dir.file("store.txt");
         expectHolds(output, "cannot read calibration store " + path + ": ");
         // Whether the path is a link tells which of the two ways was set up, and so which error
         // to expect.
         if (std::filesystem::is_symlink(path)) {
             expectHolds(output, std::strerror(EIO));
         } else {
             // The mode is given back before the file is read, since this process is barred by
             // mode 0 just like the server.
             expectHolds(output, std::strerror(EACCES));
             ::chmod(path.c_str(), 0644);
             EXPECT_EQ(readFile(path), kGoodLine + "\n");
         }
         // A refused start must leave nothing behind: no port file, lock or temporary.
         EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"store.txt"});
     }},
    {"StoreBehindASymbolicLink",
     [](const TempDir& dir) {
         std::filesystem::create_directory(dir.file("real"));
         std::ofstream(dir.file("real/store.txt")) << kGoodLine << "\n";
         // A relative target is resolved from the folder that holds the link, so this leads to
         // real/store.txt in the same `dir`.
         std::filesystem::create_symlink("real/store.txt", dir.file("store.txt"));
         return storeAt(dir.file("store.txt"));
     },
     true,
     [](const TempDir& dir, const std::string&) {
         // A save that renamed a new file over the given path would put a plain file in place of
         // the link and leave the real store old. So the link must remain and the new line must be
         // in its target.
         EXPECT_TRUE(std::filesystem::is_symlink(dir.file("store.txt")));
         const std::string text = readFile(dir.file("real/store.txt"));
         expectHolds(text, kGoodLine);
         expectHolds(text, kStoredLine);
         EXPECT_EQ(filesIn(dir.file("real")), std::vector<std::string>{"store.txt"});
     }},
    {"StoreIsADirectory",
     [](const TempDir& dir) {
         std::filesystem::create_directory(dir.file("store.txt"));
         return storeAt(dir.file("store.txt"));
     },
     false,
     [](const TempDir& dir, const std::string& output) {
         // On Linux a directory can be opened for reading and only the read fails, with EISDIR.
         // The reason given must be that one, not an empty store.
         expectHolds(output, "cannot read calibration store " + dir.file("store.txt") + ": " + std::strerror(EISDIR));
         EXPECT_TRUE(std::filesystem::is_directory(dir.file("store.txt")));
     }},
    {"InstallationIsADirectory",
     [](const TempDir& dir) {
         std::filesystem::create_directory(dir.file("installation"));
         std::vector<std::string> args = storeAt(dir.file("store.txt"));
         args.insert(args.end(), {"--installation", dir.file("installation")});
         return args;
     },
     false,
     [](const TempDir& dir, const std::string& output) {
         expectHolds(output, dir.file("installation"));
         expectHolds(output, std::strerror(EISDIR));
     }},
    {"MalformedStoreLines",
     [](const TempDir& dir) {
         // One line that is too short, one very long and one good, in this order: the bad ones
         // must neither stop the start nor hide the good one after them.
         std::ofstream(dir.file("store.txt")) << "0x12305400 1 2\n" << std::string(100000, 'z') << "\n" << kGoodLine << "\n";
         return storeAt(dir.file("store.txt"));
     },
     true,
     [](const TempDir& dir, const std::string& output) {
         expectHolds(output, "line 1: not a calibration, kept as it is: 0x12305400 1 2");
         expectHolds(output, "line 2: not a calibration");
         EXPECT_LT(output.size(), 2000u) << "a long line is quoted whole";
         const std::string text = readFile(dir.file("store.txt"));
         // Searched with a line end on both sides, so the line must be there whole and unaltered,
         // not as part of another.
         expectHolds(text, "\n0x12305400 1 2\n");
         expectHolds(text, "\n" + std::string(100000, 'z') + "\n");
         expectHolds(text, kGoodLine);
         expectHolds(text, kStoredLine);
     }},
    {"LeftoverTemporary",
     [](const TempDir& dir) {
         std::ofstream(dir.file("store.txt")) << kGoodLine << "\n";
         std::ofstream(dir.file("store.txt.vurn-tmp")) << "0x12384200 0x0000";  // cut short by a kill
         return storeAt(dir.file("store.txt"));
     },
     true,
     [](const TempDir& dir, const std::string&) {
         // The leftover is gone, and after a clean stop no lock file remains beside the store.
         EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"port", "store.txt"}));
         expectHolds(readFile(dir.file("store.txt")), kGoodLine);
     }},
    {"StoreKeepsItsModeAndOwner",
     [](const TempDir& dir) {
         const std::string path = dir.file("store.txt");
         std::ofstream(path) << kGoodLine << "\n";
         ::chmod(path.c_str(), 0600);
         // Only root can give the file away; others check the mode alone.
         if (::geteuid() == 0) {
             EXPECT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
         }
         return storeAt(path);
     },
     true,
     [](const TempDir& dir, const std::string&) {
         const std::string path = dir.file("store.txt");
         // Checked first: a file that was never saved again would keep its mode and owner anyway,
         // and the checks below would mean nothing.
         expectHolds(readFile(path), kStoredLine);
         struct stat info {};
         ASSERT_EQ(::stat(path.c_str(), &info), 0);
         // The mask drops the file type and keeps the permission, set-id and sticky bits.
         EXPECT_EQ(info.st_mode & 07777, 0600u);
         if (::geteuid() == 0) {
             EXPECT_EQ(info.st_uid, kOtherUser);
             EXPECT_EQ(info.st_gid, kOtherUser);
         }
     }},
    {"LongInstallationWord",
     [](const TempDir& dir) {
         std::ofstream(dir.file("installation.txt")) << "0x12305300 " << std::string(100000, 'y') << "\n";
         return withInstallation(dir);
     },
     false,
     [](const TempDir&, const std::string& output) {
         expectHolds(output, "line 1: unexpected \"yyy");
         EXPECT_LT(output.size(), 1000u) << "the word is quoted whole";
     }},
    {"StoreLargerThanTheBound",
     [](const TempDir& dir) {
         // The filling alone has as many bytes as the bound, so the good line and the two line
         // ends put the file above it.
         std::ofstream(dir.file("store.txt")) << kGoodLine << "\n" << std::string(kMaxStoreBytes, '#') << "\n";
         return storeAt(dir.file("store.txt"));
     },
     false,
     [](const TempDir& dir, const std::string& output) {
         expectHolds(output, "cannot read calibration store " + dir.file("store.txt") + ": larger than 8 MiB");
         // The refused file has its full size still: the good line, the filling and two line ends.
         EXPECT_EQ(std::filesystem::file_size(dir.file("store.txt")), kGoodLine.size() + kMaxStoreBytes + 2);
     }},
    {"StoreWithALongLineOfNulBytes",
     [](const TempDir& dir) {
         // One byte more than is kept of lines that are not calibrations. The 100000 bytes in
         // MalformedStoreLines are kept, while this line is dropped and the server starts all the
         // same.
         std::ofstream(dir.file("store.txt"), std::ios::binary)
             << kGoodLine << "\n" << std::string(kMaxKeptBytes + 1, '\0') << "\n";
         return storeAt(dir.file("store.txt"));
     },
     true,
     [](const TempDir& dir, const std::string& output) {
         expectHolds(output, "line 2: not a calibration, dropped (too many to keep)");
         EXPECT_LT(output.size(), 2000u) << "the line is quoted whole";
         const std::string text = readFile(dir.file("store.txt"));
         EXPECT_EQ(text.find('\0'), std::string::npos) << "the line is written back";
         expectHolds(text, kGoodLine);
         expectHolds(text, kStoredLine);
     }},
    {"InstallationLargerThanTheBound",
     [](const TempDir& dir) {
         // The first line is a valid object. Its 11 bytes and the last line end put the file 12
         // bytes above the bound.
         std::ofstream(dir.file("installation.txt")) << "0x12305300\n" << std::string(kMaxInstallationBytes, '#') << "\n";
         return withInstallation(dir);
     },
     false,
     [](const TempDir& dir, const std::string& output) {
         expectHolds(output, dir.file("installation.txt") + ": cannot read the installation file: larger than 8 MiB");
     }},
    {"InstallationOfManyBadLines",
     [](const TempDir& dir) {
         std::ofstream out(dir.file("installation.txt"));
         // 100000 lines of 5 bytes make 500000 bytes, well below the size bound, so the lines are
         // really parsed and the limit on messages is what is tested.
         for (int i = 0; i < 100000; ++i) out << "0xZZ\n";
         return withInstallation(dir);
     },
     false,
     [](const TempDir&, const std::string& output) {
         expectHolds(output, "line 20: bad object identifier");
         // The first 20 lines are reported one by one and the rest as a number: 100000 - 20 =
         // 99980.
         expectHolds(output, "and 99980 more bad lines");
         EXPECT_EQ(output.find("line 21:"), std::string::npos);
     }},
    {"InstallationLargerThanAnObjectList",
     [](const TempDir& dir) {
         std::ofstream out(dir.file("installation.txt"));
         out << "0x12305300 input=0..1023\n";
         // With the line above, 1 + 16400 = 16401 objects, 19 more than the 16382 that one list
         // carries.
         for (ObjectId id = 0x60000000; id < 0x60000000 + 16400; ++id) out << "0x" << std::hex << id << "\n";
         return withInstallation(dir);
     },
     true,
     [](const TempDir&, const std::string& output) {
         const std::string warning = "warning: the installation has 16401 objects; one object list carries 16382, "
                                     "so clients see only the first 16382 plugged ones";
         // The file is the same at the SIGHUP, so the re-read must give the warning a second time.
         EXPECT_EQ(countOf(output, warning), 2u) << "at start-up and on SIGHUP:\n" << output.substr(0, 2000);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failure would print the bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class FileCaseTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileCaseTest, BehavesAsDescribed) {
    const FileCase& c = GetParam();
    // The output has a folder of its own, so that `dir` holds only the case's files and what the
    // server made, which some checks list by name.
    TempDir dir, logs;
    const std::string output = logs.file("output.txt");
    std::vector<std::string> args = c.setUp(dir);
    args.insert(args.end(), {"--port", "0", "--port-file", dir.file("port")});
    SimProcess sim(args, output);
    if (c.starts) {
        const std::uint16_t port = waitForPortFile(dir.file("port"));
        ASSERT_NE(port, 0) << readFile(output);
        TestClient client(port);
        // These values become kStoredLine, and the version answer shows that the store was handled
        // before the signals are sent.
        client.sendAll({buildCalStore(0x12305300, 7, 8, 9), buildVersionRequest()});
        client.expect(MsgServerVersion);
        sim.signal(SIGHUP);
        // SIGTERM must wait for the re-read to be reported. Otherwise the server could stop first,
        // and a message expected from the re-read would be missing.
        ASSERT_TRUE(waitForText(output, "re-read")) << readFile(output);
        sim.signal(SIGTERM);
    }
    // Both kinds of case meet here: a server that started was sent SIGTERM, and one that refuses
    // has to end without any signal.
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.starts ? 0 : 1) << readFile(output).substr(0, 2000);
    c.check(dir, readFile(output));
}

INSTANTIATE_TEST_SUITE_P(Files, FileCaseTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- its own files --------------------------------------------------------------

// A port file that is one of the server's own files (or leads to one) would
// overwrite it: the server refuses to start, and the file stays as it was.
TEST(SimProcess, RefusesAPortFileThatIsOneOfItsOwnFiles) {
    struct Case {
        const char* name;
        // Strictly pairs of an option and a file name, because the loop below goes by the
        // position.
        std::vector<std::string> args;  // beside --port 0; paths in the case's folder
        std::string said;
    };
    // The same file is reached by equal text, by a detour, by a symbolic link and by a hard link,
    // which comparing paths alone cannot tell. new.txt does not exist yet, so there it is the path
    // that has to match.
    const Case cases[] = {
        {"TheStore", {"--store", "store.txt", "--port-file", "store.txt"}, "would overwrite the calibration store"},
        {"TheStoreByAnotherPath", {"--store", "store.txt", "--port-file", "sub/../././store.txt"},
         "would overwrite the calibration store"},
        {"ALinkToTheStore", {"--store", "store.txt", "--port-file", "link"}, "would overwrite the calibration store"},
        {"AHardLinkToTheStore", {"--store", "store.txt", "--port-file", "hard"}, "would overwrite the calibration store"},
        {"ANewStore", {"--store", "new.txt", "--port-file", "./new.txt"}, "would overwrite the calibration store"},
        {"TheInstallation", {"--installation", "installation.txt", "--port-file", "installation.txt"},
         "would overwrite the installation file"},
        {"TheStoresLock", {"--store", "store.txt", "--port-file", "store.txt.lock"}, "the store's lock file"},
        {"TheStoresTemporary", {"--store", "store.txt", "--port-file", "store.txt.vurn-tmp"},
         "the store's temporary file"},
        // The port file's own temporary is removed before it is written.
        {"AStoreWhereThePortFilesTemporaryGoes", {"--store", "port.vurn-tmp", "--port-file", "port"},
         "would overwrite the calibration store"},
        {"AStoreThatIsTheInstallation", {"--store", "installation.txt", "--installation", "installation.txt"},
         "--store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // "sub/.." resolves only if sub exists.
        std::filesystem::create_directory(dir.file("sub"));
        std::ofstream(dir.file("store.txt")) << kGoodLine << "\n";
        // The store in the case AStoreWhereThePortFilesTemporaryGoes. It has content, so its loss
        // would show below.
        std::ofstream(dir.file("port.vurn-tmp")) << kGoodLine << "\n";
        std::ofstream(dir.file("installation.txt")) << "0x12305300 input=0..100\n";
        std::filesystem::create_symlink("store.txt", dir.file("link"));
        std::filesystem::create_hard_link(dir.file("store.txt"), dir.file("hard"));
        // Listed before the server starts and before output.txt is made; that file is removed
        // again before the lists are compared.
        const auto before = filesIn(dir.path());
        std::vector<std::string> args = {"--port", "0"};
        // Even positions are options and stay as they are, odd ones are put into the case's
        // folder: "--store", "store.txt" gives "--store" and the full path.
        for (std::size_t i = 0; i < c.args.size(); ++i)
            args.push_back(i % 2 == 0 ? c.args[i] : dir.file(c.args[i]));
        SimProcess sim(args, dir.file("output.txt"));
        const auto status = sim.wait(5000ms);
        ASSERT_TRUE(status) << "started";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
        const std::string output = readFile(dir.file("output.txt"));
        expectHolds(output, c.said);
        expectHolds(output, "choose another file");
        EXPECT_EQ(readFile(dir.file("store.txt")), kGoodLine + "\n");
        EXPECT_EQ(readFile(dir.file("port.vurn-tmp")), kGoodLine + "\n");
        EXPECT_EQ(readFile(dir.file("installation.txt")), "0x12305300 input=0..100\n");
        std::filesystem::remove(dir.file("output.txt"));
        EXPECT_EQ(filesIn(dir.path()), before) << "a file made or removed";
    }
}

// A store edited by hand while the server runs is read in before the next
// save and never overwritten; a client's store of an object the edit also
// changed is newer, and wins.
TEST(SimProcess, KeepsAHandEditOfTheStore) {
    TempDir dir;
    const std::string store = dir.file("store.txt"), output = dir.file("output.txt");
    std::ofstream(store) << "0x12384200 0x00000001 0x00000002 0xFFFFFFFF\n0x12481000 0x00000001 0x00000002 0xFFFFFFFF\n";
    SimProcess sim({"--port", "0", "--port-file", dir.file("port"), "--store", store}, output);
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    ASSERT_NE(port, 0) << readFile(output);
    TestClient client(port);
    client.sendAll({buildCalStore(0x12305300, 5, 6, 7), buildVersionRequest()});
    client.expect(MsgServerVersion);
    // The server has written the file once, so the edit below starts from its own text, as a
    // person's would.
    expectHolds(readFile(store), "0x12305300 0x00000005");

    // By hand: a new line, one changed, one that is not a calibration.
    {
        std::string text = readFile(store);
        const auto at = text.find("0x12481000 0x00000001");
        // replace() would throw for a position of npos, so a missing line ends the test here.
        ASSERT_NE(at, std::string::npos) << text;
        // 21 is the length of "0x12481000 0x00000001"; the new text is as long, and only the first
        // value changes, from 1 to 9.
        text.replace(at, 21, "0x12481000 0x00000009");
        text += "0x12505401 0x00000003 0x00000004 0xFFFFFFFF\n"
                "0x12384200 0x00000010 0x00000020 0xFFFFFFFF\n"  // a second line: not used, kept
                "a note of mine\n";
        std::ofstream(store) << text;
    }
    // The first store meets the edited line of the same object, the second an object the edit does
    // not have. The last request asks for 0x12505401, which was only ever written by hand.
    client.sendAll({buildCalStore(0x12481000, 100, 200, 0xFFFFFFFFu), buildCalStore(0x12584200, 1, 2, 3),
                    buildVersionRequest(), buildCalStateRequest(0x12505401)});
    client.expect(MsgServerVersion);
    EXPECT_EQ(parseCalState(client.expect(MsgCalState))->second, 4u) << "the hand edit is served";

    const std::string text = readFile(store);
    // 0x12481000 has the client's 100 and 200 (0x64 and 0xC8), not the 9 from the edit. The second
    // line for 0x12384200 and the note are searched with a line end before them, as lines of their
    // own.
    for (const char* line : {"0x12305300 0x00000005 0x00000006 0x00000007", "0x12384200 0x00000001 0x00000002",
                             "0x12505401 0x00000003 0x00000004", "0x12481000 0x00000064 0x000000C8",
                             "0x12584200 0x00000001 0x00000002 0x00000003", "\n0x12384200 0x00000010 0x00000020",
                             "\na note of mine\n"})
        expectHolds(text, line);
    const std::string said = readFile(output);
    // Four objects: 0x12305300, 0x12384200, 0x12481000 and 0x12505401. The second line for
    // 0x12384200 and the note do not count.
    expectHolds(said, store + " was changed while the server ran: read in, 4 calibrations");
    expectHolds(said, "a second calibration for 0x12384200");
    expectHolds(said, "0x12481000 was also stored by a client since; the client's newer store replaces the edit");
    // The edit had no line for this object, so there is no conflict to report.
    EXPECT_EQ(countOf(said, "0x12584200 was also"), 0u) << said;
    sim.signal(SIGTERM);
    ASSERT_TRUE(sim.wait(5000ms));
}

// On a read-only file system the store is served; nothing is said of a
// temporary file that is not there. Runs the server in a mount namespace
// of its own, with the store's folder mounted read-only.
TEST(SimProcess, ServesAStoreInAReadOnlyFolder) {
    TempDir dir, logs;
    std::ofstream(dir.file("store.txt")) << kGoodLine << "\n";
    // Two steps: the folder is first bound onto itself to become a mount of its own, and that
    // mount is then made read-only. The rest of the file system stays writable, so port file and
    // output go to `logs`.
    const std::string readOnly = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\"";
    if (::geteuid() != 0 ||
        std::system(("unshare -m sh -c '" + readOnly + "' " + dir.path().string() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs a read-only bind mount in a private mount namespace (unshare -m and mount as root)";
    const std::string output = logs.file("output.txt");
    ChildProcess sim("/usr/bin/unshare",
                     {"-m", "sh", "-c", readOnly + " && exec \"$@\"", dir.path(), VURN_SIM_EXECUTABLE, "--port", "0",
                      "--port-file", logs.file("port"), "--store", dir.file("store.txt")},
                     output);
    const std::uint16_t port = waitForPortFile(logs.file("port"));
    ASSERT_NE(port, 0) << readFile(output);
    TestClient client(port);
    client.send(buildCalStateRequest(0x12384200));
    EXPECT_EQ(parseCalState(client.expect(MsgCalState))->second, 2u);
    sim.signal(SIGTERM);
    ASSERT_TRUE(sim.wait(5000ms));
    const std::string said = readFile(output);
    EXPECT_EQ(said.find("vurn-tmp"), std::string::npos) << said;
    // No lock file can be made in this folder, so the server has to say that it cannot keep a
    // second one out.
    expectHolds(said, "a second server on this store would not be noticed");
}

// --- who can reach it, and how many ---------------------------------------------

// The start-up line names the address; beyond the loopback a warning says
// that anyone who reaches the port can change every calibration.
TEST(SimProcess, SaysWhereItListensAndWarnsBeyondTheLoopback) {
    const struct {
        const char* address;
        bool warned;
    } cases[] = {{"127.0.0.1", false}, {"127.0.0.2", false}, {"0.0.0.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        TempDir dir;
        SimProcess sim({"--port", "0", "--port-file", dir.file("port"), "--listen", c.address, "--store",
                        dir.file("store.txt")},
                       dir.file("output.txt"));
        const std::uint16_t port = waitForPortFile(dir.file("port"));
        ASSERT_NE(port, 0) << readFile(dir.file("output.txt"));
        const std::string where = std::string(c.address) + " port " + std::to_string(port);
        // The comma after the port keeps a longer number from matching, such as 40001 for 4000.
        // The line is waited for because it may be written after the port file.
        ASSERT_TRUE(waitForText(dir.file("output.txt"), "vurn-sim listening on " + where + ", "))
            << readFile(dir.file("output.txt"));
        sim.signal(SIGTERM);
        ASSERT_TRUE(sim.wait(5000ms));
        const std::string said = readFile(dir.file("output.txt"));
        const std::string warning = "vurn-sim: warning: " + std::string(c.address) +
                                    " can be reached from other computers; anyone who reaches port " +
                                    std::to_string(port) +
                                    " can read and change every calibration and drive every output "
                                    "(the protocol has no authentication)";
        // Counted once the server has ended, so a warning written late or twice is seen as well.
        EXPECT_EQ(countOf(said, warning), c.warned ? 1u : 0u) << said;
    }
}

// More than a thousand connections that never send a byte, against a limit
// of 1024 descriptors: the quietest make room, and a client is served at once.
TEST(SimProcess, ASilentCrowdKeepsNoClientOut) {
    constexpr int kCrowd = 1100;
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // This process holds one end of each connection, so it needs 1100 descriptors, and 100 more
    // for everything else it has open.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kCrowd + 100)
        GTEST_SKIP() << "this process may open only " << limit.rlim_max << " descriptors";
    const rlim_t before = limit.rlim_cur;
    // Only the soft limit is raised, which needs no privilege: to 1200 if the hard limit is
    // infinite, otherwise up to the hard limit.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kCrowd + 100 : limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    TempDir dir;
    const std::string output = dir.file("output.txt");
    // The server would inherit the limit raised above. A single value for --nofile sets both soft
    // and hard limit, so it gets exactly 1024, less than the crowd.
    ChildProcess sim("/usr/bin/prlimit",
                     {"--nofile=1024", VURN_SIM_EXECUTABLE, "--port", "0", "--port-file", dir.file("port"),
                      "--store", dir.file("store.txt")},
                     output);
    const std::uint16_t port = waitForPortFile(dir.file("port"));
    ASSERT_NE(port, 0) << readFile(output);
    {
        asio::io_context io;
        std::vector<asio::ip::tcp::socket> crowd;
        for (int i = 0; i < kCrowd; ++i) {
            crowd.emplace_back(io);
            crowd.back().connect({asio::ip::make_address("127.0.0.1"), port});
        }
        // Taken after the whole crowd: connections are accepted in order.
        for (int round = 0; round < 3; ++round) {
            // A new client in each round, so room has to be made again and again, not just once.
            TestClient client(port);
            client.sendAll({buildVersionRequest(), buildNamesStemRequest(), buildObjectListRequest()});
            client.expect(MsgServerVersion, 5000ms);
            client.expect(MsgNamesStem, 5000ms);
            EXPECT_FALSE(parseObjectList(client.expect(MsgObjectList, 5000ms)).empty());
        }
        // 992 is 32 below the limit of 1024: the server must make room before its descriptors run
        // out, not when accept fails.
        expectHolds(readFile(output), "since it connected: 992 clients connected");
    }
    sim.signal(SIGTERM);
    const auto status = sim.wait(5000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(output);
    // Running out of descriptors would show as a failed accept, even if clients were served later.
    EXPECT_EQ(readFile(output).find("accept failed"), std::string::npos) << readFile(output);
    // The limit belongs to the whole test process, so it is put back for the tests that run after
    // this one.
    limit.rlim_cur = before;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace vurn::sim::test
