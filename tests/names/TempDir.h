// A fresh directory for the files a names test reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace vurn::names_test {

// A fresh directory under the system temp directory, removed with its contents.
class TempDir {
public:
    TempDir() {
        // A name nobody else has: create_directory fails on one that exists.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("vurn_names_" + std::to_string(random()) + "_" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) m_path = candidate;
        }
        if (m_path.empty()) throw std::runtime_error("cannot make a temporary directory");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Writes `content` byte for byte (binary, so CRs reach the reader as written).
    void write(const std::filesystem::path& relative, const std::string& content) const {
        const std::filesystem::path full = m_path / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good()) << full;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace vurn::names_test
