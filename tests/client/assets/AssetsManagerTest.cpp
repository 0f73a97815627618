// The manager itself: manifests, path resolution, resource types, language substitution, where
// packs are read from, and Initialize.
#include "tests/client/assets/AssetsFixture.h"

#include <filesystem>
#include <fstream>

#include "client/assets/LaterUpdateManager.h"
#include "client/assets/SceneAssetRequest.h"

#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Application.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Template.h"
#include "engine/packs/PackWriter.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

class Manifests : public AssetsTest {
protected:
    // The manifest travels as an ordinary text asset inside a pack, so InitManifest reads it
    // through the normal loading path.
    void WriteManifestPack(const std::string& packName, const std::string& assetName, const Manifest& manifest) {
        WritePack(packName, {{assetName, AssetType::TextAsset, EncodeManifest(manifest)}});
    }
    // Runs InitManifest to its end; returns the frames it took.
    int RunInitManifest(bool isRun) {
        bool finished = false;
        // InitManifest's routine is wrapped because the caller needs a flag it can poll between
        // frames.
        assets->StartCoroutine(Wrap(assets->InitManifest(isRun), &finished));
        int frames = 0;
        // The bound of 300 frames turns a routine that never ends into a failed expectation
        // instead of a hang.
        while (!finished && frames < 300) {
            player.Frame();
            ++frames;
        }
        EXPECT_TRUE(finished);
        return frames;
    }
    // The flag is set only after the inner routine has run to its end. The routine keeps the bare
    // pointer, so the bool must live as long as the routine can still resume.
    static engine::Routine Wrap(engine::Routine inner, bool* finished) {
        co_await std::move(inner);
        *finished = true;
    }
};

