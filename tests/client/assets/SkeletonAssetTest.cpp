// Skeleton data through the asset manager, as the Lua game loads it: a shared, counted request that
// decodes the entry on a worker and links its page, and a damaged entry that ends as a request
// error rather than a crash.
#include "engine/skeleton/SkeletonBinary.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/skeleton/SkeletonJson.h"
#include "tests/client/assets/AssetsFixture.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

std::string TinySkeleton() {
    const char* source = R"({
      "bones": [ { "name": "root" } ],
      "parts": [ { "name": "dot", "bone": "root", "image": "dot" } ],
      "imageSets": { "default": { "dot": { "dot": {} } } },
      "animations": { "blink": { "parts": { "dot": { "color": [ { "time": 0, "color": [1, 1, 1, 1] }, { "time": 1, "color": [1, 1, 1, 0] } ] } } } }
    })";
    engine::SkeletonDesc desc;
    std::string error;
    EXPECT_TRUE(engine::ReadSkeletonSource(source, "dot", {{"Assets/Role/dot.png", 2, 2, "Sprites/Default"}},
                                           {{"dot", 0, 0, 0, 2, 2}}, &desc, &error))
        << error;
    return engine::SkeletonBinary::Encode(desc);
}

TEST_F(AssetsTest, SkeletonDataLoadsAsASharedRequestAndADamagedEntryIsARequestError) {
    engine::RegisterSkeletonComponents();
    const std::string bytes = TinySkeleton();
    WritePack("role.qpak", {{"Assets/Role/dot.skeleton", AssetType::SkeletonData, bytes},
                            {"Assets/Role/broken.skeleton", AssetType::SkeletonData, bytes.substr(0, bytes.size() - 3)},
                            {"Assets/Role/dot.png", AssetType::Texture2D, SmallPng()}});
    SetManifest({{"Assets/Role/dot.skeleton", "role.qpak"}, {"Assets/Role/broken.skeleton", "role.qpak"}, {"Assets/Role/dot.png", "role.qpak"}});

    auto request = Assets::LoadAsset("Assets/Role/dot.skeleton", AssetType::SkeletonData, true);
    ASSERT_TRUE(request);
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->error(), "");
    auto data = std::dynamic_pointer_cast<engine::SkeletonData>(request->asset);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->FindAnimation("blink"), 0);
    EXPECT_EQ(data->atlas()->pages()[0].texture->width(), 2);
    EXPECT_EQ(Assets::LoadAsset("Assets/Role/dot.skeleton", AssetType::SkeletonData, true), request);

    log.Expect("asset request error");
    auto broken = Assets::LoadAsset("Assets/Role/broken.skeleton", AssetType::SkeletonData, true);
    ASSERT_TRUE(RunUntilDone(broken));
    EXPECT_EQ(broken->asset, nullptr);
    // The request reports what the asset manager reports for any asset that did not load; the
    // pack's warning says why.
    EXPECT_EQ(broken->error(), "BundleAssetRequestAsync asset == null:assets/role/broken.skeleton");
    EXPECT_EQ(log.Count("entry 'Assets/Role/broken.skeleton' can't be decoded: not a valid skeleton"), 1) << log.Dump();
}

}  // namespace
}  // namespace kelvo::test
