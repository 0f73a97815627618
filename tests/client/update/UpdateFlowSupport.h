#pragma once
// The hot update end to end: a package and a resource server built by the real kelvo-content, the
// loopback server serving the server's tree, a writable directory, a recording window and a
// message box the test answers, and VersionManager on "GameManager" driven by frames. A test may
// launch the update several times over the same directories, as successive runs of the client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/i18n/Localization.h"
#include "client/download/Download.h"
#include "client/updatefiles/ExtraList.h"
#include "client/updatefiles/HashUtility.h"
#include "client/download/IUpdateMessageBox.h"
#include "client/update/VersionManager.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/PlatformUtility.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/patch/HotPatch.h"
#include "tests/client/download/DownloadTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

namespace kelvo::test {

class RecordingUpdater : public IUpdater {
public:
    void OnStart() override { ++starts; }
    void OnMessage(const std::string& msg) override { messages.push_back(msg); }
    void OnProgress(float progress) override { this->progress.push_back(progress); }
    void OnVersion(const std::string& ver) override { versions.push_back(ver); }
    void OnClear() override {}
    int starts = 0;
    std::vector<std::string> messages;
    std::vector<float> progress;
    std::vector<std::string> versions;
};

// What one build of kelvo-content holds. Packs: "base.qpak" (type 0), "ui.qpak" (1),
// "later.qpak" (2), "select.qpak" (3), one file each; extra packs by name.
struct Content {
    std::string base = "base-1", ui = "ui-1", later = "later-1", select = "select-1";
    std::vector<std::pair<std::string, std::string>> extra = {{"bg", "background-1"}};
    int extraVersion = 1;
    // The "version" file, keys in this order.
    std::vector<std::pair<std::string, int>> version = {{"res", 10}, {"dll", 0}, {"apkFlag", 0}, {"apk0", 1}};