TEST_F(Manifests, InitManifestMergesOnePerFrameAndTheLastConsumedWins) {
    // All three manifests claim conflict.txt, each for a different pack, so the owner recorded at
    // a given moment tells which manifest was merged last.
    WriteManifestPack(Assets::ArtResManifestAbName, Assets::ArtResManifestBin,
                      MakeManifest({{"Assets/Art/Hero.png", "art.qpak"}, {"Assets/Same/conflict.txt", "art.qpak"}}));
    WriteManifestPack(Assets::UnResManifestAbName, Assets::UnResManifestBin,
                      MakeManifest({{"Assets/Same/conflict.txt", "unres.qpak"}}));
    WriteManifestPack(Assets::ManifestAbName, Assets::ManifestBin,
                      MakeManifest({{"Assets/Same/conflict.txt", "main.qpak"}, {"Assets/UI/a.txt", "ui.qpak"}},
                                   {{"ui.qpak", {"main.qpak", "art.qpak"}}}));
    std::vector<std::string> owners;  // the conflicting path's pack, each time it changes
    bool finished = false;
    // The frames are stepped here and not through RunInitManifest, because the owner has to be
    // sampled after each one.
    assets->StartCoroutine(Wrap(assets->InitManifest(false), &finished));
    for (int i = 0; i < 300 && !finished; ++i) {
        player.Frame();
        // The count comes first because operator[] on a missing key would insert an empty entry
        // and so change the map under test.
        std::string owner = Assets::_assetToBundles.count("assets/same/conflict.txt") ? Assets::_assetToBundles["assets/same/conflict.txt"] : "";
        // Only changes are kept: three frames with the same owner leave one entry. Two merges in a
        // single frame would hide the earlier owner and make the list shorter than expected.
        if (owners.empty() || owners.back() != owner) owners.push_back(owner);
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(owners, (std::vector<std::string>{"", "art.qpak", "unres.qpak", "main.qpak"}))
        << "art, then the third manifest, then main, one per frame: the one consumed last wins";
    EXPECT_EQ(Assets::_assetToBundles["assets/same/conflict.txt"], "main.qpak");
    EXPECT_EQ(Assets::_assetToBundles["assets/art/hero.png"], "art.qpak");
    // The manifest stores dependencies as pack indices; they come back as names, in the order they
    // were given.
    EXPECT_EQ(Assets::GetAllDependencies("ui.qpak"), (std::vector<std::string>{"main.qpak", "art.qpak"}));
    EXPECT_TRUE(Assets::_assets.empty()) << "manifest requests are unloaded once merged";
    EXPECT_TRUE(Assets::_bundles.empty()) << "and so are the manifest packs";
    // CheckExistPath accepts any letter case, while GetBundlePath and GetAssetBundleName below
    // need the lower-case key.
    EXPECT_TRUE(Assets::CheckExistPath("ASSETS/UI/A.TXT"));
    EXPECT_EQ(Assets::GetBundlePath("assets/ui/a.txt"), std::optional<std::string>("assets/ui/a.txt"));
    EXPECT_EQ(Assets::GetBundlePath("Assets/UI/a.txt"), std::nullopt) << "no case folding";
    std::string pack;
    EXPECT_FALSE(Assets::GetAssetBundleName("Assets/UI/a.txt", pack));
    EXPECT_TRUE(Assets::GetAssetBundleName("assets/ui/a.txt", pack));
    EXPECT_EQ(pack, "ui.qpak");
    // Four records name three distinct paths: hero.png, a.txt and conflict.txt, which counts once.
    EXPECT_EQ(assets->GetAllAssetPaths().size(), 3u);
}

TEST_F(Manifests, AFailedManifestIsLoggedAndTheOthersStillMerge) {
    log.Expect("LoadManifest ");
    log.Expect("asset request error: ");
    // Only the main manifest's pack is written, so the art and third manifests both fail to open
    // theirs.
    WriteManifestPack(Assets::ManifestAbName, Assets::ManifestBin, MakeManifest({{"Assets/UI/a.txt", "ui.qpak"}}));
    RunInitManifest(false);
    // The logged line carries the pack request's own error, including the full location, so the
    // failing file can be read from the log.
    EXPECT_EQ(log.Count("LoadManifest Assets/ArtResManifest.bytes , error :unable to load assetBundle: " + dir.str() +
                        "artresmanifest.qpak"),
              1)
        << log.Dump();
    EXPECT_EQ(log.Count("LoadManifest Assets/UnResManifest.bytes , error :"), 1);
    EXPECT_TRUE(Assets::CheckExistPath("assets/ui/a.txt"));
    EXPECT_TRUE(Assets::_assets.empty());
}

TEST_F(Manifests, WithoutRuntimeModeTheMainManifestIsNotLoaded) {
    log.Expect("LoadManifest ");
    log.Expect("asset request error: ");
    Assets::runtimeMode = false;
    // The pack is on disk, so the path can be absent afterwards only because the main manifest was
    // left out. The log count of 0 then shows that its load did not fail either.
    WriteManifestPack(Assets::ManifestAbName, Assets::ManifestBin, MakeManifest({{"Assets/UI/a.txt", "ui.qpak"}}));
    RunInitManifest(false);
    EXPECT_FALSE(Assets::CheckExistPath("assets/ui/a.txt"));
    EXPECT_EQ(log.Count("LoadManifest Assets/Manifest.bytes"), 0);
}

TEST_F(Manifests, ReloadAfterAnUpdateDropsEveryRequestBetweenItsHooks) {
    log.Expect("LoadManifest ");
    log.Expect("asset request error: ");
    WritePack("ui.qpak", {{"Assets/UI/a.txt", AssetType::TextAsset, "a"}});
    SetManifest({{"Assets/UI/a.txt", "ui.qpak"}});
    // Loaded synchronously and still referenced, so it is the one live request that the two runs
    // below either keep or drop.
    auto held = Assets::LoadAsset("Assets/UI/a.txt", AssetType::TextAsset, false);
    ASSERT_EQ(held->error(), "");
    WriteManifestPack(Assets::ManifestAbName, Assets::ManifestBin, MakeManifest({{"Assets/UI/a.txt", "ui.qpak"}}));
    std::vector<std::string> events;
    // Each hook notes how many requests exist when it is called, which places it before or after
    // the clearing.
    Assets::reloadBeforeClear.push_back([&] { events.push_back("before:" + std::to_string(Assets::_assets.size())); });
    Assets::reloadAfterClear.push_back([&] { events.push_back("after:" + std::to_string(Assets::_assets.size())); });
    RunInitManifest(false);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Assets::_assets.size(), 1u) << "InitManifest(false) keeps live requests";
    // With true the hooks run around the clearing: the first still sees the held request, the
    // second sees none. The held handle survives as an object but is in the Unload state.
    RunInitManifest(true);
    EXPECT_EQ(events, (std::vector<std::string>{"before:1", "after:0"}));
    EXPECT_TRUE(Assets::_bundles.empty());
    EXPECT_EQ(held->loadState(), LoadState::Unload);
}

