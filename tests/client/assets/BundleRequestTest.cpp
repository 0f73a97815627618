// Assets inside packs, the packs themselves and their dependencies, on real packs in a temporary
// base directory.
#include "tests/client/assets/AssetsFixture.h"

#include <functional>

#include "client/assets/BundleAssetRequest.h"
#include "client/assets/BundleAssetRequestAsync.h"
#include "client/assets/BundleRequest.h"
#include "client/assets/BundleRequestAsync.h"
#include "client/assets/LoadCommon.h"
#include "client/assets/WebBundleRequest.h"
#include "engine/core/Time.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackLoadOperation.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/TextAsset.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

class BundleRequests : public AssetsTest {
protected:
    BundleRequests() {
        // The entries are lower-case while the manifest says Hello.txt and World.txt; loads still
        // find them, so case must not matter when an entry is looked up in a pack.
        WritePack("ui.qpak", {{"Assets/UI/hello.txt", AssetType::TextAsset, "hello"},
                              {"Assets/UI/world.txt", AssetType::TextAsset, "world"}});
        WritePack("common.qpak", {{"Assets/Common/base.txt", AssetType::TextAsset, "base"}});
        WritePack("shared.qpak", {{"Assets/Shared/s.txt", AssetType::TextAsset, "s"}});
        SetManifest({{"Assets/UI/Hello.txt", "ui.qpak"},
                     {"Assets/UI/World.txt", "ui.qpak"},
                     {"Assets/Common/base.txt", "common.qpak"},
                     {"Assets/Shared/s.txt", "shared.qpak"},
                     {"Assets/Missing/a.txt", "missing.qpak"},
                     {"Assets/Missing/b.txt", "missing.qpak"}},
                    {{"ui.qpak", {"common.qpak", "shared.qpak"}}});
    }
    static std::string Text(const std::shared_ptr<AssetRequest>& request) {
        auto text = std::dynamic_pointer_cast<engine::TextAsset>(request->asset);
        return text ? std::string(text->text()) : std::string("<none>");
    }
};

TEST_F(BundleRequests, SyncLoadOpensPackAndDirectDependencies) {
    auto request = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(Text(request), "hello");
    auto asset = std::dynamic_pointer_cast<BundleAssetRequest>(request);
    ASSERT_TRUE(asset && asset->bundleRequest);
    // The request's name is the full location, while the registry key is the bare pack name.
    EXPECT_EQ(asset->bundleRequest->name, dir.str() + "ui.qpak") << "the pack's location";
    EXPECT_EQ(asset->children.size(), 2u);
    // The keys show the order of the requests: the asset's own pack, then its dependencies as the
    // manifest lists them.
    EXPECT_EQ(Assets::_bundlesKeys, (std::vector<std::string>{"ui.qpak", "common.qpak", "shared.qpak"}));
    // The asset request holds one reference on its own pack and one on each dependency.
    for (const auto& key : Assets::_bundlesKeys) EXPECT_EQ(Assets::_bundles[key]->refCount, 1) << key;
}

// An atlas page and its language copy share a file name in one pack: each path loads its own
// entry, synchronously and not; a path the pack does not hold still finds its entry by file name.
TEST_F(BundleRequests, TwoFilesOfOneNameInAPackEachLoadByTheirPath) {
    WritePack("role.qpak", {{"Assets/Role/hero.txt", AssetType::TextAsset, "base"},
                            {"Assets/Role/lang_3/hero.txt", AssetType::TextAsset, "three"},
                            {"Assets/Role/cape.txt", AssetType::TextAsset, "cape"}});
    // The third record names a directory that the pack does not have; cape.txt exists there only
    // under Assets/Role, so it can be found only by its file name.
    SetManifest({{"Assets/Role/hero.txt", "role.qpak"}, {"Assets/Role/lang_3/hero.txt", "role.qpak"}, {"Assets/Moved/cape.txt", "role.qpak"}});
    // The language copy is loaded before the base file, so a lookup by file name alone would
    // return the same entry for one of the two.
    EXPECT_EQ(Text(Assets::LoadAsset("Assets/Role/lang_3/hero.txt", AssetType::TextAsset, false)), "three");
    auto base = Assets::LoadAsset("Assets/Role/hero.txt", AssetType::TextAsset, true);
    ASSERT_TRUE(RunUntilDone(base));
    EXPECT_EQ(Text(base), "base");
    EXPECT_EQ(Text(Assets::LoadAsset("Assets/Moved/cape.txt", AssetType::TextAsset, false)), "cape");
}

