// The vurn-cal program against a real vurn-sim process; the server's store
// file and its message trace are the proof of what reached it.
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/cli/VurnCalFixture.h"
#include "cli/BackupFile.h"

namespace vurn::sim::test {
namespace {

// Takes a calibration through its whole round: back it up, change one record behind the program's
// back, restore the file, then look at the report, the store file and the messages. The change
// goes to a single object so that the test can tell a restore that sends only differences from one
// that sends the whole file.
TEST_F(VurnCalTest, BackupChangeRestoreGivesTheServerItsValuesBack) {
    const Result backup = run(withPort({"--names", kDemoNames, "backup", dir.file("backup.txt")}));
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.err, "");
    const std::string file = readFile(dir.file("backup.txt"));
    // Only the beginning is compared, because the time that follows differs from run to run.
    EXPECT_EQ(file.rfind("# vurn-cal backup of VURN V2.05.0017 at ", 0), 0u) << file;
    EXPECT_NE(file.find("0x12305400        -500         480           3  # Left rudder trim\n"),
              std::string::npos)
        << file;
    const cli::ParsedBackup parsed = cli::parseBackup(file);
    ASSERT_TRUE(parsed.errors.empty());
    EXPECT_EQ(parsed.entries.size(), 3u) << "only calibrated objects";

    // Someone recalibrates the servo gauge, as the wizard stores it.
    {
        TestClient client(port);
        // The state request goes last on the same connection, and its answer is waited for. Once
        // it gives 1200, the new record is in force and the restore cannot start too early.
        client.sendAll({buildCalBegin(0x12384200), buildCalStore(0x12384200, 1200, 1800, 0xFFFFFFFFu),
                        buildCalEnd(0x12384200), buildCalStateRequest(0x12384200)});
        EXPECT_EQ(parseCalState(client.expect(MsgCalState))->first, 1200u);
    }
    // Without this the comparison with the seed at the end could pass although nothing had ever
    // been changed.
    ASSERT_NE(store(), kSeededStore);

    const Result restore = run(withPort({"--names", kDemoNames, "restore", dir.file("backup.txt")}));
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("0x12384200  changed     Left fuel gauge   1200..1800 -> 1100..1900\n"),
              std::string::npos)
        << restore.out;
    EXPECT_NE(restore.out.find("0x12305300  unchanged   Left throttle     100..900\n"), std::string::npos) << restore.out;
    EXPECT_NE(restore.out.find("0x12384200  stored      Left fuel gauge   1100..1900\n"), std::string::npos)
        << restore.out;
    EXPECT_NE(restore.out.find("1 changed (1 stored and read back), 2 unchanged, 0 skipped"), std::string::npos)
        << restore.out;
    // The server has rewritten its file by now, and the new one begins with a line the seed does
    // not have. Everything after the first line break must be the seed again.
    EXPECT_EQ(store().substr(store().find('\n') + 1), kSeededStore);

    // Stored the way the wizard stores, and only what changed.
    std::vector<std::string> stores;
    for (const std::string& line : received())
        if (line.find("MsgCalStore") != std::string::npos) stores.push_back(line);
    // The count must hold before stores[1] is used. A third store would mean that the restore had
    // also sent one of the two unchanged records.
    ASSERT_EQ(stores.size(), 2u);  // ours above and the restore's
    const auto messages = received();
    // The search finds the restore's message and not the earlier one, since the two differ in
    // their values: 1100..1900 here, 1200..1800 before.
    const auto at = std::find(messages.begin(), messages.end(), stores[1]);
    // The store needs a neighbour on both sides, because the messages right before and after it
    // are compared next.
    ASSERT_TRUE(at != messages.begin() && at + 1 != messages.end());
    EXPECT_EQ(*(at - 1), "MsgCalBegin len=8 id=0x12384200");
    EXPECT_EQ(*at, "MsgCalStore len=20 id=0x12384200 min=1100 max=1900 center=0xFFFFFFFF");
    EXPECT_EQ(*(at + 1), "MsgCalEnd len=8 id=0x12384200");
}

