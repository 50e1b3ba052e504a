// vurn-cal against servers and files that do not play along, and with its
// standard descriptors closed or full: the real program as a child process,
// a scripted server on a loopback port. Each case checks the exit status,
// what the program said, and what the server holds afterwards.
#include <signal.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/MessageFramer.h"
#include "tests/support/SimServerFixture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScriptedServer.h"

namespace vurn::cli::test {
namespace {

using namespace std::chrono_literals;
using sim::test::readFile;
using sim::test::TempDir;
using testsupport::ChildProcess;
using Calibration = testsupport::ScriptedServer::Calibration;

// The order of these ids in Station's server is also the order of the rows the cases expect:
// objects[0] is kTwoPoint, objects[1] kThreePoint.
constexpr std::uint32_t kTwoPoint = 0x12305300;
constexpr std::uint32_t kThreePoint = 0x12305400;
constexpr std::uint32_t kServo = 0x12384200;  // output range 1000..2000
// Listed by the server but given no row in the table: the JSON case expects three objects out of
// the four ids.
constexpr std::uint32_t kPower = 0x12389000;
// Stands for "no center", which the files write as "-": the record "1100 1900 -" is held by the
// server as {1100, 1900, kNone}.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Where a standard descriptor of the child goes.
enum class Stream { File, Closed, Full, PipeWithoutReader };

// The cases fill this by position, so the order of the fields matters. A case that changes only
// the input passes {} for both streams, and {} is the enumerator with value 0: Stream::File has to
// stay first in its enum.
struct Invocation {
    std::vector<std::string> args;  // "{dir}" stands for the case's directory
    Stream out = Stream::File;
    Stream err = Stream::File;
    // A path, expanded like the arguments. /dev/null gives a program that reads its input an
    // immediate end of file.
    std::string input = "/dev/null";
    mode_t umask = 022;
};

struct Result {
    int status = -1;  // -1: killed after 30 s, or ended by a signal
    std::string out, err;
};

// Searches from the start again after each replacement, so several "{dir}" in one text are all
// replaced. A dir that itself contained "{dir}" would keep the loop going for good. The 5 is the
// length of "{dir}".
std::string expand(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

// Runs vurn-cal to its end; `meanwhile` is called every few milliseconds
// while it runs.
Result runCal(const TempDir& dir, const Invocation& run, const std::function<void()>& meanwhile = {}) {
    // Only Stream::File uses the file name; the other three kinds leave it unused, so nothing the
    // child writes there reaches out.txt or err.txt.
    const auto route = [&](Stream stream, const std::string& file) -> ChildProcess::Stream {
        switch (stream) {
        case Stream::File: return ChildProcess::Stream::file(file);
        case Stream::Closed: return {ChildProcess::Stream::Kind::Closed, {}};
        case Stream::Full: return {ChildProcess::Stream::Kind::Full, {}};
        case Stream::PipeWithoutReader: return {ChildProcess::Stream::Kind::PipeWithoutReader, {}};
        }
        // Reached only by a value that is none of the enumerators, since each of them returns in
        // the switch.
        return {};
    };
    ChildProcess::Streams streams;
    streams.in = ChildProcess::Stream::file(expand(run.input, dir.path()));
    streams.out = route(run.out, dir.file("out.txt"));
    streams.err = route(run.err, dir.file("err.txt"));
    streams.umask = run.umask;
    std::vector<std::string> args;
    for (const std::string& a : run.args) args.push_back(expand(a, dir.path()));
    ChildProcess cal(VURN_CAL_EXECUTABLE, args, streams);

    Result result;
    // Well above the 0.5 s and 1 s timeouts the cases give the program, so a run that gets here
    // hangs and is not merely slow.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::optional<int> status;
    // A wait of 0 ms only polls: it yields nothing while the child runs and its wait status once
    // it has ended. That leaves this thread free to call `meanwhile` between polls.
    while (!(status = cal.wait(0ms))) {
        if (std::chrono::steady_clock::now() > deadline) {
            cal.signal(SIGKILL);
            // Collects the killed child. Its status is dropped on purpose: `status` stays empty,
            // so the result keeps -1 and matches no expected exit status.
            cal.wait(10s);
            break;
        }
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(10ms);
    }
    // WEXITSTATUS means something only after a normal exit. A child ended by a signal fails
    // WIFEXITED and keeps the -1.
    if (status && WIFEXITED(*status)) result.status = WEXITSTATUS(*status);
    // Read after the loop, when the child has ended, so the files hold all it wrote.
    result.out = readFile(dir.file("out.txt"));
    result.err = readFile(dir.file("err.txt"));
    return result;
}

// A scripted server with two inputs, a servo gauge and a power object, the
// two-point input calibrated, and a directory for the case's files.
struct Station {
    testsupport::LoopbackPeer peer;
    testsupport::ScriptedServer server{{kTwoPoint, kThreePoint, kServo, kPower}};
    TempDir dir;

    Station() {
        // The record many cases measure against: "100..900" in an output means the server's record
        // is unchanged. The other objects start without one, so a restore to them is a change.
        server.setCalibration(kTwoPoint, {100, 900, kNone});
        // The range that makes 900..2100 doubtful and 1100..1900 acceptable for the servo gauge.
        server.setRange(kServo, {1000, 2000});
        peer.setResponder(server.responder());
    }

    // `extra` sees each message first; what it returns goes out before the
    // server's answers, and `drop` keeps the message from the server.
    void wrap(std::function<std::vector<Bytes>(const Message&, bool& drop)> extra) {
        // Builds on the server's own responder, not on the one the peer has now, so a second wrap
        // replaces the first instead of adding to it. Both functions are copied into the lambda,
        // so `extra` may outlive the setup function that passed it.
        peer.setResponder([base = server.responder(), extra](const Message& m) {
            // Starts as false for each message: an `extra` that does not touch it lets the message
            // through to the server.
            bool drop = false;
            std::vector<Bytes> replies = extra(m, drop);
            if (!drop)
                for (Bytes& b : base(m)) replies.push_back(std::move(b));
            return replies;
        });
    }

    void write(const std::string& name, const std::string& text) const {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the program starts. Writing the std::string, not a C string, keeps a NUL inside
        // the text.
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }

    std::size_t received(std::uint16_t type) const { return peer.messagesOfType(type).size(); }
};

// A server that keeps what it is sent but puts 0 where a state answer's
// first value goes: the protocol leaves that value to the server.
void withoutMinimums(Station& s) {
    // Alters the answers themselves, which wrap() cannot do: it can only add messages before them
    // or hold them all back. The server behind it still stores the true minimum, so holds() sees
    // -400 where the program is told 0.
    s.peer.setResponder([base = s.server.responder()](const Message& m) {
        std::vector<Bytes> replies = base(m);
        for (Bytes& reply : replies) {
            Bytes changed;
            // One reply may carry several framed messages, so it is split, rebuilt message by
            // message and put back in the same order.
            for (const Message& message : splitMessages(reply).messages) {
                // Other types, and a state that does not parse, give nullopt and are copied with
                // their payload as it was.
                const auto state = message.type == MsgCalState ? parseCalState(message) : std::nullopt;
                appendMessage(changed, state ? buildCalState(state->objectId, 0, state->second, state->third)
                                             : buildMessage(message.type, message.payload));
            }
            reply = changed;
        }
        return replies;
    });
}

// Asks the scripted server directly, not over the connection, so the check does not depend on what
// the program was told. False if the server holds no record for `id`.
bool holds(const Station& s, std::uint32_t id, Calibration c) {
    const auto held = s.server.calibration(id);
    return held && held->minimum == c.minimum && held->maximum == c.maximum && held->center == c.center;
}

// Returns the whole st_mode, file type included, so callers mask with 0777 for the permissions or
// use S_ISFIFO. A failed stat gives 0, which is neither a FIFO nor one of the permissions expected
// here.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Three records the window would ask about before storing.
const char kDoubtfulRecords[] =
    "0x12305300 500 500 -\n"   // no range
    "0x12305400 0 255 300\n"   // center beyond the maximum
    "0x12384200 900 2100 -\n";  // beyond the gauge's outputs

// Names that would drive a terminal: escape sequences, a bell, a carriage
// return that lets the rest overwrite the line, a C1 code, a NUL.
const std::string kControlNames = std::string("0x12305300 Esc\x1b[2J bell\a cr\rC csi\xc2\x9b\n"
                                              "0x12305400 Nul") + '\0' + "x\n";
// What the table shows for the first name: ESC becomes \x1b, the bell \x07, the carriage return
// \r, and the C1 code, two bytes in UTF-8 (c2 9b), the single escape \x9b.
const char kControlNameShown[] = "Esc\\x1b[2J bell\\x07 cr\\rC csi\\x9b";
const char kNulNameShown[] = "Nul\\x00x";

// Has the signature of HostileCase::setup, so cases can name it directly. The servo gauge gets no
// name.
void writeControlNames(Station& s) { s.write("names.txt", kControlNames); }

// Nothing in `r`'s output can move the cursor, ring or clear the screen.
void expectNoControls(Station&, const Result& r) {
    // Has the signature of HostileCase::after; the station is not needed. Newline is the one
    // control byte let through, so a tab would fail too.
    for (const char c : r.out) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and the
        // UTF-8 of an ordinary name would count as a control.
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 || c == '\n') << "raw control " << int(u) << " in:\n" << r.out;
    }
    // The loop cannot see this one: both bytes of the encoded C1 code are above 0x20, so the pair
    // is searched for as a whole.
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
}

// A file of junk as large as a backup may be: reading stops after the
// errors shown.
std::string junk() {
    // Each line is 14 bytes, and the loop stops at 16,777,208, 8 bytes below 16 MiB (16,777,216).
    // One byte over the limit would bring the error about the size instead of the errors about
    // lines. The six fields are those the expected message counts.
    std::string text;
    while (text.size() + 14 < (16u << 20)) text += "0x1 a b c d e\n";
    return text;
}

// Filled by position like Invocation. `setup` and `after` may be null; the loop at the end of the
// test checks before it calls them.
struct HostileCase {
    std::string what;
    std::function<void(Station&)> setup;
    Invocation run;
    // In this table 3 goes with restores that had stored something before they ran into trouble, 2
    // with runs that failed without storing anything, and 1 with a check or restore that ran
    // through but left objects uncalibrated or records not stored.
    int status;
    std::vector<std::string> out;  // each somewhere in standard output
    std::string err;               // in standard error; "" for nothing at all
    std::function<void(Station&, const Result&)> after;
    // Has a default so that cases without it can end at `after`.
    std::function<void(Station&)> meanwhile = nullptr;
};

std::vector<std::string> at(Station& s, std::vector<std::string> args) {
    args.insert(args.begin(), {"--host", "127.0.0.1", "--port", std::to_string(s.peer.port())});
    return args;
}

TEST(VurnCalHostile, EachCaseEndsWithTheTruth) {
    // 1 MiB over the 16 MiB limit. It is captured by reference, so it has to be declared before
    // the table and live as long.
    const std::string big(17u << 20, '\0');
    const HostileCase cases[] = {
        {"names with control characters: list shows them as escapes", writeControlNames,
         {{"--names", "{dir}/names.txt", "list"}}, 0, {kControlNameShown}, "", expectNoControls},
        {"... so does check", writeControlNames, {{"--names", "{dir}/names.txt", "check"}}, 1,
         {std::string("0x12305400  not calibrated  ") + kNulNameShown + "\n"}, "", expectNoControls},
        {"... and restore",
         [](Station& s) {
             writeControlNames(s);
             s.write("b.cal", "0x12305300 10 200 -\n");
         },
         {{"--names", "{dir}/names.txt", "restore", "{dir}/b.cal"}}, 0,
         {std::string("0x12305300  stored      ") + kControlNameShown + "  10..200\n"}, "", expectNoControls},
        {"... and JSON has them as JSON escapes, read back as they were", writeControlNames,
         {{"--names", "{dir}/names.txt", "list", "--json"}}, 0,
         {"\"Esc\\u001b[2J bell\\u0007 cr\\rC csi\\u009b\"", "\"Nul\\u0000x\""}, "",
         [](Station& s, const Result& r) {
             expectNoControls(s, r);
             const auto objects = nlohmann::json::parse(r.out)["objects"];
             EXPECT_EQ(objects[0]["name"], "Esc\x1b[2J bell\a cr\rC csi\xc2\x9b");
             // Put together from parts because a plain literal would end at the NUL and compare as
             // "Nul".
             EXPECT_EQ(objects[1]["name"], std::string("Nul") + '\0' + "x");
         }},
        {"watch takes the object list before the names stem, and escapes names",
         [](Station& s) {
             writeControlNames(s);
             s.wrap([](const Message& m, bool& drop) {
                 std::vector<Bytes> replies;
                 // Neither request reaches the server, so the stem comes only in the answer to the
                 // list request, behind the list.
                 drop = m.type == MsgNamesStemRequest || m.type == MsgObjectListRequest;
                 if (m.type == MsgObjectListRequest)
                     replies = {buildObjectList({kTwoPoint, kThreePoint, kServo, kPower}), buildNamesStem("demo")};
                 if (m.type == MsgInputStart) replies = {buildInputValue(kTwoPoint, 512)};
                 return replies;
             });
             // Ends the watch: the program has the value 512 by then and exits with 2 because the
             // connection closed.
             s.peer.closeOnReceiving(MsgInputStart);
         },
         {{"--names", "{dir}/names.txt", "watch", "0x12305300"}}, 2,
         {std::string("0x12305300         512  ") + kControlNameShown + "\n"}, "closed the connection",
         expectNoControls},
        {"restore into a full device still says on standard error what was stored and where the undo file is",
         [](Station& s) { s.write("b.cal", "0x12305400 -400 400 0\n0x12384200 1100 1900 -\n"); },
         {{"restore", "{dir}/b.cal"}, Stream::Full}, 3, {},
         "vurn-cal: 2 stored and read back, 0 not stored, 0 unknown; undo file: ",
         [](Station& s, const Result& r) {
             // Only the fixed start of the name is searched for; what follows "b.undo-" is left
             // open.
             EXPECT_NE(r.err.find("undo file: " + s.dir.file("b.undo-")), std::string::npos) << r.err;
             EXPECT_NE(r.err.find("cannot write to standard output: No space left on device\n"), std::string::npos);
             EXPECT_TRUE(holds(s, kServo, {1100, 1900, kNone}));
         }},
        {"restore of 16 MiB of junk stops reading after the errors shown",
         [](Station& s) { s.write("junk.cal", junk()); }, {{"restore", "{dir}/junk.cal"}}, 2, {},
         "  line 20: expected an identifier and three values, found 6 fields\n"
         "  line 21 is bad too; the rest was not read\n",
         [](Station& s, const Result&) { EXPECT_EQ(s.peer.acceptCount(), 0); }},
        {"trace with standard error closed: nothing but requests reach the server",
         nullptr, {{"--trace", "list"}, Stream::File, Stream::Closed}, 0,
         {"0x12305300        calibrated      100..900\n"}, "",
         [](Station& s, const Result&) {
             // With descriptor 2 closed, the next descriptor opened gets the lowest free number
             // and may be 2. If that were the socket, trace lines meant for standard error would
             // go to the server, which would take their bytes for messages. Hence the checks on
             // the first message and on each type.
             const auto messages = s.peer.messages();
             ASSERT_FALSE(messages.empty());
             EXPECT_EQ(messages.front().type, MsgVersionRequest);
             for (const Message& m : messages) EXPECT_NE(messageTypeName(m.type), nullptr) << m.type;
         }},
        {"restore with standard output closed still stores, and says it could not report",
         [](Station& s) { s.write("b.cal", "0x12305400 -400 400 0\n0x12384200 1100 1900 -\n"); },
         {{"restore", "{dir}/b.cal"}, Stream::Closed}, 3, {},
         "vurn-cal: cannot write to standard output: Bad file descriptor\n",
         [](Station& s, const Result&) {
             // The record's fields are unsigned: -400 is held as 4294966896, that is 2^32 - 400.
             EXPECT_TRUE(holds(s, kThreePoint, {static_cast<std::uint32_t>(-400), 400, 0}));
             EXPECT_TRUE(holds(s, kServo, {1100, 1900, kNone}));
         }},
        {"a server that never answers the list but keeps sending notices",
         [](Station& s) {
             s.wrap([](const Message& m, bool& drop) {
                 // The list request stays without an answer while `meanwhile` sends a notice every
                 // 200 ms. If each notice started the 1 s timeout again, it would never run out
                 // and the run would be killed after 30 s.
                 drop = m.type == MsgObjectListRequest;
                 return std::vector<Bytes>{};
             });
         },
         {{"--timeout", "1", "list"}}, 2, {}, "within 1 s\n", nullptr,
         [](Station& s) { s.peer.send(buildConnectDisconnectNotice()); }},
        {"a server that never says a servo gauge's range: list waits for it, then says so",
         [](Station& s) {
             s.wrap([](const Message& m, bool& drop) {
                 drop = m.type == MsgServoRangeRequest;
                 return std::vector<Bytes>{};
             });
         },
         {{"--timeout", "1", "list"}}, 2, {}, "within 1 s\n", nullptr},
        {"a server that dies after storing two of three",
         [](Station& s) {
             s.write("b.cal", "0x12305300 10 200 -\n0x12305400 -400 400 0\n0x12384200 1100 1900 -\n");
             // Shared, because the responder's lambdas are const and may be copied: all copies
             // count in the same place.
             auto stores = std::make_shared<int>(0);
             s.wrap([stores](const Message& m, bool& drop) {
                 // && keeps other messages from being counted. The third store, the servo gauge's,
                 // does not reach the server.
                 drop = m.type == MsgCalStore && ++*stores == 3;
                 return std::vector<Bytes>{};
             });
             // Closes at that same third store. The program has sent it and gets no word back, so
             // "unknown" is all it can say, although the server does not hold the record.
             s.peer.closeOnReceiving(MsgCalStore, false, 3);
         },
         {{"restore", "{dir}/b.cal"}}, 3,
         {"0x12305300  stored      10..200\n", "0x12305400  stored      -400..400 center 0\n",
          "0x12384200  unknown     sent, but not confirmed\n",
          "3 changed (2 stored and read back, 1 unknown), 0 unchanged, 0 skipped\n"},
         "closed the connection",
         [](Station& s, const Result&) {
             EXPECT_TRUE(holds(s, kTwoPoint, {10, 200, kNone}));
             EXPECT_FALSE(s.server.calibration(kServo));
         }},
        {"states for objects the server never listed are ignored",
         [](Station& s) {
             s.wrap([](const Message& m, bool&) {
                 std::vector<Bytes> flood;
                 // The identifiers run from 0x40006300 (i = 1) to 0x409C9300 (i = 2500), all
                 // different and none of them in the server's list. They go out before the real
                 // states.
                 if (m.type == MsgCalStateRequest)
                     for (std::uint32_t i = 1; i <= 2500; ++i)
                         flood.push_back(buildCalState(0x40005300 + (i << 12), 1, 2, kNone));
                 return flood;
             });
         },
         {{"list", "--json"}}, 0, {}, "",
         [](Station&, const Result& r) {
             ASSERT_EQ(r.status, 0);
             const auto objects = nlohmann::json::parse(r.out)["objects"];
             ASSERT_EQ(objects.size(), 3u);
             // The real state still counts after the flood, whose records all have the minimum 1.
             EXPECT_EQ(objects[0]["minimum"], 100);
         }},
        {"a stale list of power objects before the answer",
         [](Station& s) {
             s.wrap([](const Message& m, bool&) {
                 // Sent before the program has asked for a list. Taken as the answer, it would
                 // give a table without rows, as a power object has none.
                 return m.type == MsgVersionRequest ? std::vector<Bytes>{buildObjectList({kPower})}
                                                    : std::vector<Bytes>{};
             });
         },
         {{"list", "--wide"}}, 0, {"0x12305300  two-point input", "0x12305400  three-point input", "0x12384200  servo"},
         "", nullptr},
        {"a list that changes while the table is read is read again",
         [](Station& s) {
             auto lists = std::make_shared<int>(0);
             s.wrap([lists](const Message& m, bool& drop) {
                 // True only for the first list request, which gets a list of one object. Later
                 // ones reach the server and get all four, so the three rows show that the first
                 // list was given up.
                 drop = m.type == MsgObjectListRequest && ++*lists == 1;
                 return drop ? std::vector<Bytes>{buildObjectList({kTwoPoint})} : std::vector<Bytes>{};
             });
         },
         {{"list", "--wide"}}, 0, {"0x12305300  two-point input", "0x12305400  three-point input", "0x12384200  servo"},
         "", nullptr},
        {"a list that changes each time it is read",
         [](Station& s) {
             auto lists = std::make_shared<int>(0);
             s.wrap([lists](const Message& m, bool& drop) {
                 drop = m.type == MsgObjectListRequest;
                 if (!drop) return std::vector<Bytes>{};
                 // The first answer names kTwoPoint, the second kThreePoint, the third kTwoPoint
                 // again: no two lists in a row are the same, so reading again never settles it.
                 return std::vector<Bytes>{buildObjectList({++*lists % 2 ? kTwoPoint : kThreePoint})};
             });
         },
         {{"list"}}, 2, {}, "changed each time it was read (4 times); nothing was done\n",
         [](Station& s, const Result&) { EXPECT_LE(s.received(MsgObjectListRequest), 8u); }},
        {"a backup of a server that holds nothing leaves an existing backup alone",
         [](Station& s) {
             s.write("b.cal", "0x12305300 100 900 -\n");
             // Replaces the responder of the station's own server, whose calibrated two-point
             // input would otherwise make the backup non-empty.
             s.peer.setResponder(testsupport::ScriptedServer({kTwoPoint, kServo}).responder());
         },
         {{"backup", "{dir}/b.cal"}}, 2, {}, "(--force replaces it)\n",
         [](Station& s, const Result&) { EXPECT_EQ(readFile(s.dir.file("b.cal")), "0x12305300 100 900 -\n"); }},
        {"... and replaces it with --force",
         [](Station& s) {
             s.write("b.cal", "0x12305300 100 900 -\n");
             s.peer.setResponder(testsupport::ScriptedServer({kTwoPoint, kServo}).responder());
         },
         {{"backup", "--force", "{dir}/b.cal"}}, 0, {"0 calibrations of 2 objects written to "}, "",
         [](Station& s, const Result&) {
             // Checks that the old record is gone rather than comparing the whole file, whose
             // header carries the time.
             EXPECT_EQ(readFile(s.dir.file("b.cal")).find("0x12305300 100"), std::string::npos);
         }},
        {"restore of a directory", nullptr, {{"restore", "{dir}"}}, 2, {}, ": Is a directory\n",
         [](Station& s, const Result&) { EXPECT_EQ(s.peer.acceptCount(), 0); }},
        {"restore of a device", nullptr, {{"restore", "/dev/zero"}}, 2, {},
         "vurn-cal: cannot read /dev/zero: not a regular file\n", nullptr},
        {"restore of a file larger than any backup",
         [&big](Station& s) { s.write("big.cal", big); }, {{"restore", "{dir}/big.cal"}}, 2, {},
         "big.cal is larger than 16 MiB, more than any backup; nothing was sent\n", nullptr},
        {"restore of an endless standard input", nullptr, {{"restore", "-"}, {}, {}, "/dev/zero"}, 2, {},
         "standard input is larger than 16 MiB", nullptr},
        {"restore of a FIFO nobody writes to",
         [](Station& s) { ASSERT_EQ(::mkfifo(s.dir.file("fifo").c_str(), 0600), 0); },
         {{"--timeout", "0.5", "restore", "{dir}/fifo"}}, 2, {},
         "nothing came from " , [](Station& s, const Result&) { EXPECT_EQ(s.peer.acceptCount(), 0); }},
        {"list into a full device", nullptr, {{"list"}, Stream::Full}, 2, {},
         "vurn-cal: cannot write to standard output: No space left on device\n", nullptr},
        {"list --json with standard output closed", nullptr, {{"list", "--json"}, Stream::Closed}, 2, {},
         "vurn-cal: cannot write to standard output: Bad file descriptor\n", nullptr},
        {"backup to a closed standard output", nullptr, {{"backup", "-"}, Stream::Closed}, 2, {},
         "vurn-cal: cannot write to standard output: Bad file descriptor\n", nullptr},
        {"a pipe whose reader has gone ends quietly", nullptr, {{"list"}, Stream::PipeWithoutReader}, 2, {}, "",
         nullptr},
        {"a new backup honours the umask", nullptr, {{"backup", "{dir}/b.cal"}, {}, {}, "/dev/null", 077}, 0,
         {"1 calibrations of 3 objects written to "}, "",
         [](Station& s, const Result&) { EXPECT_EQ(modeOf(s.dir.file("b.cal")) & 0777, 0600u); }},
        {"a replaced backup keeps its mode, and a user's .vurn-tmp file stays",
         [](Station& s) {
             s.write("b.cal", "old\n");
             ::chmod(s.dir.file("b.cal").c_str(), 0640);
             s.write("b.cal.vurn-tmp", "mine\n");
         },
         {{"backup", "{dir}/b.cal"}}, 0, {}, "",
         [](Station& s, const Result&) {
             // 0640 is not what the umask of 022 gives a new file created with 0666 (that is
             // 0644), so it must come from the file replaced.
             EXPECT_EQ(modeOf(s.dir.file("b.cal")) & 0777, 0640u);
             EXPECT_EQ(readFile(s.dir.file("b.cal.vurn-tmp")), "mine\n");
             std::size_t files = 0;
             for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.dir.path())) ++files;
             EXPECT_EQ(files, 4u) << "b.cal, b.cal.vurn-tmp, out.txt, err.txt and no leftover";
         }},
        {"a backup never replaces what is not a regular file",
         [](Station& s) { ASSERT_EQ(::mkfifo(s.dir.file("fifo").c_str(), 0600), 0); },
         {{"backup", "{dir}/fifo"}}, 2, {}, "fifo: not a regular file\n",
         [](Station& s, const Result&) { EXPECT_TRUE(S_ISFIFO(modeOf(s.dir.file("fifo")))); }},
        {"a server that does not report minimums: restore stores one record, reads it back and stops",
         [](Station& s) {
             s.write("b.cal", "0x12305400 -400 400 0\n0x12384200 1100 1900 -\n");
             withoutMinimums(s);
         },
         {{"restore", "{dir}/b.cal"}}, 3,
         {"0x12305400  stored      -400..400 center 0; the server reports 0..400 center 0: it does not report "
          "stored minimums\n",
          "0x12384200  not stored  not sent\n",
          "2 changed (0 stored and read back, 1 stored, minimum not read back, 1 not stored), 0 unchanged, "
          "0 skipped\n"},
         "vurn-cal: this server does not report stored minimums in its state answers",
         [](Station& s, const Result&) {
             EXPECT_TRUE(holds(s, kThreePoint, {static_cast<std::uint32_t>(-400), 400, 0}));
             EXPECT_FALSE(s.server.calibration(kServo));
             // The first read-back shows 0 for the -400 sent, so the restore cannot confirm any
             // minimum and the second record must not go out.
             EXPECT_EQ(s.received(MsgCalStore), 1u);
         }},
        {"a server that answers a store with the record it held: not stored",
         [](Station& s) {
             s.write("b.cal", "0x12305300 10 200 -\n");
             s.wrap([](const Message& m, bool& drop) {
                 // The store is lost on the way, and the server answers the following state
                 // request with the 100..900 it still holds.
                 drop = m.type == MsgCalStore;
                 return std::vector<Bytes>{};
             });
         },
         {{"restore", "{dir}/b.cal"}}, 1,
         {"0x12305300  not stored  the server reports 100..900\n"}, "",
         [](Station& s, const Result&) { EXPECT_TRUE(holds(s, kTwoPoint, {100, 900, kNone})); }},
        {"records the window would ask about are held back",
         [](Station& s) { s.write("b.cal", kDoubtfulRecords); }, {{"restore", "{dir}/b.cal"}}, 1,
         {"            held back: The minimum and the maximum are both 500, so the axis would not respond. "
          "(--force stores it)\n",
          "            held back: The center 300 is not between the minimum 0 and the maximum 255.",
          "            held back: The range 900..2100 goes beyond the gauge's output range 1000..2000.",
          "3 changed (3 held back), 0 unchanged, 0 skipped\n"},
         "",
         [](Station& s, const Result&) {
             // Held back means not sent at all, not sent and refused.
             EXPECT_EQ(s.received(MsgCalStore), 0u);
             EXPECT_TRUE(holds(s, kTwoPoint, {100, 900, kNone}));
         }},
        {"... the dry run shows the same warnings",
         [](Station& s) { s.write("b.cal", kDoubtfulRecords); }, {{"restore", "--dry-run", "{dir}/b.cal"}}, 1,
         {"            held back: The range 900..2100 goes beyond",
          "3 changed (dry run, nothing stored, 3 held back), 0 unchanged, 0 skipped\n"},
         "", [](Station& s, const Result&) { EXPECT_EQ(s.received(MsgCalStore), 0u); }},
        {"... and --force stores them",
         [](Station& s) { s.write("b.cal", kDoubtfulRecords); }, {{"restore", "--force", "{dir}/b.cal"}}, 0,
         {"            warning: The range 900..2100 goes beyond the gauge's output range 1000..2000. "
          "Stored because of --force.\n",
          "0x12384200  stored      900..2100\n",
          "3 changed (3 stored and read back), 0 unchanged, 0 skipped\n"},
         "",
         [](Station& s, const Result&) {
             EXPECT_TRUE(holds(s, kServo, {900, 2100, kNone}));
             EXPECT_TRUE(holds(s, kTwoPoint, {500, 500, kNone}));
         }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server, port and directory for each case, so no case sees what another stored or
        // wrote.
        Station station;
        // Before the program starts: setup writes the files it will read and sets how the server
        // answers its first message.
        if (c.setup) c.setup(station);
        Invocation run = c.run;
        run.args = at(station, run.args);
        auto lastNotice = std::chrono::steady_clock::now();
        const Result r = runCal(station.dir, run, [&] {
            // runCal calls this about every 10 ms; the limit makes that at most five notices a
            // second. The clock starts before the run, so the first one comes after 200 ms at the
            // earliest.
            if (!c.meanwhile || std::chrono::steady_clock::now() - lastNotice < 200ms) return;
            lastNotice = std::chrono::steady_clock::now();
            c.meanwhile(station);
        });
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& line : c.out) EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
        // An empty text is found in any string, so "nothing at all" needs a comparison of its own.
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.after) c.after(station, r);
    }
}

