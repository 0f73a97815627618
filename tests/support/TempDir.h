#pragma once
// A fresh directory under the system temporary folder, removed with everything in it at the end.
#include <filesystem>
#include <string>

namespace kelvo::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The directory as text, ending in '/'.
    std::string str() const { return m_path.string() + "/"; }
    std::filesystem::path operator/(const std::string& rel) const { return m_path / rel; }

    // Writes `content` to path()/rel, creating directories; returns the full path.
    std::string Write(const std::string& rel, const std::string& content) const;
    // Whole file as bytes; empty when missing.
    static std::string Read(const std::filesystem::path& file);

private:
    std::filesystem::path m_path;
};

// The source tree (KELVO_SOURCE_DIR from the test environment, else the working directory).
std::filesystem::path SourceDir();

}  // namespace kelvo::test
