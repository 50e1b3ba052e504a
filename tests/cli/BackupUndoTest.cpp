// What backup writes against vurn-sim: only records that restore can store.
#include <nlohmann/json.hpp>

#include "VurnCalFixture.h"
#include "cli/BackupFile.h"

namespace vurn::sim::test {
namespace {

class VurnCalBackupFiles : public VurnCalTest {};

// A server may not report the stored record in its state answer: values the
// record check questions are kept as a comment, never as a line to store.
TEST_F(VurnCalBackupFiles, ValuesThatCannotBeARecordBecomeComments) {
    startSim(std::string(kSeededStore) + "0x12481000 0x00000000 0xFFFFFFFF 0x00000000\n");
    const Result backup = run(withPort({"--names", kDemoNames, "backup", dir.file("b.cal")}));
    EXPECT_EQ(backup.status, 1) << backup.err;
    EXPECT_EQ(backup.out, "3 calibrations of 6 objects written to " + dir.file("b.cal") +
                              "; 1 calibrated object written as a comment: the server's values cannot be a record\n");
    const std::string text = readFile(dir.file("b.cal"));
    EXPECT_NE(text.find("\n# 0x12481000 0x00000000 0xFFFFFFFF 0x00000000  calibrated; the server's values cannot be "
                        "a record  # Center airspeed gauge\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(cli::parseBackup(text).entries.size(), 3u) << text;

    // The same on standard output, said on standard error.
    const Result out = run(withPort({"--names", kDemoNames, "backup", "-"}));
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err, "vurn-cal: 1 calibrated object written as a comment: the server's values cannot be a record\n");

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