// A FIFO that a child writes as its standard output, read by the test as the
// child goes; its reading end is open before the child starts.
class OutputPipe {
public:
    explicit OutputPipe(const std::string& path) : m_path(path) {
        // EXPECT, not ASSERT: a fatal assertion returns from the function, which GoogleTest does
        // not allow in a constructor.
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // O_NONBLOCK lets the open succeed without a writer and makes read() return at once on an
        // empty pipe. With this end open, the child's own open for writing does not block either.
        // O_CLOEXEC keeps the child from holding a reading end itself.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_fd, 0);
    }
    ~OutputPipe() { ::close(m_fd); }
    const std::string& path() const { return m_path; }
    // Everything written so far and not yet taken.
    std::string take() {
        std::string text;
        char buffer[4096];
        // Ends at 0, when no writer has the pipe open, or at -1, when a writer has it open but
        // nothing is waiting. Either way the text read so far is returned.
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // Bytes written and not yet taken; the room the pipe has.
    int queued() const {
        // Stays 0 if the ioctl fails, which the caller sees as an empty pipe.
        int n = 0;
        ::ioctl(m_fd, FIONREAD, &n);
        return n;
    }
    int capacity() const { return ::fcntl(m_fd, F_GETPIPE_SZ); }

private:
    std::string m_path;
    int m_fd = -1;
};

ChildProcess::Streams outputInto(const OutputPipe& pipe, const TempDir& dir) {
    ChildProcess::Streams streams;
    streams.in = ChildProcess::Stream::file("/dev/null");
    // The FIFO is opened by its path like any file, but the program finds a pipe at its standard
    // output.
    streams.out = ChildProcess::Stream::file(pipe.path());
    streams.err = ChildProcess::Stream::file(dir.file("err.txt"));
    return streams;
}

// Tests the condition at least once and then about every 5 ms. It runs on the calling thread, so a
// condition that reads what the responder writes has to take the lock itself.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// restore into a pipe: each line is there before the next store goes out,
// the undo file's name before the first; SIGTERM while the second store
// waits for its read-back leaves a reader that knows the undo file.
TEST(VurnCalReports, RestoreLinesReachAPipeBeforeTheNextStore) {
    Station s;
    s.write("b.cal", "0x12305400 -400 400 0\n0x12384200 1100 1900 -\n");
    OutputPipe pipe(s.dir.file("out.fifo"));
    // What the pipe held as each store arrived; the second is not read back.
    auto shown = std::make_shared<std::vector<std::string>>();
    // The responder fills `shown` while the test's thread reads it, so both sides lock this first.
    auto mutex = std::make_shared<std::mutex>();
    s.wrap([&pipe, shown, mutex](const Message& m, bool& drop) {
        std::lock_guard<std::mutex> lock(*mutex);
        // Each entry is all the output up to that store, since take() empties the pipe: the new
        // text is added to the entry before. shown[0] is what stood there before the first store,
        // shown[1] what stood there before the second.
        if (m.type == MsgCalStore) shown->push_back((shown->empty() ? "" : shown->back()) + pipe.take());
        // The requests that read the table and the first read-back come while there are fewer than
        // two entries and are answered. From the second store on they are dropped, which holds the
        // program in its wait for the read-back.
        drop = m.type == MsgCalStateRequest && shown->size() == 2;
        return std::vector<Bytes>{};
    });
    ChildProcess cal(VURN_CAL_EXECUTABLE, at(s, {"restore", s.dir.file("b.cal")}), outputInto(pipe, s.dir));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(*mutex);
        return shown->size() == 2;
    })) << readFile(s.dir.file("err.txt"));
    cal.signal(SIGTERM);
    const auto status = cal.wait(10s);
    ASSERT_TRUE(status);
    // Ended by the signal itself, not by an exit of its own: the program had no chance to write
    // anything more, so the reader has just what was in the pipe.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    std::lock_guard<std::mutex> lock(*mutex);
    const std::string undoLine = "undo file: " + s.dir.file("b.undo-");
    EXPECT_NE((*shown)[0].find(undoLine), std::string::npos) << (*shown)[0];
    // No result may show before the first store arrives, or the line would claim something that
    // has not happened yet.
    EXPECT_EQ((*shown)[0].find("stored"), std::string::npos) << (*shown)[0];
    EXPECT_NE((*shown)[1].find("\n0x12305400  stored      -400..400 center 0\n"), std::string::npos) << (*shown)[1];
    EXPECT_EQ(s.received(MsgCalStore), 2u);
}

