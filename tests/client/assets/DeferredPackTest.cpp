// A pack still on the deferred-download list is fetched before it is opened, once the deferred
// downloader has installed its fetch; and pack-asset loads with the engine's worker threads.
#include "tests/client/assets/AssetsFixture.h"

#include <filesystem>

#include "client/assets/BundleRequestAsync.h"
#include "client/assets/LoadCommon.h"
#include "client/update/Versions.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/TextAsset.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

TEST_F(AssetsTest, DeferredPackGoesThroughLodOutThenOpensFromTheUpdateDirectory) {
    std::string update = dir.str() + "update/";
    std::filesystem::create_directories(update);
    Assets::updatePath = update;
    VFile entry;
    entry.name = "late.qpak";
    Versions::laterUpdateFileList.Set("late.qpak", entry);
    // Stands in for the remote fetch: the pack reaches the update directory when the fetch ends.
    std::shared_ptr<ScriptedRequest> fetch;
    Assets::loadOutQueue = [&](const std::string& name, int priority) -> std::shared_ptr<AssetRequest> {
        EXPECT_EQ(name, "late.qpak");
        EXPECT_EQ(priority, Assets::LOADPRIORITY_HEIGHT);
        fetch = std::make_shared<ScriptedRequest>(name, 6);
        fetch->Retain();
        LoadCommon::QueueAddItem(Assets::QUEUE_OUT, fetch, priority);
        return fetch;
    };
    SetManifest({{"Assets/Late/x.txt", "late.qpak"}});
    auto asset = Assets::LoadAsset("Assets/Late/x.txt", AssetType::TextAsset, true);
    player.Frames(2);
    auto pack = std::dynamic_pointer_cast<BundleRequestAsync>(Assets::_bundles["late.qpak"]);
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->loadState(), LoadState::LodOut);
    EXPECT_EQ(pack->name, dir.str() + "late.qpak") << "not downloaded yet: the base location";
    ASSERT_TRUE(fetch);
    while (!fetch->isDone()) {
        EXPECT_LE(pack->progress(), 0.3f);
        EXPECT_LE(asset->progress(), 0.3f);
        player.Frame();
    }
    engine::PackWriter writer;
    writer.Add("Assets/Late/x.txt", AssetType::TextAsset, "late");
    ASSERT_TRUE(writer.WriteFile(update + "late.qpak"));
    ASSERT_TRUE(RunUntilDone(asset));
    EXPECT_EQ(fetch->loadState(), LoadState::Unload) << "the fetch is unloaded once it is done";
    EXPECT_EQ(pack->name, update + "late.qpak");
    EXPECT_EQ(asset->error(), "");
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(asset->asset)->text(), "late");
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
