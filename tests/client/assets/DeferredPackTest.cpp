// A pack still on the deferred-download list is fetched (verified, moved into place, recorded)
// before it is opened; and pack-asset loads with the engine's worker threads.
#include "tests/client/assets/AssetsFixture.h"

#include <chrono>
#include <filesystem>

#include "client/assets/BundleRequestAsync.h"
#include "client/assets/LaterUpdateManager.h"
#include "client/assets/WebOutRequest.h"
#include "client/update/HashUtility.h"
#include "client/assets/LoadCommon.h"
#include "client/update/Versions.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/TextAsset.h"
#include "tests/support/HttpTestServer.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

TEST_F(AssetsTest, DeferredPackGoesThroughLodOutThenOpensFromTheUpdateDirectory) {
    std::string update = dir.str() + "update/";
    std::filesystem::create_directories(update);
    Assets::updatePath = update;
    Versions::SetPaths(dir.str(), update);
    engine::PackWriter writer;
    writer.Add("Assets/Late/x.txt", AssetType::TextAsset, "late");
    const std::string packBytes = writer.Build();
    HttpTestServer server;
    server.Put("/late.qpak", packBytes);
    server.SetFault("/late.qpak", {.dripChunk = 64, .dripPause = std::chrono::milliseconds(2)});
    LaterUpdateManager::downloadURL = [&](const std::string& name) { return server.Url("/" + name); };
    VFile entry;
    entry.name = "late.qpak";
    entry.len = static_cast<int64_t>(packBytes.size());
    entry.hash = HashUtility::GetCRC32Hash(std::string_view(packBytes));
    Versions::laterUpdateFileList.Set("late.qpak", entry);
    SetManifest({{"Assets/Late/x.txt", "late.qpak"}});

    auto asset = Assets::LoadAsset("Assets/Late/x.txt", AssetType::TextAsset, true);
    player.Frames(2);
    auto pack = std::dynamic_pointer_cast<BundleRequestAsync>(Assets::_bundles["late.qpak"]);
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->loadState(), LoadState::LodOut);
    EXPECT_EQ(pack->name, dir.str() + "late.qpak") << "not downloaded yet: the base location";
    auto fetch = std::dynamic_pointer_cast<WebOutRequest>(pack->outRequest());
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->loadPriority, Assets::LOADPRIORITY_HEIGHT);
    ASSERT_TRUE(player.Until([&] {
        EXPECT_LE(pack->progress(), 0.3f);
        EXPECT_LE(asset->progress(), 0.3f);
        return fetch->isDone();
    }));
    ASSERT_TRUE(player.Until([&] { return asset->isDone(); }));
    EXPECT_EQ(fetch->loadState(), LoadState::Loaded) << "the owning fetch is left as it is";
    EXPECT_FALSE(pack->outRequest()) << "the pack request let go of its fetch";
    EXPECT_EQ(pack->name, update + "late.qpak");
    EXPECT_EQ(asset->error(), "");
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(asset->asset)->text(), "late");
    EXPECT_EQ(server.RequestsTo("/late.qpak").size(), 1u);
    EXPECT_TRUE(Versions::IsDownloadedAndHash("late.qpak", entry.hash));
    EXPECT_FALSE(Versions::IsNeedDownload("late.qpak"));
}

TEST(AssetsThreaded, PackAssetLoadsCompleteWithWorkerThreads) {
    LogCapture log;
    TempDir dir;
    TestPlayer player(engine::AsyncMode::Threaded);
    Assets::ResetForTests();
    Assets::basePath = dir.str();
    Assets::Instance();
    player.Frame();
    engine::PackWriter writer;
    for (int i = 0; i < 40; ++i) writer.Add("Assets/T/t" + std::to_string(i) + ".txt", AssetType::TextAsset, std::to_string(i));
    ASSERT_TRUE(writer.WriteFile(dir.str() + "t.qpak"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 40; ++i) entries.emplace_back("Assets/T/t" + std::to_string(i) + ".txt", "t.qpak");
    Assets::OnLoadManifest(MakeManifest(entries));
    std::vector<std::shared_ptr<AssetRequest>> requests;
    int called = 0;
    for (int i = 0; i < 40; ++i) {
        requests.push_back(Assets::LoadAsset(entries[static_cast<size_t>(i)].first, AssetType::TextAsset, true));
        requests.back()->AddListener([&called](AssetRequest&) { ++called; });
    }
    ASSERT_TRUE(player.Until([&] { return called == 40; }));
    for (int i = 0; i < 40; ++i) {
        auto text = std::dynamic_pointer_cast<engine::TextAsset>(requests[static_cast<size_t>(i)]->asset);
        ASSERT_TRUE(text) << requests[static_cast<size_t>(i)]->error();
        EXPECT_EQ(text->text(), std::to_string(i));
    }
    EXPECT_EQ(Assets::_bundles.size(), 1u);
    EXPECT_EQ(Assets::_bundles["t.qpak"]->refCount, 40);
    requests.clear();
    Assets::ResetForTests();
}

}  // namespace
}  // namespace kelvo::test