TEST_F(VurnCalTest, ListShowsEveryCalibratableObject) {
    const Result list = run(withPort({"list", "--json", "--names", kDemoNames}));
    ASSERT_EQ(list.status, 0) << list.err;
    const auto json = nlohmann::json::parse(list.out);
    EXPECT_EQ(json["server"], "VURN V2.05.0017");
    const auto& objects = json["objects"];
    // The entries are picked by position below, so the test relies on their number and on their
    // order in the listing.
    ASSERT_EQ(objects.size(), 6u) << list.out;
    EXPECT_EQ(objects[1]["id"], "0x12305400");
    EXPECT_EQ(objects[1]["kind"], "three-point input");
    EXPECT_EQ(objects[1]["name"], "Left rudder trim");
    EXPECT_EQ(objects[1]["calibrated"], true);
    EXPECT_EQ(objects[1]["minimum"], -500);
    EXPECT_EQ(objects[1]["center"], 3);
    EXPECT_EQ(objects[2]["output_min"], 1000);
    EXPECT_EQ(objects[2]["output_max"], 2000);
    // A calibrated object without a center has the key with a null value, while an object that is
    // not calibrated lacks the value keys altogether. That is why index 3 is asked with contains
    // and not read.
    EXPECT_TRUE(objects[2]["center"].is_null());
    EXPECT_EQ(objects[3]["id"], "0x12481000");
    EXPECT_EQ(objects[3]["calibrated"], false);
    EXPECT_FALSE(objects[3].contains("minimum"));

    const Result text = run(withPort({"list", "--wide"}));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("0x12481000  servo gauge 0..255      not calibrated"), std::string::npos) << text.out;
}