TEST_F(BundleRequests, AsyncLoadOpensThePackOnTheBundleQueueAndDependenciesOnTheDepQueue) {
    auto request = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
    ASSERT_TRUE(request->isAsync());
    EXPECT_EQ(request->progress(), 0.0f);
    player.Frame();  // asset executor: Load asks for the packs, which are queued
    // One frame only gets the request as far as asking for its packs; nothing is open yet, so the
    // queues can still be counted.
    EXPECT_EQ(request->loadState(), LoadState::LoadAssetBundle);
    ASSERT_NE(LoadCommon::GetQueue(LoadCommon::QUEUE_BUNDLE), nullptr);
    ASSERT_NE(LoadCommon::GetQueue(LoadCommon::QUEUE_DEP), nullptr);
    EXPECT_EQ(LoadCommon::GetQueue(LoadCommon::QUEUE_BUNDLE)->lists().wait.size(), 1u);
    // common.qpak and shared.qpak wait here, apart from ui.qpak in the other queue.
    EXPECT_EQ(LoadCommon::GetQueue(LoadCommon::QUEUE_DEP)->lists().wait.size(), 2u);
    EXPECT_TRUE(Assets::_bundles["common.qpak"]->isAsync());
    float last = 0;
    while (!request->isDone()) {
        float p = request->progress();
        EXPECT_GE(p, last) << "progress never goes back";
        EXPECT_LE(p, 1.0f);
        // While the main pack is still opening, the asset's progress stays within the first 0.3,
        // whatever the dependencies have done.
        if (request->loadState() == LoadState::LoadAssetBundle && !Assets::_bundles["ui.qpak"]->isDone()) {
            EXPECT_LE(p, 0.3f);
        }
        last = p;
        player.Frame();
        // Bounds the loop by the clock's frame count, so a stuck load fails the test instead of
        // hanging it.
        ASSERT_LT(engine::Time::frameCount(), 200);
    }
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(Text(request), "hello");
    EXPECT_EQ(request->progress(), 1.0f);
}

TEST_F(BundleRequests, SyncLoadOfARunningAsyncRequestReturnsItNotYetDone) {
    auto async = Assets::LoadAsset("Assets/UI/World.txt", AssetType::TextAsset, true);
    // The frame starts the asynchronous load, so the next call meets a request that is already
    // running.
    player.Frame();
    auto sync = Assets::LoadAsset("Assets/UI/World.txt", AssetType::TextAsset, false);
    EXPECT_EQ(sync, async);
    // Asking synchronously does not force a running request to finish: the caller must check
    // isDone before using the asset. Both calls still count, giving two references.
    EXPECT_FALSE(sync->isDone());
    EXPECT_EQ(sync->refCount, 2);
    ASSERT_TRUE(RunUntilDone(sync));
    EXPECT_EQ(Text(sync), "world");
}