// watch whose reader takes nothing more: Ctrl-C or SIGTERM still ends it at
// once, quietly, with status 0, and the server is told the stream ends.
TEST(VurnCalReports, WatchStopsQuietlyWhileItsOutputIsHeldUp) {
    for (const int stopSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(stopSignal));
        Station s;
        OutputPipe pipe(s.dir.file("out.fifo"));
        ChildProcess cal(VURN_CAL_EXECUTABLE, at(s, {"--timeout", "1", "watch", "0x12305300"}), outputInto(pipe, s.dir));
        // Values sent before the program has started the stream would not test the watch, so the
        // test waits for its request.
        ASSERT_TRUE(waitUntil([&] { return s.received(MsgInputStart) == 1; }));
        // Far more lines than the pipe holds.
        Bytes values;
        // A line has over 20 characters, so 20,000 values make more than 400,000 bytes, against
        // the 65,536 that Linux gives a pipe by default. The values all differ, so no two lines
        // are alike.
        for (int i = 0; i < 20000; ++i) appendMessage(values, buildInputValue(kTwoPoint, i));
        // A program held up by its output may stop reading its socket, and a send on this thread
        // could then block before the signal is sent.
        s.peer.sendInBackground(values);
        // Half full and filling: the lines still to come find no room (how
        // full the kernel lets a pipe get depends on how its pages fill).
        ASSERT_TRUE(waitUntil([&] { return pipe.queued() > pipe.capacity() / 2; }))
            << pipe.queued() << readFile(s.dir.file("err.txt"));
        cal.signal(stopSignal);
        const auto status = cal.wait(10s);
        ASSERT_TRUE(status) << "held up by its output";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_EQ(readFile(s.dir.file("err.txt")), "");
        // The child can be gone before the peer has read its last messages, hence the wait.
        // MsgInputStop is then counted without one, so it has to have arrived by the time
        // MsgCalEnd has.
        EXPECT_TRUE(waitUntil([&] { return s.received(MsgCalEnd) == 1; }));
        EXPECT_EQ(s.received(MsgInputStop), 1u);
    }
}

