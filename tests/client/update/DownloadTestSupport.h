#pragma once
// Shared by the download task and scheduler tests: a message box the test answers, a scheduler
// on the object "Downloader", the loopback server and a writable directory wired into Versions.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/update/Download.h"
#include "client/update/Downloader.h"
#include "client/update/HashUtility.h"
#include "client/update/IUpdateMessageBox.h"
#include "client/update/Versions.h"
#include "client/util/Settings.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/SceneObject.h"
#include "tests/engine/http/HttpTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

namespace kelvo::test {

// Offset-dependent bytes, as the web request tests use them.
inline std::string Pattern(size_t count, unsigned seed = 1) { return PatternBytes(count, seed); }

inline std::string Crc(const std::string& bytes) { return HashUtility::GetCRC32Hash(std::string_view(bytes)); }

// Records every box; the test answers the oldest open one.
class RecordingBox : public IUpdateMessageBox {
public:
    void Show(const MessageBoxTexts& texts, AnswerCallback onAnswer) override {
        shown.push_back(texts);
        pending.push_back(std::move(onAnswer));
    }
    void CloseAll() override {
        ++closeAllCount;
        pending.clear();
    }
    bool Answer(MessageBoxAnswer answer) {
        if (pending.empty()) return false;
        AnswerCallback callback = std::move(pending.front());
        pending.erase(pending.begin());
        if (callback) callback(answer);
        return true;
    }

    std::vector<MessageBoxTexts> shown;
    std::vector<AnswerCallback> pending;
    int closeAllCount = 0;
};

// The update's fetches count their connect and low-speed time-outs on the player's clock, and a
// test's frames run that clock far faster than loopback transfers take: tests that are not about
// those time-outs turn them off for their scope, as they do the stall restart's frame count.
class FetchTimeOutsOff {
public:
    FetchTimeOutsOff() : m_override(Without(*Settings::Current())) {}

private:
    static Settings Without(Settings settings) {
        settings.update.connectTimeout = 0;
        settings.update.lowSpeedTime = 0;
        return settings;
    }
    Settings::Override m_override;
};

class DownloadFixture : public ::testing::Test {
protected:
    // `transferThread`: the packs' bytes are received on the HTTP transfer thread, as in kelvo-client.
    explicit DownloadFixture(bool transferThread = false) : player(engine::AsyncMode::Threaded, 1.0 / 60, transferThread) {}
    void SetUp() override {
        Versions::ResetForTests();
        Versions::SetPaths(dir.str() + "base/", dir.str() + "update/");
        std::filesystem::create_directories(dir / "update");
        // The box texts are looked up in the stored language: keep player settings in the test's
        // own directory, never in the working directory.
        engine::Application::SetPersistentDataPath(dir.str());
        engine::PlayerSettings::Reload();
        IUpdateMessageBox::Install(box);
        Download::startUpdate = [this] { ++startUpdates; };
        Download::stopProcess = [this] { ++stopProcesses; };
        Downloader::maxDownloads = 20;
        downloader = engine::SceneObject::Create("Downloader")->AddComponent<Downloader>();
        // Loopback transfers take real time while frames run as fast as they can; tests about
        // stalls set the frame count themselves.
        downloader->checkTime = 1 << 30;
        downloader->onFinished = [this] { ++finishedCalls; };
        unpaced.emplace();
    }
    void TearDown() override {
        unpaced.reset();
        IUpdateMessageBox::Install(nullptr);
        Download::startUpdate = nullptr;
        Download::stopProcess = nullptr;
        Downloader::maxDownloads = 20;
        Versions::ResetForTests();
    }

    std::string Save(const std::string& name) const { return dir.str() + "update/" + name; }
    // Serves `bytes` at "/<name>" and queues it on the main scheduler.
    std::string Serve(const std::string& name, const std::string& bytes) {
        server.Put("/" + name, bytes);
        return server.Url("/" + name);
    }
    void Add(const std::string& name, const std::string& bytes) {
        downloader->AddDownload(Serve(name, bytes), name, Save(name), Crc(bytes), static_cast<int64_t>(bytes.size()));
    }
    bool RunUntil(const std::function<bool()>& done) { return player.Until(done, 30.0); }
    // The scheduler is done: every task verified, or a failure box is open.
    bool Settled() { return finishedCalls > 0 || !box->pending.empty(); }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    TempDir dir;
    LogCapture log;
    HttpTestServer server;
    TestPlayer player;
    std::shared_ptr<RecordingBox> box = std::make_shared<RecordingBox>();
    Downloader* downloader = nullptr;
    int finishedCalls = 0;
    int startUpdates = 0;
    int stopProcesses = 0;
    std::optional<FetchTimeOutsOff> unpaced;
};

}  // namespace kelvo::test