TEST_F(BundleRequests, PackErrorReachesEveryWaitingAssetRequestWithThePacksText) {
    log.Expect("asset request error: ");
    // Both assets live in the same pack, so they wait on one pack request and must both receive
    // its error.
    auto a = Assets::LoadAsset("Assets/Missing/a.txt", AssetType::TextAsset, true);
    auto b = Assets::LoadAsset("Assets/Missing/b.txt", AssetType::TextAsset, true);
    ASSERT_TRUE(RunUntilDone(a));
    ASSERT_TRUE(RunUntilDone(b));
    std::string packError = "unable to load assetBundle: " + dir.str() + "missing.qpak";
    EXPECT_EQ(Assets::_bundles["missing.qpak"]->error(), packError);
    EXPECT_EQ(a->error(), packError);
    EXPECT_EQ(b->error(), packError);
    EXPECT_EQ(a->asset, nullptr);

    // The synchronous kinds: the pack fails, then the asset step reports the missing asset.
    auto sync = Assets::LoadBundle("absent.qpak", false);
    // The synchronous pack request words its error differently from the asynchronous one, so code
    // that matches the text has to expect both.
    EXPECT_EQ(sync->error(), "BundleRequest failed. " + dir.str() + "absent.qpak");
}

// Each case unloads a pack while the engine is still reading it, then asks for the same pack again
// at once. The new request must not collide with the open still running for the old one.
TEST_F(BundleRequests, PackUnloadedWhileItsOpenRunsDoesNotBlockTheNextOpenOfTheSameFile) {
    struct Case {
        const char* what;
        bool url;
        std::function<void(const std::shared_ptr<BundleRequest>&)> unload;
    } cases[] = {
        {"by pack name", false, [](const std::shared_ptr<BundleRequest>&) { Assets::UnloadBundleNow("ui.qpak"); }},
        {"by request", false, [](const std::shared_ptr<BundleRequest>& r) { Assets::UnloadBundleNow(r); }},
        {"everything at once", false, [this](const std::shared_ptr<BundleRequest>&) { assets->ClearAllAssetsBundlesNow(); }},
        {"URL pack by pack name", true, [](const std::shared_ptr<BundleRequest>&) { Assets::UnloadBundleNow("ui.qpak"); }},
    };
    // Kept because the loop replaces the base path, and each row has to start from the plain
    // directory.
    const std::string base = Assets::basePath;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Assets::basePath = c.url ? "file://" + base : base;
        auto opening = Assets::LoadBundle("ui.qpak", true);
        // The two request kinds each have their own openOperation, so the cast has to find out
        // which one it was given.
        auto openOf = [](const std::shared_ptr<BundleRequest>& r) {
            if (auto local = std::dynamic_pointer_cast<BundleRequestAsync>(r)) return local->openOperation();
            return std::dynamic_pointer_cast<WebBundleRequest>(r)->openOperation();
        };
        // A request may wait in a queue before it opens anything, so frames are run until the
        // engine operation exists, 60 at most.
        ASSERT_TRUE(player.player().RunUntil([&] { return openOf(opening) != nullptr; }, 60));
        ASSERT_FALSE(openOf(opening)->isDone()) << "unloaded while the engine still opens the pack";
        // Held separately, so that the operation can still be examined after its request has let
        // go of it.
        auto abandoned = openOf(opening);
        c.unload(opening);
        EXPECT_EQ(opening->loadState(), LoadState::Unload);

        // Closing and reopening a panel quickly: the same pack and an asset waiting on it.
        auto again = Assets::LoadBundle("ui.qpak", true);
        // Also brings in the two dependencies, which is why three loaded packs are expected below.
        auto waiting = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
        ASSERT_NE(again, opening);
        ASSERT_TRUE(RunUntilDone(again));
        ASSERT_TRUE(RunUntilDone(waiting));
        EXPECT_EQ(again->error(), "");
        ASSERT_TRUE(again->assetBundle);
        EXPECT_EQ(waiting->error(), "");
        EXPECT_EQ(Text(waiting), "hello");
        // The abandoned operation is not cut off: it runs to its end but delivers no pack.
        EXPECT_TRUE(abandoned->isDone());
        EXPECT_EQ(abandoned->pack(), nullptr) << "what the abandoned open read was thrown away";
        EXPECT_EQ(engine::Pack::GetAllLoadedPacks().size(), 3u) << "ui and its two dependencies, each once";
        // Empties the registries, so the next row opens ui.qpak from the start and the pack count
        // is again 3.
        assets->ClearAllAssetsBundlesNow();
    }
    EXPECT_EQ(log.Count("already loaded"), 0) << log.Dump();
}