// Owners can be kept only by root; a full file system needs a private mount
// namespace with a small tmpfs.
TEST(VurnCalHostile, ReplacedBackupKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner";
    Station s;
    s.write("b.cal", "old\n");
    // An owner and group other than those of the test's own process: a file simply created anew by
    // the program would belong to root and fail the checks below.
    ASSERT_EQ(::chown(s.dir.file("b.cal").c_str(), 65534, 65534), 0);
    ::chmod(s.dir.file("b.cal").c_str(), 0600);
    const Result r = runCal(s.dir, {at(s, {"backup", "{dir}/b.cal"})});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(s.dir.file("b.cal").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Shows that the file was really replaced; an untouched old file would pass the checks of
    // owner and mode as well.
    EXPECT_NE(readFile(s.dir.file("b.cal")).find("0x12305300"), std::string::npos);
}

TEST(VurnCalHostile, BackupOnAFullFileSystemLeavesTheOldOne) {
    // The probe with unshare runs only for root, as || stops at the first true part. It finds out
    // whether a mount namespace can be made here at all.
    if (::geteuid() != 0 || ::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs root and unshare for a private tmpfs";
    Station s;
    // The tmpfs exists only inside the namespace: the script shows what is
    // left there after the backup failed.
    const std::string script =
        "set -u; d=" + s.dir.file("full") + "; mkdir -p $d; mount -t tmpfs -o size=64k tmpfs $d || exit 99; "
        "printf 'old\\n' > $d/b.cal; head -c 1M /dev/zero > $d/fill 2>/dev/null; "
        "\"$0\" \"$@\" $d/b.cal; echo status=$?; cat $d/b.cal; ls -A $d";
    // After sh -c and the script, the next argument becomes $0, here the program, and the rest
    // become "$@", the arguments from at(). The script adds the backup's path itself, since it
    // lies on the tmpfs.
    std::vector<std::string> args{"-m", "sh", "-c", script, VURN_CAL_EXECUTABLE};
    for (const std::string& a : at(s, {"backup"})) args.push_back(a);
    // Both output files lie outside the tmpfs, so the full file system does not cut off what the
    // test reads.
    ChildProcess child("/usr/bin/unshare", args, s.dir.file("out.txt"), s.dir.file("err.txt"));
    child.closeInput();
    ASSERT_TRUE(child.wait(30s));
    const std::string out = readFile(s.dir.file("out.txt"));
    // When the mount fails, the script exits with 99 before it prints anything, so empty output
    // together with mount's own message means a skip and not a failure.
    if (out.empty() && readFile(s.dir.file("err.txt")).find("mount") != std::string::npos)
        GTEST_SKIP() << "no tmpfs here: " << readFile(s.dir.file("err.txt"));
    // Compared whole: the exit status, the old text, and a listing of exactly two files. A
    // temporary file left behind by the failed backup would show up as an extra line.
    EXPECT_EQ(out, "status=2\nold\nb.cal\nfill\n");
    EXPECT_NE(readFile(s.dir.file("err.txt")).find("No space left on device"), std::string::npos)
        << readFile(s.dir.file("err.txt"));
}

}  // namespace
}  // namespace vurn::cli::test