    Content& Set(const std::string& key, int value) {
        for (auto& [k, v] : version)
            if (k == key) {
                v = value;
                return *this;
            }
        version.emplace_back(key, value);
        return *this;
    }
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class UpdateFlow : public ::testing::Test {
public:
    void SetUp() override {
        log.Expect("langConfig error data null");  // no language configuration in these packages
        server.ServeDirectory(dir.path() / "server");
    }

    void TearDown() override {
        player.reset();
        unpaced.reset();
        engine::HotPatch::Instance().Unload();
        engine::HotPatch::Instance().SetPublicKey(std::nullopt);
        VersionManager::hooks = {};
        IUpdateMessageBox::Install(nullptr);
        Download::startUpdate = nullptr;
        Download::stopProcess = nullptr;
        Localization::Reset();
        EnvConfig::SetInstance(nullptr);
        engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    }

    std::string Package(const std::string& rel = "") const { return (dir.path() / "package" / rel).string(); }
    std::string Writable(const std::string& rel = "") const { return (dir.path() / "writable" / rel).string(); }
    std::string ServerDir(const std::string& rel = "") const {
        return (dir.path() / "server" / *PlatformUtility::PlatformName() / rel).string();
    }
    // The request path of a server file, in the two-slash form the update asks for.
    std::string ServerPath(const std::string& rel) const { return "/" + *PlatformUtility::PlatformName() + "//" + rel; }
    int Requests(const std::string& rel) const { return static_cast<int>(server.RequestsTo(ServerPath(rel)).size()); }

    void BuildInto(const Content& c, const std::filesystem::path& out) {
        static int serial = 0;
        const std::string src = "src" + std::to_string(++serial) + "/";
        dir.Write(src + "Assets/Base/b.txt", c.base);
        dir.Write(src + "Assets/UI/u.txt", c.ui);
        dir.Write(src + "Assets/Later/l.txt", c.later);
        dir.Write(src + "Assets/Select/s.txt", c.select);
        std::string extraPacks;
        for (const auto& [name, bytes] : c.extra) {
            dir.Write(src + "Extra/" + name + ".bin", bytes);
            if (!extraPacks.empty()) extraPacks += ",";
            extraPacks += R"({"name":")" + name + R"(","sources":["Extra/)" + name + R"(.bin"]})";
        }
        const std::string layout = R"({"packs":[
            {"name":"base.qpak","sources":["Assets/Base"],"updateType":0},
            {"name":"ui.qpak","sources":["Assets/UI"],"updateType":1},
            {"name":"later.qpak","sources":["Assets/Later"],"updateType":2},
            {"name":"select.qpak","sources":["Assets/Select"],"updateType":3}],
          "extra":{"package":0,"version":)" + std::to_string(c.extraVersion) + R"(,"packs":[)" + extraPacks + "]}}";
        dir.Write(src + "layout.json", layout);
        std::error_code ec;
        std::filesystem::remove_all(out, ec);
        const char* bin = std::getenv("KELVO_BIN_DIR");
        const std::string tool = (std::filesystem::path(bin ? bin : "build/bin") / "kelvo-content").string();
        const std::string command = ShellQuote(tool) + " build --source " + ShellQuote(dir.str() + src) +
                                    " --layout " + ShellQuote(dir.str() + src + "layout.json") + " --out " +
                                    ShellQuote(out.string()) + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string version;
        for (const auto& [k, v] : c.version) version += k + "=" + std::to_string(v) + "\n";
        dir.Write(std::filesystem::relative(out / "version", dir.path()).string(), version);
    }
    void BuildPackage(const Content& c) { BuildInto(c, dir.path() / "package"); }
    void BuildServer(const Content& c) { BuildInto(c, ServerDir()); }

    // One run of the client: a fresh player and process state over the same directories.
    VersionManager* Launch() {
        player.reset();
        // Frames run far faster than loopback transfers take: the fetches' time-outs, which count
        // the player's clock, are off here (their own tests run the real client).
        unpaced.reset();
        unpaced.emplace();
        engine::HotPatch::Instance().Unload();
        player = std::make_unique<TestPlayer>();
        updateStore.Restart();
        Localization::Reset();
        // The texts that carry values; every other key reads as itself.
        Localization::Set(Localization::kDefaultLanguage,
                          Localization::Dictionary{{"902", "download {0}?"},
                                                   {"913", "list failed: {0}"},
                                                   {"918", "version key {0}={1}"},
                                                   {"921", "{0} of {1} at {2}"}});
        auto config = std::make_shared<EnvConfig>();
        config->resServerUrl = (resourceBase.empty() ? server.BaseUrl() : resourceBase) + "/";
        config->checkVersion = true;
        EnvConfig::SetInstance(config);
        std::filesystem::create_directories(Writable());
        Versions::SetPaths(Package(), Writable());
        box = std::make_shared<RecordingBox>();
        IUpdateMessageBox::Install(box);
        updater = RecordingUpdater{};
        started = 0;
        notified.clear();
        VersionManager::hooks = {};
        VersionManager::hooks.startGame = [this] { ++started; };
        VersionManager::hooks.dispatchNotify = [this](const std::string& name) { notified.push_back(name); };
        engine::SceneObject* host = engine::SceneObject::Create("GameManager");
        engine::SceneObject::DontDestroyOnLoad(host);
        manager = host->AddComponent<VersionManager>();
        manager->listener = &updater;
        player->Frame();
        // Frames here run far faster than real time; the stall restart counts frames, so it would
        // re-send healthy transfers. Its own tests live with the scheduler.
        if (Downloader* scheduler = manager->downloader()) scheduler->checkTime = 1 << 30;
        return manager.get();
    }

    // Runs frames until the game starts, a box waits for an answer or the application quits.
    bool Settle() {
        return player->Until([&] { return started > 0 || !box->pending.empty() || engine::Application::isQuitting(); });
    }
    bool AnswerAndSettle(MessageBoxAnswer answer) {
        if (!box->Answer(answer)) return false;
        return Settle();
    }
    // Runs the client until the game starts, confirming any download.
    void RunToGame() {
        ASSERT_NE(Launch(), nullptr);
        ASSERT_TRUE(Settle());
        while (started == 0 && !box->pending.empty()) {
            ASSERT_EQ(box->shown.back().content.rfind("download ", 0), 0u) << "unexpected box " << box->shown.back().content;
            ASSERT_TRUE(AnswerAndSettle(MessageBoxAnswer::Ok));
        }
        ASSERT_EQ(started, 1);
    }

    VersionInfo LocalVersion() const { return Versions::GetVersionInfo(Writable(), false); }
    std::map<std::string, std::string> DownloadedOnDisk() const {
        std::map<std::string, std::string> list;
        for (const std::string& line : Lines(TempDir::Read(Writable("downloaded")))) {
            auto comma = line.find(',');
            if (comma != std::string::npos) list[line.substr(0, comma)] = line.substr(comma + 1);
        }
        return list;
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    static std::string FileCrc(const std::string& path) { return Crc(TempDir::Read(path)); }

    FreshUpdateStore updateStore;
    LogCapture log;
    TempDir dir;
    HttpTestServer server;
    // Another resource server serving the same tree (nginx); the loopback server when empty.
    std::string resourceBase;
    std::unique_ptr<TestPlayer> player;
    std::optional<FetchTimeOutsOff> unpaced;
    std::shared_ptr<RecordingBox> box;
    RecordingUpdater updater;
    int started = 0;
    std::vector<std::string> notified;
    engine::Ref<VersionManager> manager;
};

}  // namespace kelvo::test