TEST_F(Manifests, MissingBundleIndexIsLoggedAndTheAssetSkipped) {
    log.Expect(" not exist.");
    Manifest manifest = MakeManifest({{"Assets/UI/a.txt", "ui.qpak"}});
    AssetRef bad;
    bad.name = "Bad.png";
    // Directory 0 is "Assets/UI", which is why the log can name the full path of the bad record.
    bad.dir = 0;
    // The manifest has one pack, so 0 is the only valid index; 7 lies past the end and -1 below
    // the start.
    bad.bundle = 7;
    manifest.assets->push_back(bad);
    bad.bundle = -1;
    manifest.assets->push_back(bad);
    Assets::OnLoadManifest(manifest);
    EXPECT_EQ(log.Count("Assets/UI/Bad.png bundle 7 not exist."), 1);
    EXPECT_EQ(log.Count("Assets/UI/Bad.png bundle -1 not exist."), 1);
    // Only the two bad records are dropped; the good one from the same manifest is merged.
    EXPECT_FALSE(Assets::CheckExistPath("assets/ui/bad.png"));
    EXPECT_TRUE(Assets::CheckExistPath("assets/ui/a.txt"));
}

TEST_F(Manifests, UnknownPackHasTheOneSharedEmptyDependencyArray) {
    // Bound as references because the addresses are compared below; copies would differ even if
    // the array were shared.
    const auto& a = Assets::GetAllDependencies("nowhere.qpak");
    const auto& b = Assets::GetAllDependencies("elsewhere.qpak");
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(&a, &Assets::nullArrStr);
}

