// A fresh folder under the system's temporary folder, for the files a test
// writes and the programs it runs read; removed with its contents at the end.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of `name` in the folder.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    // Writes `content` byte for byte (binary, so CRs reach the reader as
    // written), making the folders on the way; fails the test when it cannot.
    void write(const std::filesystem::path& relative, const std::string& content) const;

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
