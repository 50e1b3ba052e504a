// A fixture that runs a vurn-sim server in-process on a free port, with its
// store in a fresh temporary directory, and what the stand-in's tests share
// beyond the common test support.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/SimServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClient.h"

namespace vurn::sim::test {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;
using testsupport::TestClient;

// An installation of one of each kind, small enough to reason about.
Installation mixedInstallation();

class SimServerTest : public ::testing::Test {
protected:
    // The server reports through members below; it must go first.
    ~SimServerTest() override { server.reset(); }

    // Options for a server on a free loopback port with its store in dir.
    SimOptions options();
    // Starts the server with `o` (or options()).
    void startServer(std::optional<SimOptions> o = std::nullopt);
    void stopServer() { server.reset(); }
    std::uint16_t port() const { return server->port(); }
    std::vector<std::string> errorLines();

    TempDir dir;
    std::unique_ptr<SimServerThread> server;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

std::string readFile(const std::string& path);

// The port a server started with --port-file wrote there, or 0 after 10 s.
std::uint16_t waitForPortFile(const std::string& path);

}  // namespace vurn::sim::test
