/*
 * Makes a randomly named folder in the constructor, fills it through write() and removes it in the
 * destructor.
 */
#include "tests/support/TempDir.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace testsupport {

TempDir::TempDir() {
    // A name nobody else has: create_directory fails on one that exists.
    // (Windows has no mkdtemp.)
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() /
                               ("vurn-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        // False means the name is taken, and the loop draws another, up to 100 times; other errors
        // throw.
        if (std::filesystem::create_directory(candidate)) m_path = candidate;
    }
    if (m_path.empty()) throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    // Takes the error instead of throwing, since a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::write(const std::filesystem::path& relative, const std::string& content) const {
    // Must be relative: joining an absolute path would drop m_path.
    const std::filesystem::path full = m_path / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    EXPECT_TRUE(out.good()) << full;
}

}  // namespace testsupport