TEST_F(BundleRequests, ReleasedAssetAndItsPacksGoInOneUnloadUnusedPassAssetsFirst) {
    auto hello = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
    auto world = Assets::LoadAsset("Assets/UI/World.txt", AssetType::TextAsset, false);
    auto pack = std::dynamic_pointer_cast<BundleAssetRequest>(hello)->bundleRequest;
    // A pointer to the engine pack itself, because the request may drop its own when it is
    // unloaded and the closed state is checked afterwards.
    std::shared_ptr<engine::Pack> open = pack->assetBundle;
    // Two loaded assets, one reference each.
    EXPECT_EQ(pack->refCount, 2);
    // Only lowers the count; the request stays registered until the call below collects it. The
    // pack then goes from 2 references to 1 and stays open.
    Assets::UnloadAsset(hello);
    assets->UnloadUnusedAssetsNow();
    EXPECT_EQ(Assets::_assetsKeys, std::vector<std::string>{"assets/ui/world.txt"});
    EXPECT_FALSE(open->isUnloaded()) << "still referenced by a loaded asset";
    EXPECT_EQ(Assets::_bundles.size(), 3u);

    Assets::UnloadAsset(world);
    // Assets have to be walked before packs: the pack's count reaches 0 only when world.txt is
    // collected. In the other order the packs would stay until the next call.
    assets->UnloadUnusedAssetsNow();
    EXPECT_TRUE(Assets::_assets.empty());
    EXPECT_TRUE(open->isUnloaded()) << "the asset walk released the pack, the pack walk then closed it";
    EXPECT_TRUE(Assets::_bundles.empty()) << "dependency packs released by the asset go in the same call";
    EXPECT_TRUE(Assets::_bundlesKeys.empty());
    EXPECT_EQ(hello->loadState(), LoadState::Unload);
}

TEST_F(BundleRequests, ClearAllEmptiesEveryRegistryEvenWithReferencesHeld) {
    auto hello = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
    // common.qpak now has two holders, ui.qpak's asset through the dependency and this direct
    // load, and is cleared all the same.
    auto common = Assets::LoadBundle("common.qpak", false);
    // Brings the count to 2, so the clearing below cannot be explained by unused requests.
    hello->Retain();
    assets->ClearAllAssetsBundlesNow();
    EXPECT_TRUE(Assets::_assets.empty());
    EXPECT_TRUE(Assets::_assetsKeys.empty());
    EXPECT_TRUE(Assets::_bundles.empty());
    EXPECT_TRUE(Assets::_bundlesKeys.empty());
    EXPECT_EQ(hello->refCount, 2) << "counts are left alone";
    EXPECT_EQ(hello->loadState(), LoadState::Unload);
    // The handle remains valid as an object but no longer gives access to a pack, so a holder must
    // not use it without checking.
    EXPECT_EQ(common->assetBundle, nullptr);
    auto again = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
    EXPECT_NE(again, hello) << "the next load opens a fresh request";
    EXPECT_EQ(Text(again), "hello");
}

