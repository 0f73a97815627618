/*
 * Builds the content, center endpoint and boot file that a whole client run needs, all under one
 * root directory. Publish assembles a temporary source tree with a layout.json and hands it to
 * kelvo-content, which fills the package or the server's folder. StartCenter writes the center's
 * answer, starts the server on it and then writes the boot file with the server's address.
 * ClientArgs only names these paths, so publishing into the package and StartCenter come before a
 * client run.
 */
#include "bench/support/ContentFixture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "bench/support/ClientProcess.h"
#include "tests/support/DevServerProcess.h"

namespace kelvo::bench {
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is closed by the end of the statement and a program
// started afterwards can read it.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Copy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace

ContentFixture::ContentFixture(fs::path root) : m_root(std::move(root)) {}

// Defined here because destroying m_center needs the complete DevServerProcess type, which the
// header only declares.
ContentFixture::~ContentFixture() = default;

std::string ContentFixture::Publish(int res, int packs, std::size_t packSize, bool intoPackage) {
    std::string folder = "v";
    folder += std::to_string(res);
    const fs::path source = m_root / folder;
    const fs::path demo = SourceDir() / "demo/content";
    Copy(SourceDir() / "bench/support/content/Lua", source / "Lua");
    Copy(SourceDir() / "bench/support/content/Config", source / "Config");
    Copy(demo / "Assets/UI/Kasto", source / "Assets/UI/Kasto");
    Copy(demo / "Assets/UI/Material", source / "Assets/UI/Material");
    Copy(demo / "Extra/ui_dl_bg_01.jpg", source / "Extra/ui_dl_bg_01.jpg");
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(font)) return font.string() + " is missing (fonts-dejavu-core)";
    Copy(font, source / "Assets/UI/Fonts/update.ttf");

    // The seed depends on the version alone, 7919 for version 1 and 15838 for version 2, so a
    // version published again with the same pack count and size gets the same generated bytes.
    std::mt19937_64 random(7919u * static_cast<unsigned>(res));
    std::string layout = R"({"packs": [
    {"name": "lua/game.qpak", "sources": ["Lua/Game"], "naming": "module"},
    {"name": "lua/core.qpak", "sources": ["Lua/Core"], "naming": "module"},
    {"name": "lua/config.qpak", "sources": ["Lua/Config"], "naming": "module"},
    {"name": "assets/ui/material.qpak", "sources": ["Assets/UI/Material"], "manifest": "art"},
    {"name": "ui/update.qpak", "sources": ["Assets/UI/Kasto", "Assets/UI/Fonts"]})";
    std::string bytes(packSize, '\0');
    for (int i = 0; i < packs; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d", i);
        // Only whole words are filled: with a packSize of 20, bytes 0 to 15 are random and the
        // last 4 stay zero. The generator runs on from pack to pack, so packs within a version
        // differ too.
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const uint64_t word = random();
            std::memcpy(bytes.data() + at, &word, 8);
        }
        Write(source / "Assets" / name / "data.bytes", bytes);
        // The comma leads each entry because the fixed list above ends without one; with no
        // generated packs the JSON is still well formed.
        layout += std::string(",\n    {\"name\": \"packs/") + name + ".qpak\", \"sources\": [\"Assets/" + name +
                  "\"], \"updateType\": 1}";
    }
    layout += R"(],
  "extra": {"package": 7, "version": 1, "packs": [{"name": "ui_dl_bg_01.jpg", "sources": ["Extra/ui_dl_bg_01.jpg"]}]},
  "version": {"res": 1, "dll": 0, "apkFlag": 0, "apk0": 1},
  "files": [{"source": "Config/sdkConfig.txt", "name": "sdkConfig.txt"}]
})";
    Write(source / "layout.json", layout);
    const fs::path out = intoPackage ? package() : serverRoot() / "Android";
    const ProcessRun published = RunProcess({(ProgramDir() / "kelvo-content").string(), "publish", "--source", source.string(),
                                             "--out", out.string(), "--res", std::to_string(res)});
    // The source tree goes whether or not publishing worked, as the message below needs only the
    // captured output. A tool that could not be started has exitCode -1 and is reported here as
    // well, with no output.
    fs::remove_all(source);
    if (published.exitCode != 0) return "kelvo-content publish failed:\n" + published.Output();
    return {};
}

void ContentFixture::SetContentServer(const std::string& cdnUrl) {
    // Whole or not at all: written beside, then renamed over the answer the center reads.
    const fs::path answer = m_root / "center-answer.json";
    Write(answer.string() + ".new", R"({"cdn_url":")" + cdnUrl +
                                        R"(","upload_url":"","is_ts":0,"lack_builtin_type":0,"max_download_thread":20,"openBugly":0})");
    // Both names are in one directory, so the rename stays on one filesystem and a reader finds
    // either the old answer or the new one.
    fs::rename(answer.string() + ".new", answer);
}

std::string ContentFixture::StartCenter(const std::string& cdnUrl) {
    SetContentServer(cdnUrl);
    fs::create_directories(m_root / "center-root");
    // The answer file is already in place when the server gets its path; the boot file has to
    // wait, because it needs the server's URL.
    m_center = std::make_unique<test::DevServerProcess>(
        m_root / "center-root",
        std::vector<std::string>{"--center-answer", (m_root / "center-answer.json").string(), "--game-port", "-1"},
        m_root / "center");
    if (m_center->port() == 0) return "kelvo-devserver did not start:\n" + m_center->log();
    Write(boot(), R"({"centerServerUrl": ")" + m_center->Url("") +
                      R"(", "centerServerType": 3, "resServerType": 3, "checkVersion": true, "initGameRes": false,)" +
                      R"( "version": "1.0.0", "channel": "nosdk", "package": 7})");
    return {};
}

// The 120 seconds passed here are below the 300 of RunProcess's default guard, which leaves the
// client time to quit by itself before it would be killed.
std::vector<std::string> ContentFixture::ClientArgs(const fs::path& data, bool headless) const {
    std::vector<std::string> args{(ProgramDir() / "kelvo-client").string(), "--platform", "Android", "--package",
                                  package().string(), "--data", data.string(), "--boot", boot().string(), "--answer", "ok",
                                  "--quit-after-seconds", "120"};
    if (headless) args.push_back("--headless");
    return args;
}

// Keeps what precedes the first comma, so "a.qpak,5" gives "a.qpak". Lines without a comma are
// skipped, repeated names stay repeated, and a file that cannot be opened gives an empty list.
std::vector<std::string> ContentFixture::Downloaded(const fs::path& data) {
    std::vector<std::string> names;
    std::ifstream in(data / "downloaded");
    for (std::string line; std::getline(in, line);)
        if (const auto comma = line.find(','); comma != std::string::npos) names.push_back(line.substr(0, comma));
    return names;
}

}  // namespace kelvo::bench
