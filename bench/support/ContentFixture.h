#pragma once
// Content for the whole-process benchmarks, made the way a game team makes it: a source tree (the
// game of bench/support/content, the update window of demo/content, a font and generated packs of
// random bytes) published with the real kelvo-content into an application package or a content
// server's folder; the center endpoint is a real kelvo-devserver; the boot file points the client
// at it with the update on. Every pack's bytes depend on the version, so each pack of version 2
// is new against version 1.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::test {
class DevServerProcess;
}

namespace kelvo::bench {

class ContentFixture {
public:
    // `root` holds the sources, the package ("package"), the server's folder ("server/Android"),
    // the center and the boot file.
    explicit ContentFixture(std::filesystem::path root);
    ~ContentFixture();

    // Writes version `res` with `packs` packs of `packSize` bytes each (update type 1) and
    // publishes it into the package (`intoPackage`) or the server's folder. Empty on success,
    // else what went wrong with the tool's output.
    std::string Publish(int res, int packs, std::size_t packSize, bool intoPackage);
    // Starts the center endpoint, which names `cdnUrl` as the content server and 20 transfers
    // at a time, and writes the boot file. Empty on success, else why not.
    std::string StartCenter(const std::string& cdnUrl);
    // Points the running center at another content server (the center reads its answer at every
    // request).
    void SetContentServer(const std::string& cdnUrl);

    std::filesystem::path package() const { return m_root / "package"; }
    std::filesystem::path serverRoot() const { return m_root / "server"; }
    std::filesystem::path boot() const { return m_root / "boot.json"; }
    // kelvo-client's arguments for a start on `data` that answers every box with OK.
    std::vector<std::string> ClientArgs(const std::filesystem::path& data, bool headless) const;
    // The names of the files a client recorded in its writable directory's downloaded list.
    static std::vector<std::string> Downloaded(const std::filesystem::path& data);

private:
    std::filesystem::path m_root;
    std::unique_ptr<test::DevServerProcess> m_center;
};

}  // namespace kelvo::bench
