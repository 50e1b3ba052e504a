/*
 * Sets up the server a test runs against and reads back what it leaves behind. options() gathers a
 * free port, a store in the test's temporary directory and the mixed installation, and
 * startServer() hands them to a SimServerThread. Lines given to the error callback gather in
 * m_errors under m_mutex until errorLines() copies them out.
 */
#include "tests/support/SimServerFixture.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace vurn::sim::test {

Installation mixedInstallation() {
    std::istringstream text(
        "0x12305300 input=0..1023\n"      // two-point axis
        "0x12305400 input=-100..100\n"    // three-point axis
        "0x12305500\n"                    // other
        "0x12384200 servo=1000..2000\n"   // powered servo
        "0x12384300\n"                    // other
        "0x12381000 servo=0..255\n"       // class 0x81 servo
        "0x12389000\n"                    // power
        "0x12489000\n");                  // power on another panel
    auto result = parseInstallation(text);
    EXPECT_TRUE(result.errors.empty());
    return result.installation;
}

SimOptions SimServerTest::options() {
    SimOptions o;
    o.port = 0;
    o.storePath = dir.file("calibrations.txt");
    o.installation = mixedInstallation();
    o.info = [](const std::string&) {};
    // Captures the fixture itself, so the server must be gone before m_errors and m_mutex are.
    o.error = [this](const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(line);
    };
    return o;
}

void SimServerTest::startServer(std::optional<SimOptions> o) {
    // Options passed in replace options() whole, with nothing merged; to change one field, start
    // from options().
    server = std::make_unique<SimServerThread>(o ? std::move(*o) : options());
}

std::vector<std::string> SimServerTest::errorLines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::uint16_t waitForPortFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        unsigned port = 0;
        // A missing or empty file and a 0 count as not written yet; the next try opens the file
        // afresh.
        if (in >> port && port > 0) return static_cast<std::uint16_t>(port);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

}  // namespace vurn::sim::test