TEST_F(BundleRequests, UnloadNowByKeyOrRequest) {
    auto hello = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
    // With two references an ordinary release would not be enough; the forced unload ignores the
    // count and sets it to 0.
    hello->Retain();
    EXPECT_TRUE(Assets::UnloadAssetNow("assets/ui/hello.txt"));
    // The key left the registry with the first call, so there is nothing to unload and the answer
    // is false.
    EXPECT_FALSE(Assets::UnloadAssetNow("assets/ui/hello.txt"));
    EXPECT_EQ(hello->refCount, 0);
    EXPECT_EQ(hello->loadState(), LoadState::Unload);
    EXPECT_EQ(Assets::_bundles.count("ui.qpak"), 0u) << "its last reference gone, the pack was unloaded at once";
    EXPECT_EQ(Assets::_bundles["common.qpak"]->refCount, 0) << "dependencies are only released";
    Assets::_bundles.erase("common.qpak");  // keep the map and key list in step below
    // With common.qpak taken out by hand, shared.qpak is the only pack left, and the check for an
    // empty registry below depends on its unload alone.
    Assets::_bundlesKeys.erase(std::find(Assets::_bundlesKeys.begin(), Assets::_bundlesKeys.end(), "common.qpak"));

    // This copy keeps the request alive after the registry drops it, so its state can still be
    // read.
    auto shared = Assets::_bundles["shared.qpak"];
    Assets::UnloadBundleNow(shared);
    EXPECT_TRUE(Assets::_bundles.empty());
    EXPECT_EQ(shared->loadState(), LoadState::Unload);
    // Built from a location and a name without LoadBundle, so the registry knows nothing about it.
    auto loose = std::make_shared<BundleRequest>(dir.str() + "common.qpak", "common.qpak");
    loose->Load();
    loose->Retain();
    Assets::UnloadBundleNow(loose);
    EXPECT_EQ(loose->loadState(), LoadState::Unload) << "unregistered requests are force-unloaded anyway";
    EXPECT_EQ(loose->refCount, 0);
}

// Old and new requests share a key, so an unload that searched by key alone would hit the live
// one. The handle has to be compared with the registered request before the registry entry is
// removed.
TEST_F(BundleRequests, UnloadByAnOldHandleLeavesTheLiveRequestOfItsKeyAlone) {
    // The old handle is dropped from the registry one way, the key is loaded again, then the old
    // handle is unloaded by request.
    struct Case {
        const char* what;
        bool pack;
        std::function<void(const std::shared_ptr<AssetRequest>&)> drop;
    } cases[] = {
        {"asset after UnloadAssetNow", false, [](const std::shared_ptr<AssetRequest>& r) { Assets::UnloadAssetNow(r); }},
        {"asset after ClearAll", false, [this](const std::shared_ptr<AssetRequest>&) { assets->ClearAllAssetsBundlesNow(); }},
        {"pack after UnloadBundleNow", true,
         [](const std::shared_ptr<AssetRequest>& r) { Assets::UnloadBundleNow(std::static_pointer_cast<BundleRequest>(r)); }},
        {"pack after ClearAll", true, [this](const std::shared_ptr<AssetRequest>&) { assets->ClearAllAssetsBundlesNow(); }},
    };
    // The return type is written out because the two branches return different pointer types,
    // which a lambda cannot deduce to one.
    auto load = [](bool pack) -> std::shared_ptr<AssetRequest> {
        if (pack) return Assets::LoadBundle("common.qpak", false);
        return Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto old = load(c.pack);
        c.drop(old);
        auto live = load(c.pack);
        ASSERT_NE(live, old);
        // Leaves the old handle with a count above 0 in each row: after a forced unload it goes
        // from 0 to 1, after clear-all from 1 to 2. The unload below must bring either back to 0.
        old->Retain();  // a caller still holding the old handle
        if (c.pack)
            Assets::UnloadBundleNow(std::static_pointer_cast<BundleRequest>(old));
        else
            Assets::UnloadAssetNow(old);
        EXPECT_EQ(old->loadState(), LoadState::Unload);
        EXPECT_EQ(old->refCount, 0) << "the handle itself is still force-unloaded";
        EXPECT_EQ(live->loadState(), LoadState::Loaded);
        // Still the one reference from its own load, so the old handle's unload took nothing from
        // it.
        EXPECT_EQ(live->refCount, 1);
        if (c.pack) {
            ASSERT_EQ(Assets::_bundles.count("common.qpak"), 1u);
            // Checked by identity, since an entry under the same key could also be another
            // request.
            EXPECT_EQ(Assets::_bundles["common.qpak"], live);
            ASSERT_TRUE(std::static_pointer_cast<BundleRequest>(live)->assetBundle);
            EXPECT_FALSE(std::static_pointer_cast<BundleRequest>(live)->assetBundle->isUnloaded());
        } else {
            ASSERT_EQ(Assets::_assets.count("assets/ui/hello.txt"), 1u);
            EXPECT_EQ(Assets::_assets["assets/ui/hello.txt"], live);
            EXPECT_EQ(Text(live), "hello") << "the asset a caller still holds stays loaded";
        }
        assets->ClearAllAssetsBundlesNow();
    }
}

