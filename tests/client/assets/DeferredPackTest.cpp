// Pack-asset loads with the engine's worker threads. (A pack still on the deferred-download list
// is fetched before it is opened: LaterUpdateManagerTest.cpp.)
#include "tests/client/assets/AssetsFixture.h"

#include <filesystem>

#include "client/assets/BundleRequest.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/TextAsset.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

// Writes forty small assets into one pack, asks for them all at once and waits until each has
// called its listener. Text i must come back as the number i, so results mixed up between requests
// that run side by side would be noticed.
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
    // The manifest must be in place before the loads, because it is what leads each path to
    // t.qpak.
    Assets::OnLoadManifest(MakeManifest(entries));
    std::vector<std::shared_ptr<AssetRequest>> requests;
    int called = 0;
    for (int i = 0; i < 40; ++i) {
        requests.push_back(Assets::LoadAsset(entries[static_cast<size_t>(i)].first, AssetType::TextAsset, true));
        requests.back()->AddListener([&called](AssetRequest&) { ++called; });
    }
    // Counts listener calls and does not ask isDone, so a lost or doubled notification shows as
    // well.
    ASSERT_TRUE(player.Until([&] { return called == 40; }));
    for (int i = 0; i < 40; ++i) {
        auto text = std::dynamic_pointer_cast<engine::TextAsset>(requests[static_cast<size_t>(i)]->asset);
        ASSERT_TRUE(text) << requests[static_cast<size_t>(i)]->error();
        EXPECT_EQ(text->text(), std::to_string(i));
    }
    EXPECT_EQ(Assets::_bundles.size(), 1u);
    // The forty requests share one registered pack, and each holds one reference to it.
    EXPECT_EQ(Assets::_bundles["t.qpak"]->refCount, 40);
    // Lets go of the test's own handles before the registries are reset.
    requests.clear();
    Assets::ResetForTests();
}

}  // namespace
}  // namespace kelvo::test