TEST_F(AssetsTest, DataPathPrefersTheUpdateDirectoryOnlyForDownloadedPacks) {
    std::string base = dir.str() + "base/", update = dir.str() + "update/";
    std::filesystem::create_directories(update);
    // Only loose.qpak exists, and only in the update directory. The base directory is never
    // created, so falling back to it does not depend on finding the file there.
    std::ofstream(update + "loose.qpak") << "x";
    struct Case {
        const char* name;
        std::string updatePath;
        int enableHDR;
        bool listLoaded;
        bool listed;
        const std::string& expected;
        const char* pack = "loose.qpak";
    } cases[] = {
        {"update path empty", "", 0, false, false, base},
        {"file present, list not loaded", update, 0, false, false, update},
        {"list loaded, pack not on it", update, 0, true, false, base},
        {"list loaded, pack on it", update, 0, true, true, update},
        {"HDR setting forces the base", update, 1, true, true, base},
        // Recorded, but the file has gone: forgotten (and left to be fetched again).
        {"list loaded, pack on it, file gone", update, 0, true, true, base, "gone.qpak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Assets::basePath = base;
        Assets::updatePath = c.updatePath;
        // Config and store are built anew for each case, so neither the HDR setting nor the
        // downloaded list carries over to the next row.
        auto config = std::make_shared<EnvConfig>();
        config->enableHDR = c.enableHDR;
        EnvConfig::SetInstance(config);
        auto store = std::make_shared<UpdateStore>();
        store->SetPaths(base, c.updatePath);
        // Without this call the list counts as not loaded, which differs from a loaded but empty
        // list: with the file present, the first gives the update directory and the second the
        // base.
        if (c.listLoaded) store->downloaded().Adopt(c.listed ? DownloadedList{{c.pack, "hash"}} : DownloadedList{});
        UpdateStore::Install(store);
        EXPECT_EQ(Assets::GetDataPath(c.pack), c.expected);
        // Asked after GetDataPath on purpose: gone.qpak was on the list, and the lookup that
        // misses its file removes it. In the HDR row the pack stays listed although the base is
        // used.
        EXPECT_EQ(Versions::IsDownloaded(c.pack), c.listed && std::string(c.pack) == "loose.qpak");
    }
    EXPECT_EQ(TempDir::Read(update + "downloaded"), "") << "the forgotten entry left the file";
}

TEST_F(AssetsTest, InitializeFillsEmptyPathsLogsThemAndStartsTheSweep) {
    engine::Application::SetPersistentDataPath(dir.str() + "data");
    engine::Application::SetPackage(dir.str() + "package");
    // One path is set and the other empty, to show that Initialize keeps the first and fills the
    // second.
    Assets::basePath = "/pkg/";
    Assets::updatePath.clear();
    // The sweep is switched off first, so finding it running afterwards must be the work of
    // Initialize.
    assets->CheckAutoUnload(false, 30, 60, 0.05f);
    assets->Initialize();
    EXPECT_EQ(Assets::updatePath, engine::Application::persistentDataPath() + "/");
    // The colon after basePath is a full-width character and belongs to the expected text; an
    // ASCII colon would not match.
    EXPECT_EQ(log.Count("Initialize with: runtimeMode=True\nbasePath：/pkg/\nupdatePath=" + Assets::updatePath), 1) << log.Dump();
    EXPECT_TRUE(assets->autoUnloadRunning());
    EXPECT_EQ(Versions::basePath(), "/pkg/");
    // A second Initialize with the base path emptied takes the other branch and fills it from the
    // streaming assets path, with a slash added.
    Assets::basePath.clear();
    assets->Initialize();
    EXPECT_EQ(Assets::basePath, engine::Application::streamingAssetsPath() + "/") << "Android profile";
}

TEST_F(AssetsTest, ResourceTypesComposeRootPathAndSuffix) {
    log.Expect("LoadAssetByResType unknown resType");
    log.Expect("asset request error: ");
    // An empty table is refused with false.
    EXPECT_FALSE(Assets::InitResTypeData({}));
    EXPECT_TRUE(Assets::InitResTypeData({{1, ResTypeData{"Assets/Audio/", AssetType::AudioClip, ".ogg"}}}));
    Assets::SetResTypeData(3, "Assets/UI/Icons/", AssetType::Sprite, ".png");
    auto icon = Assets::LoadAssetByResType(3, "Sword", false);
    ASSERT_TRUE(icon);
    // The request's name is the lower-cased registry key, while GetResTypePath below returns the
    // path with its case kept.
    EXPECT_EQ(icon->name, "assets/ui/icons/sword.png");
    EXPECT_EQ(icon->assetType, AssetType::Sprite);
    EXPECT_EQ(Assets::GetResTypePath(1, "bgm"), std::optional<std::string>("Assets/Audio/bgm.ogg"));
    // Type 1 with "bgm" was resolved just above, so a result remembered from then would still show
    // the Audio directory.
    Assets::SetResTypeData(1, "Assets/Music/", AssetType::AudioClip, ".ogg");
    EXPECT_EQ(Assets::GetResTypePath(1, "bgm"), std::optional<std::string>("Assets/Music/bgm.ogg")) << "a changed entry is not served stale";
    EXPECT_EQ(Assets::LoadAssetByResType(42, "x", true), nullptr);
    auto scene = Assets::LoadSceneByResType(1, "intro", true);
    // Scenes use the same table: "Assets/Music/" + "intro" + ".ogg", then lower-cased. The type's
    // asset kind does not stop it from being loaded as a scene.
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->name, "assets/music/intro.ogg");
}