TEST_F(VurnCalTest, MalformedFileSendsNothing) {
    // The second line is a valid record and stands before the bad one, so the test shows that the
    // whole file is parsed before anything is sent. The third line lacks its center, which has to
    // be written as "-" when there is none; the comment line counts in the line number.
    std::ofstream(dir.file("bad.txt")) << "# edited by hand\n0x12305300 100 900 -\n0x12305400 -500 480\n";
    const Result r = run(withPort({"restore", dir.file("bad.txt")}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 3: expected an identifier and three values, found 3 fields"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    // The trace marks each received message with "<- ", so its absence means that not even a state
    // request was sent.
    EXPECT_EQ(simTrace().find("<- "), std::string::npos) << "no message reached the server:\n" << simTrace();
    EXPECT_EQ(store(), kSeededStore);
}

TEST_F(VurnCalTest, DryRunComparesAndStoresNothing) {
    // The five rows cover the outcomes of a comparison: one equal record, one with other values,
    // one the server has no calibration for, and two that cannot be restored. This gives the
    // counts 1 unchanged, 2 changed and 2 skipped.
    std::ofstream(dir.file("edited.txt")) << "0x12305300 100 900 -\n"
                                             "0x12305400 -400 400 0\n"
                                             "0x12481000 10 250 -\n"  // not calibrated on the server
                                             "0x12502000 1 2 -\n"     // a switch
                                             "0x12905300 1 2 -\n";    // no such panel
    const Result r = run(withPort({"restore", dir.file("edited.txt"), "--dry-run"}));
    // A dry run ends with 1 when it finds differences or skips objects, so a script can tell this
    // from a failure, which ends with 2.
    EXPECT_EQ(r.status, 1) << "differences and skipped objects:\n" << r.err;
    for (const char* line : {"0x12305300  unchanged   100..900\n",
                             "0x12305400  changed     -500..480 center 3 -> -400..400 center 0\n",
                             "0x12481000  changed     not calibrated -> 10..250\n",
                             "0x12502000  skipped     not calibratable\n", "0x12905300  skipped     not on this server\n",
                             "2 changed (dry run, nothing stored), 1 unchanged, 2 skipped\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
    EXPECT_FALSE(contains(received(), "MsgCalStore")) << simTrace();
    EXPECT_EQ(store(), kSeededStore);

    // The same for scripts: one document, the same status.
    const Result json = run(withPort({"--names", kDemoNames, "restore", dir.file("edited.txt"), "--dry-run", "--json"}));
    EXPECT_EQ(json.status, 1) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["dry_run"], true);
    EXPECT_EQ(doc["changed"], 2);
    EXPECT_EQ(doc["unchanged"], 1);
    EXPECT_EQ(doc["skipped"], 2);
    EXPECT_EQ(doc["stored"], 0);
    const auto& objects = doc["objects"];
    // The objects keep the order of the file's rows, so index 1 is the rudder trim and index 4 the
    // panel that does not exist.
    ASSERT_EQ(objects.size(), 5u) << json.out;
    EXPECT_EQ(objects[1]["id"], "0x12305400");
    EXPECT_EQ(objects[1]["name"], "Left rudder trim");
    EXPECT_EQ(objects[1]["state"], "changed");
    EXPECT_EQ(objects[1]["server"]["minimum"], -500);
    EXPECT_EQ(objects[1]["server"]["center"], 3);
    EXPECT_EQ(objects[1]["backup"]["minimum"], -400);
    EXPECT_TRUE(objects[1]["outcome"].is_null()) << "a dry run stores nothing";
    EXPECT_TRUE(objects[2]["server"].is_null()) << "not calibrated on the server";
    EXPECT_TRUE(objects[2]["backup"]["center"].is_null());
    EXPECT_EQ(objects[3]["state"], "not calibratable");
    EXPECT_EQ(objects[4]["state"], "not on this server");
    EXPECT_FALSE(contains(received(), "MsgCalStore")) << simTrace();

    // --only picks objects out of the file; the one it stores is read back.
    const Result only = run(withPort({"restore", dir.file("edited.txt"), "--only", "0x12481000"}));
    EXPECT_EQ(only.status, 0) << only.err;
    // The values 10 and 250 appear as the words 0x0A and 0xFA, and the missing center as all ones.
    EXPECT_NE(store().find("0x12481000 0x0000000A 0x000000FA 0xFFFFFFFF"), std::string::npos) << store();
    EXPECT_NE(store().find("0x12305400 0xFFFFFE0C"), std::string::npos) << "left alone:\n" << store();
}

// --only takes one identifier a use, so FILE may come before or after it.
TEST_F(VurnCalTest, OnlyTakesOneIdentifierAUseOrACommaList) {
    const std::string file = dir.file("edited.txt");
    // Each record differs from the seed, so any object the program looks at is reported as
    // changed. An object missing from the report was therefore left out by --only and not merely
    // found equal.
    std::ofstream(file) << "0x12305300 1 900 -\n"
                           "0x12305400 -400 400 0\n"
                           "0x12384200 1200 1800 -\n";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> chosen;
    } cases[] = {
        {{"restore", "--only", "0x12305400", file}, {"0x12305400"}},
        {{"restore", file, "--only", "0x12305400"}, {"0x12305400"}},
        {{"restore", "--only", "0x12305400", "--only", "0x12384200", file}, {"0x12305400", "0x12384200"}},
        {{"restore", "--only", "0x12305400,0x12384200", file}, {"0x12305400", "0x12384200"}},
        {{"restore", "--only=0x12384200", file, "--only", "0x12305300"}, {"0x12305300", "0x12384200"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--names", kDemoNames};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // With a dry run the store stays as seeded, so the cases can share one server and do not
        // depend on their order.
        args.push_back("--dry-run");
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Result r = run(withPort(args));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "");
        for (const char* id : {"0x12305300", "0x12305400", "0x12384200"}) {
            const bool chosen = std::find(c.chosen.begin(), c.chosen.end(), id) != c.chosen.end();
            // The test works both ways: a chosen object must be reported and one that was not
            // chosen must not be. The two blanks tie the word to the state column right after the
            // identifier.
            EXPECT_EQ(r.out.find(std::string(id) + "  changed") != std::string::npos, chosen) << id << " in:\n" << r.out;
        }
        EXPECT_NE(r.out.find(std::to_string(c.chosen.size()) + " changed (dry run, nothing stored)"), std::string::npos)
            << r.out;
    }
    // A FILE taken for an identifier would be refused as one.
    const Result noFile = run(withPort({"restore", "--only", "0x12305400"}));
    EXPECT_EQ(noFile.status, 2);
    EXPECT_NE(noFile.err.find("FILE is required"), std::string::npos) << noFile.err;
}

TEST_F(VurnCalTest, WatchEndsItsInputStreamOnSigint) {
    // The process is started directly because run() waits for the program to end, and watch goes
    // on until it is signalled.
    ChildProcess watch(VURN_CAL_EXECUTABLE, withPort({"--names", kDemoNames, "watch", "0x12305300"}),
                       dir.file("out.txt"), dir.file("err.txt"));
    // Values are coming in once a line is there.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waiting for a line break and not just for any output makes sure that the first line is
    // complete before it is measured. The deadline keeps a silent program from hanging the test.
    while (readFile(dir.file("out.txt")).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const std::string first = readFile(dir.file("out.txt"));
    ASSERT_EQ(first.rfind("0x12305300 ", 0), 0u) << first << readFile(dir.file("err.txt"));
    // The value in a column of 11, whatever its digits, then the name.
    const std::string line = first.substr(0, first.find('\n'));
    // The sum is 10 for the identifier, 1 blank, 11 for the value, 2 blanks and 13 for the name,
    // 37 in all.
    EXPECT_EQ(line.size(), 10u + 1 + 11 + 2 + std::string("Left throttle").size()) << line;
    EXPECT_EQ(line.substr(line.size() - 15), "  Left throttle") << line;

    watch.signal(SIGINT);
    const auto status = watch.wait(10s);
    ASSERT_TRUE(status) << "did not end on SIGINT";
    // The program must catch the signal and exit by itself with 0. If the signal killed it,
    // WIFEXITED would be false.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir.file("err.txt"));
    const auto messages = receivedEndingWith("MsgCalEnd len=8 id=0x12305300");
    const auto start = std::find(messages.begin(), messages.end(), "MsgInputStart len=8 id=0x12305300");
    ASSERT_NE(start, messages.end()) << simTrace();
    EXPECT_EQ(*(start - 1), "MsgCalBegin len=8 id=0x12305300");
    // From the start message on there must be at least three messages, start, stop and end.
    // Otherwise the last but one, read below, could lie before the start.
    ASSERT_GE(messages.end() - start, 3);
    // The order is the mirror of the beginning: the stream is stopped while the calibration is
    // still open, and the calibration is ended last.
    EXPECT_EQ(*(messages.end() - 2), "MsgInputStop len=8 id=0x12305300");
    EXPECT_EQ(messages.back(), "MsgCalEnd len=8 id=0x12305300");
}

TEST_F(VurnCalTest, WatchEndsWhenItsOutputTakesNoMore) {
    // The first value cannot be written: the reason is said, the stream ended.
    ChildProcess watch(VURN_CAL_EXECUTABLE, withPort({"watch", "0x12305300"}), "/dev/full", dir.file("err.txt"));
    const auto status = watch.wait(10s);
    ASSERT_TRUE(status) << "went on writing into a full device";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    const std::string err = readFile(dir.file("err.txt"));
    EXPECT_NE(err.find("vurn-cal: cannot write to standard output: No space left on device\n"), std::string::npos)
        << err;
    // Even when the output fails, the program has to close the calibration it opened on the server
    // before it exits.
    const auto messages = receivedEndingWith("MsgCalEnd len=8 id=0x12305300");
    ASSERT_FALSE(messages.empty()) << simTrace();
    EXPECT_EQ(messages.back(), "MsgCalEnd len=8 id=0x12305300") << simTrace();
}

// A port on which nothing listens: bound, then closed.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port is left at zero, so bind lets the system choose a free one, and getsockname then
    // reads the choice back into the same structure.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The structure holds the port in network byte order; it is converted for use as a decimal
    // argument.
    return ntohs(address.sin_port);
}

TEST_F(VurnCalTest, FailuresEndWithStatusTwoAndOneMessage) {
    struct Case {
        std::vector<std::string> args;
        // This is compared with the beginning of standard error only. A case can therefore stop at
        // "vurn-cal: " where the rest of the wording does not matter to it.
        std::string message;
    };
    const std::string closed = std::to_string(closedPort());
    // The cases with withPort need the running server or at least name it, while the others fail
    // over the host, the port or the command line. The misspelt command with port 1 must be
    // reported as such and not as a failed connection, so the command is checked first.
    const Case cases[] = {
        // A malformed name fails inside the resolver, with no network traffic.
        {{"--host", "x..y", "list"}, "vurn-cal: unknown host x..y\n"},
        {{"--port", closed, "list"}, "vurn-cal: cannot connect to localhost port " + closed + ": Connection refused\n"},
        {{"restore"}, "vurn-cal: "},
        {{"list", "--bogus"}, "vurn-cal: "},
        {{"--port", "0", "list"}, "vurn-cal: "},
        {withPort({"watch", "0x12384200"}), "vurn-cal: 0x12384200 is not an analog input\n"},
        {withPort({"restore", dir.file("missing.txt")}), "vurn-cal: cannot read " + dir.file("missing.txt")},
        // The file the user named, not the temporary written first.
        {withPort({"--names", kDemoNames, "backup", dir.file("no/x.cal")}),
         "vurn-cal: cannot write " + dir.file("no/x.cal") + ": No such file or directory\n"},
        {withPort({"--names", dir.file("none.txt"), "list"}),
         "vurn-cal: cannot read names file " + dir.file("none.txt") + ": No such file or directory\n"},
        {withPort({"--names", dir.path(), "list"}), "vurn-cal: cannot read names file " + dir.path().string() + ": "},
        {{"lst"}, "vurn-cal: no command lst; the commands are list, backup, restore, check, watch and help\n"},
        {{"--port", "1", "lst", "--json"}, "vurn-cal: no command lst; "},
        {{"help", "lst"}, "vurn-cal: no command lst; "},
        {{}, "vurn-cal: no command given; "},
    };
    for (const Case& c : cases) {
        // The case without arguments needs its own label, since back() must not be called on an
        // empty vector.
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // Standard output stays empty on failure, so that a script reading it never gets an error
        // text as data.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VurnCalTest, HelpNamesValuesInWordsAndShowsTheWholeUsage) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // each found in standard output
    };
    // The usage text wraps after the names option, and its second line is indented by seven
    // blanks, the width of "Usage: ". The trailing blank lets each case append its own command and
    // options.
    const std::string globals = "Usage: vurn-cal [--host HOST] [--port PORT] [--timeout SECONDS] [--names FILE]\n"
                                "       [--trace] ";
    const Case cases[] = {
        {{"--help"},
         {globals + "COMMAND\n", "  --port PORT             server port (default: 21843)\n",
          "  --timeout SECONDS       seconds to wait", "  --host HOST             server host name or address (default: localhost)\n",
          "  watch                   live values"}},
        {{"help"}, {globals + "COMMAND\n", "\nCommands:\n"}},
        {{"list", "--help"}, {globals + "list [--json] [--wide]\n"}},
        {{"help", "restore"}, {globals + "restore [--dry-run] [--json] [--only ID] [--force]\n"
                                          "       [--undo-file PATH] FILE\n",
                               "  --only ID               restore only this identifier (again for more, or\n"}},
        {{"help", "watch"}, {globals + "watch ID...\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The lines are searched for anywhere in the output, so help may gain further options
        // without breaking the test. The notations below are looked for in the same text and must
        // be absent.
        for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
        // The parser's own notation of types, ranges and defaults.
        for (const char* notation : {"UINT", "INT", "FLOAT", "TEXT", "[1 - 65535]", "=21843", "=[]", "REQUIRED"})
            EXPECT_EQ(r.out.find(notation), std::string::npos) << notation << " in:\n" << r.out;
    }
}

TEST_F(VurnCalTest, NamesFileMissingIsSaidOnceAndAnEarlierBackupKeepsItsNames) {
    // The test's working directory holds no demo_ObjectNames.txt.
    const std::string cwd = std::filesystem::current_path().string();
    const std::string notFound = "vurn-cal: no names: demo_ObjectNames.txt not found in " + cwd + "\n";
    // Without --names the program looks for the default file, and not finding it costs only a
    // notice. A names file given explicitly but missing ends with status 2, as the failure cases
    // above show.
    const Result list = run(withPort({"list"}));
    EXPECT_EQ(list.status, 0);
    // Comparing the whole of standard error, and not searching in it, is what proves that the
    // notice appears once.
    EXPECT_EQ(list.err, notFound);

    const Result named = run(withPort({"--names", kDemoNames, "backup", dir.file("b.cal")}));
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "");
    // This backup writes over the file made just before. The names can come only from the comments
    // at the ends of that file's lines, so they have to be read before it is replaced.
    const Result unnamed = run(withPort({"backup", dir.file("b.cal")}));
    ASSERT_EQ(unnamed.status, 0) << unnamed.err;
    // The count is 3 because the seed calibrates three objects and the earlier backup named each
    // of them.
    EXPECT_EQ(unnamed.err, notFound + "vurn-cal: 3 names kept from the earlier " + dir.file("b.cal") +
                               ", for objects the names file does not name\n");
    const std::string file = readFile(dir.file("b.cal"));
    EXPECT_NE(file.find("480           3  # Left rudder trim\n"), std::string::npos) << file;
    EXPECT_NE(file.find("# Left fuel gauge\n"), std::string::npos) << file;

    // Standard output keeps nothing to take names from, and says nothing of it.
    const Result out = run(withPort({"backup", "-"}));
    EXPECT_EQ(out.err, notFound);
    EXPECT_EQ(out.out.find("# Left"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace vurn::sim::test
