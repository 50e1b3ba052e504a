// What backup and restore's undo file hold against vurn-sim: only records
// that restore can store, and what a restore replaced, ready to be put back.
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/cli/VurnCalFixture.h"
#include "cli/BackupFile.h"

namespace vurn::sim::test {
namespace {

class VurnCalBackupFiles : public VurnCalTest {
protected:
    // The objects' values as list reports them, by identifier.
    std::map<std::string, nlohmann::json> listed() {
        const Result list = run(withPort({"list", "--json"}));
        EXPECT_EQ(list.status, 0) << list.err;
        std::map<std::string, nlohmann::json> objects;
        const auto document = nlohmann::json::parse(list.out);
        for (const auto& o : document["objects"]) objects[o["id"].get<std::string>()] = o;
        return objects;
    }

    // Stores a calibration the way the wizard does.
    void calibrate(ObjectId id, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t center) {
        TestClient client(port);
        client.sendAll({buildCalBegin(id), buildCalStore(id, minimum, maximum, center), buildCalEnd(id),
                        buildCalStateRequest(id)});
        EXPECT_EQ(parseCalState(client.expect(MsgCalState))->first, minimum);
    }

    // The path after "undo file: " in `out`; empty when there is none.
    static std::string undoFileIn(const std::string& out) {
        const auto at = out.find("undo file: ");
        if (at == std::string::npos) return {};
        const auto start = at + 11;
        return out.substr(start, out.find('\n', start) - start);
    }