// The sprite's file name is looked for in the pack's location: "icons" occurs in ui_icons.qpak, so
// the sprite is left to the pack, while "btn" does not occur in ui_misc.qpak, so the sprite is
// destroyed with its request.
TEST_F(BundleRequests, SpriteUnderUiTexturesIsUnloadedOnItsOwnOnlyWhenThePackLocationLacksItsName) {
    std::string png = SmallPng();
    // The entry is stored as a Texture2D and requested below as a Sprite; the load creates the
    // sprite from the texture.
    WritePack("ui_icons.qpak", {{"Assets/UI/Textures/icons.png", AssetType::Texture2D, png}});
    WritePack("ui_misc.qpak", {{"Assets/UI/Textures/btn.png", AssetType::Texture2D, png}});
    SetManifest({{"Assets/UI/Textures/icons.png", "ui_icons.qpak"}, {"Assets/UI/Textures/btn.png", "ui_misc.qpak"}});
    struct Case {
        const char* path;
        const char* pack;
        bool destroyed;
    } cases[] = {{"Assets/UI/Textures/icons.png", "ui_icons.qpak", false}, {"Assets/UI/Textures/btn.png", "ui_misc.qpak", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Without this extra reference the pack would close together with the asset, and the
        // sprite's end could not be told apart from the pack's.
        auto holder = Assets::LoadBundle(c.pack, false);  // keeps the pack open past the asset's unload
        auto request = Assets::LoadAsset(c.path, AssetType::Sprite, false);
        // The pointer keeps the object readable after the unload, so IsDestroyed can be asked.
        auto sprite = std::dynamic_pointer_cast<engine::Sprite>(request->asset);
        ASSERT_TRUE(sprite);
        Assets::UnloadAssetNow(request);
        EXPECT_FALSE(holder->assetBundle->isUnloaded());
        EXPECT_EQ(sprite->IsDestroyed(), c.destroyed);
    }
}

TEST_F(BundleRequests, PackRequestsAreKeyedByNameAndRefuseNamesLeavingTheirDirectories) {
    log.Expect("assetBundleName outside the resource directories");
    auto first = Assets::LoadBundle("ui.qpak", true, 1);
    // The same name with another mode and priority returns the existing request: the count rises
    // to 2 and the priority goes from 1 to 0.
    auto second = Assets::LoadBundle("ui.qpak", false, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->loadPriority, 0);
    EXPECT_EQ(first->guid(), "ui.qpak");
    // A name that climbs out with ".." or starts at the root yields no request at all, so callers
    // of LoadBundle must be ready for null.
    EXPECT_EQ(Assets::LoadBundle("../outside.qpak", false), nullptr);
    EXPECT_EQ(Assets::LoadBundle("/etc/passwd", true), nullptr);
    // Here the name comes without its extension, and the pack is open as soon as the call returns.
    auto typed = Assets::LoadBundleType("common", AssetType::TextAsset);
    ASSERT_TRUE(typed && typed->assetBundle);
    // Reads an entry straight from the open pack by its path, without an asset request in between.
    auto asset = Assets::LoadBundleAsset(typed, "Assets/Common/base.txt", AssetType::TextAsset);
    ASSERT_TRUE(asset);
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(asset)->text(), "base");
}

}  // namespace
}  // namespace kelvo::test