TEST_F(AssetsTest, LanguageSubstitutionAppliesFromLanguageOne) {
    // The title has a localized copy in the manifest; other.png and hello.ogg have no record at
    // all, which the rows below rely on.
    SetManifest({{"Assets/UI/lang_1/Textures/title.png", "ui_lang1.qpak"}, {"Assets/UI/Textures/title.png", "ui.qpak"}});
    int language = 0;
    // Captured by reference, so the loop can switch the language between loads without setting the
    // hook again.
    Assets::language.languageType = [&] { return language; };
    Assets::language.isI18NUITexturePath = [](const std::string& path) { return path.find("/lang_") != std::string::npos; };
    Assets::language.getI18NUITexturePath = [](const std::string& file) { return "Assets/UI/lang_1/Textures/" + file + ".png"; };
    // The out parameter is written only when the hook returns true; for other paths the caller
    // keeps its own.
    Assets::language.tryGetLanguageAssetPath = [](const std::string& path, std::string& out) {
        if (path != "Assets/Audio/hello.ogg") return false;
        out = "Assets/Audio/lang_1/hello.ogg";
        return true;
    };
    // For textures the localized path counts only if the manifest has it: other.png would become
    // Assets/UI/lang_1/Textures/other.png, which is unknown, so the original stays. The audio path
    // comes from tryGetLanguageAssetPath and is used without a manifest record. Language 0 changes
    // nothing, and a TextAsset request keeps the texture's original path.
    struct Case {
        int language;
        const char* path;
        AssetType type;
        const char* key;
    } cases[] = {
        {0, "Assets/UI/Textures/title.png", AssetType::Sprite, "assets/ui/textures/title.png"},
        {1, "Assets/UI/Textures/title.png", AssetType::Sprite, "assets/ui/lang_1/textures/title.png"},
        {1, "Assets/UI/Textures/title.png", AssetType::Texture2D, "assets/ui/lang_1/textures/title.png"},
        {1, "Assets/UI/Textures/other.png", AssetType::Sprite, "assets/ui/textures/other.png"},  // no localized copy
        {1, "Assets/UI/Textures/title.png", AssetType::TextAsset, "assets/ui/textures/title.png"},
        {1, "Assets/Audio/hello.ogg", AssetType::AudioClip, "assets/audio/lang_1/hello.ogg"},
        {0, "Assets/Audio/hello.ogg", AssetType::AudioClip, "assets/audio/hello.ogg"},
    };
    log.Expect("asset request error: ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        language = c.language;
        // The key is fixed when the request is made, so no frame has to run and the packs need not
        // exist.
        auto request = Assets::LoadAsset(c.path, c.type, true);
        EXPECT_EQ(request->name, c.key);
        // Several rows lead to the same key; unloading makes each row create its own request and
        // not receive the previous one.
        Assets::UnloadAssetNow(request);
    }
}

TEST_F(AssetsTest, PerFrameStepDispatchesThenReleasesScenesThenStepsTheDeferredDownloader) {
    engine::SceneManager::AddBuildScene("Lobby", {});
    auto scene = Assets::LoadSceneAsync("Assets/Scenes/Lobby.scene", true);
    // The scene must be fully loaded first, since its release is one of the steps being ordered.
    ASSERT_TRUE(RunUntilDone(scene));
    // Made directly and not entered in the registry; the listener is the only thing expected of
    // it.
    auto request = std::make_shared<ScriptedRequest>("listened", 1);
    request->Retain();
    std::vector<std::string> events;
    request->AddListener([&](AssetRequest&) { events.push_back("listener"); });
    request->Finish();
    Assets::UnloadScene(scene);
    // A deferred downloader with nothing left finishes at its first step, which shows where in
    // the manager's step it runs.
    Assets::minOutFps = 0;
    // The callback reads the scene's state at the moment it runs, so the event text itself tells
    // whether the release came earlier in the same frame.
    LaterUpdateManager::Instance().Init([&] {
        events.push_back(std::string("deferred, scene ") + (scene->loadState() == LoadState::Unload ? "released" : "kept"));
    });
    LaterUpdateManager::Instance().StopLoad(false);
    // The finished request, the unloaded scene and the empty downloader all wait for this single
    // frame, so the event order is the order inside the manager's step.
    player.Frame();
    EXPECT_EQ(events, (std::vector<std::string>{"listener", "deferred, scene released"}));
}

}  // namespace
}  // namespace kelvo::test