    // Names of the undo files in `folder`.
    static std::vector<std::string> undoFilesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(".undo-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(VurnCalBackupFiles, RestoringTheUndoFilePutsBackWhatWasCalibratedBefore) {
    ASSERT_EQ(run(withPort({"backup", dir.file("a.cal")})).status, 0);
    // The backup also calibrates an object the server has no calibration for.
    std::ofstream(dir.file("a.cal"), std::ios::app) << "0x12481000 10 250 -\n";
    calibrate(0x12384200, 1200, 1800, kNoCenter);
    calibrate(0x12305400, wordOf(-400), 400, 0);
    const auto before = listed();

    const Result restore = run(withPort({"--names", kDemoNames, "restore", dir.file("a.cal")}));
    ASSERT_EQ(restore.status, 0) << restore.err;
    const std::string undo = undoFileIn(restore.out);
    EXPECT_EQ(undo.rfind(dir.file("a.undo-"), 0), 0u) << "beside the restored file:\n" << restore.out;
    EXPECT_NE(restore.out.find("0x12481000  no undo     Center airspeed gauge  "
                               "not calibrated now; no message can return it to none\n"),
              std::string::npos)
        << restore.out;
    // Written before anything was stored.
    EXPECT_LT(restore.out.find("undo file: "), restore.out.find("  stored  ")) << restore.out;

    // The values the restore replaced, and only those; the object without
    // one named in a comment.
    const std::string text = readFile(undo);
    const cli::ParsedBackup parsed = cli::parseBackup(text);
    ASSERT_TRUE(parsed.errors.empty()) << text;
    ASSERT_EQ(parsed.entries.size(), 2u) << text;
    EXPECT_EQ(parsed.entries[0].id, 0x12305400u);
    EXPECT_EQ(parsed.entries[1].id, 0x12384200u);
    EXPECT_NE(text.find("# 0x12481000  not calibrated; cannot be returned to none  # Center airspeed gauge\n"),
              std::string::npos)
        << text;

    const Result back = run(withPort({"--names", kDemoNames, "restore", undo}));
    ASSERT_EQ(back.status, 0) << back.err << back.out;
    EXPECT_NE(back.out.find("0x12481000  not undone  Center airspeed gauge  "
                            "stays calibrated: no message takes a calibration away\n"),
              std::string::npos)
        << back.out;
    EXPECT_NE(back.out.find("2 changed (2 stored and read back), 0 unchanged, 0 skipped, 1 stays calibrated\n"),
              std::string::npos)
        << back.out;
    // Named after the first file again, not after the undo file.
    const std::string undoOfUndo = undoFileIn(back.out);
    EXPECT_EQ(undoOfUndo.rfind(dir.file("a.undo-"), 0), 0u) << back.out;
    EXPECT_EQ(undoOfUndo.find(".undo-", undoOfUndo.find(".undo-") + 1), std::string::npos) << undoOfUndo;
    const auto after = listed();
    ASSERT_EQ(after.size(), 6u);
    for (const auto& [id, object] : before) {
        if (!object["calibrated"]) continue;
        SCOPED_TRACE(id);
        for (const char* value : {"minimum", "maximum", "center"}) EXPECT_EQ(after.at(id)[value], object[value]);
    }
    EXPECT_EQ(after.at("0x12481000")["calibrated"], true) << "the protocol cannot take a calibration away";
}

TEST_F(VurnCalBackupFiles, NothingIsStoredWithoutTheUndoFile) {
    std::ofstream(dir.file("a.cal")) << "0x12305300 1 900 -\n";

    const Result dry = run(withPort({"restore", dir.file("a.cal"), "--dry-run"}));
    EXPECT_EQ(dry.status, 1) << dry.err;
    EXPECT_EQ(undoFileIn(dry.out), "") << dry.out;
    EXPECT_TRUE(undoFilesIn(dir.path()).empty()) << "a dry run writes no undo file";

    const Result refused =
        run(withPort({"--names", kDemoNames, "restore", dir.file("a.cal"), "--undo-file", dir.file("no/u.cal")}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "vurn-cal: cannot write " + dir.file("no/u.cal") +
                               ": No such file or directory; nothing was stored (--undo-file names another place "
                               "for the undo file)\n");
    EXPECT_FALSE(contains(received(), "MsgCalStore")) << simTrace();
    EXPECT_EQ(store(), kSeededStore);

    // A file that is there is never replaced: not an earlier undo file, not
    // the backup being restored, not a link.
    std::ofstream(dir.file("earlier.undo")) << "earlier\n";
    std::filesystem::create_symlink("elsewhere", dir.file("link.undo"));
    for (const char* taken : {"earlier.undo", "a.cal", "link.undo"}) {
        SCOPED_TRACE(taken);
        const std::string before = readFile(dir.file(taken));
        const Result r =
            run(withPort({"--names", kDemoNames, "restore", dir.file("a.cal"), "--undo-file", dir.file(taken)}));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "vurn-cal: " + dir.file(taken) +
                             " is there already; nothing was stored (an undo file never replaces a file: "
                             "--undo-file names a new file or a folder)\n");
        EXPECT_EQ(readFile(dir.file(taken)), before);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.undo")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
    EXPECT_FALSE(contains(received(), "MsgCalStore")) << simTrace();

    // A folder gets a file of its own; for scripts, its name in the document.
    std::filesystem::create_directory(dir.file("undo"));
    const Result json =
        run(withPort({"restore", dir.file("a.cal"), "--undo-file", dir.file("undo"), "--json"}));
    EXPECT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    const std::string undo = doc["undo_file"];
    EXPECT_EQ(undo.rfind(dir.file("undo") + "/a.undo-", 0), 0u) << undo;
    EXPECT_EQ(doc["not_undoable"], nlohmann::json::array());
    EXPECT_NE(readFile(undo).find("\n0x12305300         100         900           -\n"), std::string::npos)
        << readFile(undo);

    // Nothing to change: nothing to undo.
    const Result same = run(withPort({"restore", dir.file("a.cal"), "--undo-file", dir.file("undo")}));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(undoFileIn(same.out), "") << same.out;
    EXPECT_EQ(undoFilesIn(dir.file("undo")).size(), 1u);
}

// Restores of one file started in the same second, each against a server of
// its own: every run makes an undo file of its own that holds its own
// server's values, also past names another has taken with a dangling link.
TEST_F(VurnCalBackupFiles, RestoresStartedTogetherEachKeepTheirOwnUndoFile) {
    constexpr int kRuns = 4;
    std::ofstream(dir.file("a.cal")) << "0x12305300 1 900 -\n";
    std::vector<Server> servers;
    for (int i = 0; i < kRuns; ++i) {
        char store[64];
        std::snprintf(store, sizeof store, "0x12305300 0x%08X 0x00000384 0xFFFFFFFF\n", 100 + i);
        servers.push_back(startServer("s" + std::to_string(i), store));
        ASSERT_NE(servers.back().port, 0);
    }
    // The names the runs would choose in the next seconds.
    std::vector<std::string> planted;
    for (std::time_t t = std::time(nullptr), end = t + 3; t < end; ++t) {
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        planted.push_back(dir.file(std::string("a.undo-") + stamp + ".cal"));
        std::filesystem::create_symlink("planted-target", planted.back());
    }

    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int i = 0; i < kRuns; ++i) {
        const std::string n = std::to_string(i);
        runs.push_back(std::make_unique<ChildProcess>(
            VURN_CAL_EXECUTABLE,
            std::vector<std::string>{"--port", std::to_string(servers[i].port), "restore", dir.file("a.cal")},
            dir.file("out" + n + ".txt"), dir.file("err" + n + ".txt")));
    }
    std::set<std::string> undoFiles;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const auto status = runs[i]->wait(30s);
        const std::string out = readFile(dir.file("out" + std::to_string(i) + ".txt"));
        ASSERT_TRUE(status && WIFEXITED(*status)) << out;
        EXPECT_EQ(WEXITSTATUS(*status), 0) << out << readFile(dir.file("err" + std::to_string(i) + ".txt"));
        const std::string undo = undoFileIn(out);
        EXPECT_TRUE(undoFiles.insert(undo).second) << undo << " named twice";
        const cli::ParsedBackup parsed = cli::parseBackup(readFile(undo));
        ASSERT_EQ(parsed.entries.size(), 1u) << undo;
        EXPECT_EQ(parsed.entries[0].values.minimum, 100u + i) << undo;
    }
    for (const std::string& link : planted) EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
    EXPECT_FALSE(std::filesystem::exists(dir.file("planted-target")));
}

// A server may not report the stored record in its state answer: values the
// record check questions are kept as a comment, never as a line to store.
TEST_F(VurnCalBackupFiles, ValuesThatCannotBeARecordBecomeComments) {
    startSim(std::string(kSeededStore) + "0x12481000 0x00000000 0xFFFFFFFF 0x00000000\n");
    const Result backup = run(withPort({"--names", kDemoNames, "backup", dir.file("b.cal")}));
    EXPECT_EQ(backup.status, 1) << backup.err;
    EXPECT_EQ(backup.out, "3 calibrations of 6 objects written to " + dir.file("b.cal") +
                              "; 1 calibrated object written as a comment: the server's values cannot be a record\n");
    const std::string text = readFile(dir.file("b.cal"));
    EXPECT_NE(text.find("\n# 0x12481000 0x00000000 0xFFFFFFFF 0x00000000  # calibrated; the server's values cannot be "
                        "a record  # Center airspeed gauge\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(cli::parseBackup(text).entries.size(), 3u) << text;

    // The same on standard output, said on standard error.
    const Result out = run(withPort({"--names", kDemoNames, "backup", "-"}));
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err, "vurn-cal: 1 calibrated object written as a comment: the server's values cannot be a record\n");

    // Restoring over it: the undo file cannot hold it as a record either.
    std::ofstream(dir.file("c.cal")) << "0x12481000 10 250 -\n";
    const Result restore = run(withPort({"--names", kDemoNames, "restore", dir.file("c.cal")}));
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("0x12481000  no undo     Center airspeed gauge  the server's values cannot be a "
                               "record; the undo file holds them as a comment\n"),
              std::string::npos)
        << restore.out;
    EXPECT_TRUE(cli::parseBackup(readFile(undoFileIn(restore.out))).entries.empty());

    // Only such values on the server: an earlier backup is kept.
    startSim("0x12481000 0x00000000 0xFFFFFFFF 0x00000000\n");
    const Result none = run(withPort({"backup", dir.file("b.cal")}));
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("the server's values cannot be a record for any of its 1 calibrated objects; "), std::string::npos)
        << none.err;
    EXPECT_EQ(readFile(dir.file("b.cal")), text);
}

}  // namespace
}  // namespace vurn::sim::test
