/*
 * Creates a uniquely named directory, reads and writes test files as raw bytes, and removes the
 * tree in the destructor. Each object owns the directory it created, so paths taken from it are
 * valid only during its lifetime.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace kelvo::test {

TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 rng(rd());
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        name << "kelvo-test-" << std::hex << rng();
        m_path = base / name.str();
        std::error_code ec;
        // True only if this call made the directory; a name that already exists leads to another
        // draw, so two objects never share one.
        if (std::filesystem::create_directory(m_path, ec)) break;
    }
}

TempDir::~TempDir() {
    // The error_code overloads report failures here instead of throwing out of the destructor.
    std::error_code ec;
    // Tests may leave read-only files behind; make everything writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

// Replaces an existing file. rel must be relative, since joining an absolute path would discard
// m_path.
std::string TempDir::Write(const std::string& rel, const std::string& content) const {
    auto file = m_path / rel;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file.string();
}

std::string TempDir::Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file and an empty one look the same to the caller.
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("KELVO_SOURCE_DIR")) return dir;
    return std::filesystem::current_path();
}

}  // namespace kelvo::test
