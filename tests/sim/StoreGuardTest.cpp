// One store file, one server, and a store file the server can always load
// again.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "tests/support/SimServerFixture.h"
#include "sim/CalibrationStore.h"

namespace vurn::sim::test {
namespace {

using StoreGuardTest = SimServerTest;

// A second server on the store refuses to start, however its path is
// spelled, and names the one that holds it; once that one stops, the
// store is free again.
TEST_F(StoreGuardTest, ASecondServerOnTheStoreIsRefused) {
    const struct {
        const char* name;
        std::string path;  // the second server's store
    } cases[] = {
        {"same path", dir.file("calibrations.txt")},
        {"through a link", dir.file("link.txt")},
    };
    std::ofstream(dir.file("calibrations.txt")) << "0x12305300 1 2 3\n";
    std::filesystem::create_symlink("calibrations.txt", dir.file("link.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startServer();
        SimOptions second = options();
        second.storePath = c.path;
        try {
            SimServerThread refused(second);
            ADD_FAILURE() << "a second server started on the store";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "calibration store " + c.path + " is in use by another server, process " +
                                                 std::to_string(::getpid()) + " (it holds " +
                                                 std::filesystem::canonical(dir.file("calibrations.txt")).string() +
                                                 ".lock)");
        }
        TestClient client(port());
        client.sendAll({buildCalStateRequest(0x12305300)});
        EXPECT_EQ(parseCalState(client.expect(MsgCalState))->second, 2u) << "the first server serves on";
        stopServer();
        SimServerThread after(second);
        EXPECT_NE(after.port(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("calibrations.txt.lock"))) << "the lock file is left behind";
}

// A store that would make the file larger than the server loads is never
// confirmed: its client is disconnected as when the disk is full. A store
// that replaces a calibration the file holds still fits.
TEST_F(StoreGuardTest, AStoreThatWouldOutgrowTheLoadableFileIsRefused) {
    const std::string path = dir.file("calibrations.txt");
    {
        // As many calibrations as the bound holds: one more would pass it.
        Calibrations many{{0x12305300, {1, 2, 3}}};
        const std::size_t line = formatCalibrations({{1, {}}}).size() - formatCalibrations({}).size();
        const std::size_t fit = (kMaxStoreBytes - formatCalibrations({}).size()) / line;
        for (ObjectId id = 0x70000000; many.size() < fit; ++id) many.emplace(id, CalRecord{});
        std::ofstream(path) << formatCalibrations(many);
    }
    startServer();
    TestClient refused(port()), replacing(port());
    refused.sendAll({buildCalStore(0x12384200, 1100, 1900, kNoCenter), buildVersionRequest()});
    const auto answer = refused.receive(1000ms);
    EXPECT_FALSE(answer) << "answered after a store that was not kept: " << describeMessage(*answer);
    EXPECT_TRUE(refused.closedByServer());
    replacing.sendAll({buildCalStore(0x12305300, 4, 5, 6), buildCalStateRequest(0x12384200)});
    EXPECT_FALSE(parseCalState(replacing.expect(MsgCalState, 10000ms))->calibrated());
    stopServer();

    const auto errors = errorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("calibration store not saved: a calibration for 0x12384200 would make " + path +
                             " larger than 8 MiB"),
              std::string::npos)
        << errors[0];
    CalibrationStore reloaded(path);
    ASSERT_FALSE(reloaded.load().failure);
    EXPECT_EQ(*reloaded.find(0x12305300), (CalRecord{4, 5, 6}));
    EXPECT_EQ(reloaded.find(0x12384200), nullptr);
}

}  // namespace
}  // namespace vurn::sim::test
