/*
 * Exercises opening asset packs from disk, URLs, archives and memory, finding assets in them by
 * name, and what unloading does to the objects already handed out. Most tests build pack bytes
 * with a writer, open them synchronously or asynchronously, and check both the result and a
 * fragment of the error text. Each test creates a TestPlayer before its first pack call, and
 * asynchronous operations are brought to completion by running that player through Frame or Until.
 * Open packs are tracked globally by the file they stand for, so a pack must be unloaded or
 * dropped before the same file can be opened again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/FileSystem.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/AudioClip.h"
#include "engine/packs/Font.h"
#include "engine/packs/Pack.h"
#include "engine/packs/SpriteAtlas.h"
#include "engine/packs/TextAsset.h"
#include "tests/engine/packs/PackFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using kelvo::test::LogCapture;
using kelvo::test::TempDir;
using kelvo::test::TestPlayer;

namespace {

// The default path lies in a packs subfolder because the double-open test respells it as
// packs/../packs/./every.qpak, which needs that folder to exist.
std::string EveryTypeFile(const TempDir& dir, const std::string& rel = "packs/every.qpak") {
    return dir.Write(rel, kelvo::test::EveryTypeWriter().Build());
}

// The same bytes are opened through three kinds of location. The name must come out as the bare
// file name each time, while location() keeps the exact spelling the caller passed.
TEST(Pack, OpensFromPathFileUrlAndArchiveEntry) {
    TestPlayer player;
    TempDir dir;
    const std::string bytes = kelvo::test::EveryTypeWriter().Build();
    const std::string path = dir.Write("every.qpak", bytes);
    kelvo::test::WriteZip(dir.str() + "app.zip", "assets/every.qpak", bytes);
    // The third form puts "!/" between the archive's own path and the entry inside it.
    for (const std::string& location : {path, "file://" + path, dir.str() + "app.zip!/assets/every.qpak"}) {
        SCOPED_TRACE(location);
        std::string error;
        auto pack = Pack::LoadFromFile(location, &error);
        ASSERT_TRUE(pack) << error;
        EXPECT_EQ(pack->name(), "every.qpak");
        EXPECT_EQ(pack->location(), location);
        EXPECT_EQ(pack->GetAllAssetNames().size(), 13u);
        EXPECT_EQ(pack->GetAllAssetNames().front(), "Assets/Manifest.bytes");
        EXPECT_EQ(pack->GetAllScenePaths(), std::vector<std::string>{"Assets/Scenes/Battle.scene"});
        ASSERT_TRUE(pack->LoadAsset<TextAsset>("Assets/Manifest.bytes"));
        // The first two locations name one file, so this pack has to be gone before the next
        // iteration opens that file again.
        pack->Unload(true);
    }
    // Called while dir still exists, so that no archive opened from app.zip outlives the folder it
    // lies in.
    FileSystem::CloseArchives();
}

TEST(Pack, MissingOrDamagedFileIsAnErrorNotAPack) {
    TestPlayer player;
    TempDir dir;
    std::string error;
    EXPECT_EQ(Pack::LoadFromFile(dir.str() + "absent.qpak", &error), nullptr);
    EXPECT_NE(error.find("absent.qpak' can't be opened"), std::string::npos) << error;
    std::string bytes = kelvo::test::EveryTypeWriter().Build();
    // Dropping just the last byte makes the data shorter than the pack declares, which is reported
    // as truncation and not as a checksum error.
    const std::string cut = dir.Write("cut.qpak", bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(Pack::LoadFromFile(cut, &error), nullptr);
    EXPECT_NE(error.find("truncated pack"), std::string::npos) << error;
    // The test writes no file of this name, so this is another absent path.
    EXPECT_TRUE(Pack::LoadFromFile(dir.str() + "cut.qpak.tmp", &error) == nullptr);
    // A null byte pointer has to give a null pack and not a crash.
    EXPECT_EQ(Pack::LoadFromMemory(nullptr, {}, &error), nullptr);
}

// One open pack per file is enforced on the file's identity and not on the spelling of its path,
// and both synchronous and asynchronous opens obey it.
TEST(Pack, SameFileCannotBeOpenedTwiceUntilUnloaded) {
    TestPlayer player;
    TempDir dir;
    const std::string path = EveryTypeFile(dir);
    auto first = Pack::LoadFromFile(path);
    ASSERT_TRUE(first);
    // All three spellings resolve to packs/every.qpak: the URL prefix is dropped, and the ".." and
    // "." steps cancel out. Comparing raw strings would let the last two through.
    for (const std::string& spelling : {path, "file://" + path, dir.str() + "packs/../packs/./every.qpak"}) {
        std::string error;
        EXPECT_EQ(Pack::LoadFromFile(spelling, &error), nullptr) << spelling;
        EXPECT_NE(error.find("already loaded"), std::string::npos) << error;
    }
    // The second argument of LoadFromMemory gives the bytes an identity. Passing the open file's
    // path makes them count as that file, even though nothing is read from disk.
    auto sameBytes = std::make_shared<const std::string>(TempDir::Read(path));
    EXPECT_EQ(Pack::LoadFromMemory(sameBytes, path), nullptr) << "a memory pack standing for that file collides";
    // An asynchronous open that is refused still returns an operation; the refusal arrives through
    // error() once it is done.
    auto async = Pack::LoadFromFileAsync(path);
    player.Until([&] { return async->isDone(); });
    EXPECT_EQ(async->pack(), nullptr);
    EXPECT_NE(async->error().find("already loaded"), std::string::npos);
    EXPECT_EQ(Pack::GetAllLoadedPacks().size(), 1u);

    // Unload(false) leaves loaded assets alive but must still free the file, although first keeps
    // holding the pack object.
    first->Unload(false);
    auto again = Pack::LoadFromFile(path);
    ASSERT_TRUE(again) << "an unloaded pack no longer blocks its file";
    // Dropping the last shared pointer without calling Unload must be enough, so the global
    // tracking of packs can't own them.
    again.reset();
    EXPECT_TRUE(Pack::LoadFromFile(path)) << "nor does a pack nobody holds any more";

    auto bytes = std::make_shared<const std::string>(kelvo::test::EveryTypeWriter().Build());
    auto anonymous1 = Pack::LoadFromMemory(bytes), anonymous2 = Pack::LoadFromMemory(bytes);
    EXPECT_TRUE(anonymous1 && anonymous2) << "memory packs without identity are never the same";
    // With an identity, the name is its last path component: "store/ui.qpak" gives "ui.qpak". The
    // same identity then blocks a second open, although the bytes were opened twice above without
    // one.
    auto named = Pack::LoadFromMemory(bytes, "store/ui.qpak");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name(), "ui.qpak");
    std::string error;
    EXPECT_EQ(Pack::LoadFromMemory(bytes, "store/ui.qpak", &error), nullptr);
    EXPECT_NE(error.find("already loaded"), std::string::npos);
}

// Look-up: exact stored path, path without extension, file name, file name without extension, all
// ignoring letter case; only entries that can serve the type count; several matches are an error.
TEST(Pack, NameLookupRules) {
    TestPlayer player;
    PackWriter writer;
    // Each text entry holds its own path as content, so the text that comes back tells exactly
    // which entry a look-up chose.
    for (const char* name : {"Assets/Manifest.bytes", "Assets/Lua/main.lua.bytes", "Assets/Data/a/config.json",
                             "Assets/Data/b/config.json", "Assets/UI/readme", "Assets/UI/Icons/Icon.txt"})
        ASSERT_TRUE(writer.Add(name, AssetType::TextAsset, name));
    ASSERT_TRUE(writer.Add("Assets/UI/Button.png", AssetType::Texture2D,
                           kelvo::test::EncodePng(4, 2, kelvo::test::FourByTwoPixels())));
    // Shares the base name Icon with Icon.txt in the same folder. Asking for "icon" as Object
    // therefore finds two candidates, while asking for a TextAsset leaves one.
    ASSERT_TRUE(writer.Add("Assets/UI/Icons/Icon.png", AssetType::Texture2D,
                           kelvo::test::EncodePng(4, 2, kelvo::test::FourByTwoPixels())));
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(writer.Build()));
    ASSERT_TRUE(pack);
    // One look-up and its expected outcome. Only the last extension is optional, so "main.lua"
    // finds main.lua.bytes. Partial paths such as "UI/Button.png" and cut-off names such as
    // "Manifest.byte" match nothing, and a full path stays unique even where the file name alone
    // is ambiguous.
    struct Case {
        const char* name;
        AssetType type;
        const char* entry;  // text of the expected TextAsset, "png" for the button texture, or null
        // A fragment of the expected message, read only when entry is null.
        const char* error;
    } cases[] = {
        {"Assets/Manifest.bytes", AssetType::TextAsset, "Assets/Manifest.bytes", nullptr},
        {"ASSETS/manifest.Bytes", AssetType::Object, "Assets/Manifest.bytes", nullptr},
        {"Assets/Manifest", AssetType::TextAsset, "Assets/Manifest.bytes", nullptr},
        {"manifest.bytes", AssetType::TextAsset, "Assets/Manifest.bytes", nullptr},
        {"Manifest", AssetType::TextAsset, "Assets/Manifest.bytes", nullptr},
        {"main.lua", AssetType::TextAsset, "Assets/Lua/main.lua.bytes", nullptr},
        {"Assets/Lua/main.lua", AssetType::TextAsset, "Assets/Lua/main.lua.bytes", nullptr},
        {"readme", AssetType::TextAsset, "Assets/UI/readme", nullptr},
        {"Assets/Data/a/config.json", AssetType::TextAsset, "Assets/Data/a/config.json", nullptr},
        {"config.json", AssetType::TextAsset, nullptr, "is ambiguous"},
        {"config", AssetType::Object, nullptr, "is ambiguous"},
        {"icon", AssetType::Object, nullptr, "is ambiguous"},
        {"icon", AssetType::TextAsset, "Assets/UI/Icons/Icon.txt", nullptr},
        {"button", AssetType::Texture2D, "png", nullptr},
        {"BUTTON.PNG", AssetType::Object, "png", nullptr},
        {"button", AssetType::TextAsset, nullptr, "is not of type TextAsset"},
        {"button", AssetType::AudioClip, nullptr, "is not of type AudioClip"},
        {"UI/Button.png", AssetType::Object, nullptr, "no asset named"},
        {"Manifest.byte", AssetType::Object, nullptr, "no asset named"},
        {"", AssetType::Object, nullptr, "no asset named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + AssetTypeName(c.type));
        std::string error;
        auto asset = pack->LoadAsset(c.name, c.type, &error);
        // A null entry marks a look-up that has to fail, so the message is checked and the asset
        // checks below are skipped.
        if (!c.entry) {
            EXPECT_EQ(asset, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(asset) << error;
        if (std::string(c.entry) == "png") {
            EXPECT_EQ(asset->type(), AssetType::Texture2D);
            // The asset's name comes from the stored entry without its extension, so it is
            // "Button" even when the request said "button" or "BUTTON.PNG".
            EXPECT_EQ(asset->name(), "Button");
        } else {
            auto text = std::dynamic_pointer_cast<TextAsset>(asset);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->text(), c.entry);
        }
    }
    EXPECT_TRUE(pack->Contains("manifest"));
    EXPECT_FALSE(pack->Contains("config.json")) << "ambiguous names are not contained";
    EXPECT_FALSE(pack->Contains("nothing"));
}

// The pack hands out one object per entry, however it is named. Destroying that object ends the
// sharing, and the next load creates a new one.
TEST(Pack, EachAssetIsCreatedOnceUntilDestroyed) {
    TestPlayer player;
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(kelvo::test::EveryTypeWriter().Build()));
    ASSERT_TRUE(pack);
    auto text = pack->LoadAsset("Assets/Manifest.bytes");
    EXPECT_EQ(pack->LoadAsset("manifest", AssetType::TextAsset), text) << "same entry by another name";
    // Ref follows whether the object has been destroyed, while the shared pointer in text keeps
    // its memory. The two must disagree after Destroy.
    Ref<Asset> ref(text.get());
    Object::Destroy(text.get());
    EXPECT_FALSE(ref) << "a destroyed asset reads as gone";
    auto fresh = pack->LoadAsset("manifest");
    ASSERT_TRUE(fresh);
    // The comparison is meaningful because text still owns the old object, so the new one can't
    // have been placed at the same address.
    EXPECT_NE(fresh, text) << "destroying an asset lets the pack load it anew";
    EXPECT_EQ(text->name(), "Manifest") << "holders of the old object still read valid memory";

    const auto all = pack->LoadAllAssets();
    EXPECT_EQ(all.size(), 13u);
    // The manifest is the first entry, and loading everything must reuse the object already loaded
    // instead of making a third.
    EXPECT_EQ(all.front(), fresh);
    EXPECT_EQ(pack->LoadAllAssets(AssetType::AudioClip).size(), 2u);
    EXPECT_EQ(pack->LoadAllAssets(AssetType::Sprite).size(), 3u) << "one sprite entry, two textures as sprites";
    pack->Unload(true);
}

// Unload(true) destroys every asset loaded from the pack (atlas sprites and whole-texture sprites
// included); Unload(false) leaves them usable. Either way the pack itself is gone.
TEST(Pack, UnloadWithAndWithoutItsAssets) {
    for (bool unloadAll : {true, false}) {
        SCOPED_TRACE(unloadAll ? "Unload(true)" : "Unload(false)");
        // Rebuilt for each round, so the second starts with a fresh player.
        TestPlayer player;
        auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(kelvo::test::EveryTypeWriter().Build()));
        ASSERT_TRUE(pack);
        auto text = pack->LoadAsset<TextAsset>("manifest");
        auto atlas = pack->LoadAsset<SpriteAtlas>("common.spriteatlas");
        // "photo" is stored as a texture; requesting it as a Sprite wraps the whole image, and
        // that derived sprite has to follow the pack's fate as well.
        auto wholeSprite = pack->LoadAsset<Sprite>("photo");
        auto clip = pack->LoadAsset<AudioClip>("tones");
        ASSERT_TRUE(text && atlas && wholeSprite && clip);
        // Fetched before the unload, because a destroyed atlas no longer gives out sprites.
        auto atlasSprite = atlas->GetSprite("btn_left");
        Ref<Pack> packRef(pack.get());
        Ref<Sprite> spriteRef(atlasSprite.get());
        // No frame runs between this call and Unload, so the load is still pending when the pack
        // goes.
        auto pendingLoad = pack->LoadAssetAsync("sine440", AssetType::AudioClip);

        pack->Unload(unloadAll);
        EXPECT_TRUE(pack->isUnloaded());
        EXPECT_FALSE(packRef);
        // The pack leaves the global list even though this test still holds a shared pointer to
        // it.
        EXPECT_TRUE(Pack::GetAllLoadedPacks().empty());
        // The element type is spelled out because the pointers have different classes and the
        // compiler could not deduce a common one. The shared pointers keep the objects in memory,
        // so they can be queried after being destroyed.
        for (const Asset* asset : std::initializer_list<const Asset*>{text.get(), atlas.get(), wholeSprite.get(),
                                                                      wholeSprite->texture().get(), clip.get(),
                                                                      atlasSprite.get()})
            EXPECT_EQ(asset->IsDestroyed(), unloadAll) << asset->name();
        EXPECT_EQ(static_cast<bool>(spriteRef), !unloadAll);
        EXPECT_EQ(atlas->GetSprite("btn_left") != nullptr, !unloadAll);
        EXPECT_EQ(text->text(), "manifest \xe4\xb8\xad\xe6\x96\x87") << "data stays readable either way";
        EXPECT_EQ(clip->pcm()->size(), 8820u);

        std::string error;
        // The pack object itself outlives its unloading and must answer further calls with an
        // error or an empty list.
        EXPECT_EQ(pack->LoadAsset("manifest", AssetType::Object, &error), nullptr);
        EXPECT_NE(error.find("has been unloaded"), std::string::npos) << error;
        EXPECT_TRUE(pack->GetAllAssetNames().empty());
        ASSERT_TRUE(player.Until([&] { return pendingLoad->isDone(); }));
        EXPECT_EQ(pendingLoad->asset(), nullptr) << "a load still running when the pack went fails";
        EXPECT_NE(pendingLoad->error().find("unloaded"), std::string::npos);
        pack->Unload(true);  // a second unload does nothing
        // After Unload(false) this is the telling case: the later Unload(true) must not destroy
        // the sprites that the first call left alive.
        EXPECT_EQ(static_cast<bool>(spriteRef), !unloadAll);
    }
}

// Runs each test once per AsyncMode. The mode is passed to TestPlayer, so it has to be given when
// the player is built.
class PackAsync : public ::testing::TestWithParam<AsyncMode> {};

TEST_P(PackAsync, OpensAndLoadsWithProgressAndTheSameObjectsAsSyncLoads) {
    TestPlayer player(GetParam());
    LogCapture log;
    TempDir dir;
    const std::string path = EveryTypeFile(dir);
    auto open = Pack::LoadFromFileAsync(path);
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->isDone()) << "never done inside the call";
    EXPECT_EQ(open->progress(), 0.0f);
    // Inline mode does one step per frame: the first frame reads the file (progress 0.5), the
    // second checks it and finishes. Threaded mode gives no such fixed schedule, so these exact
    // checks are skipped there.
    if (GetParam() == AsyncMode::Inline) {
        player.Frame();
        EXPECT_FALSE(open->isDone());
        EXPECT_EQ(open->progress(), 0.5f) << "read, not yet checked";
        player.Frame();
        EXPECT_TRUE(open->isDone());
    }
    float last = 0;
    // The condition doubles as a check, since it sees progress at each poll and requires that it
    // never falls.
    ASSERT_TRUE(player.Until([&] {
        EXPECT_GE(open->progress(), last);
        last = open->progress();
        return open->isDone();
    }));
    EXPECT_EQ(open->progress(), 1.0f);
    ASSERT_TRUE(open->pack()) << open->error();
    auto pack = open->pack();

    std::vector<std::pair<std::string, AssetType>> wanted = {
        {"common.spriteatlas", AssetType::SpriteAtlas},  // its texture is decoded on the worker too
        {"tones", AssetType::AudioClip},
        {"middle", AssetType::Sprite},
        {"gray", AssetType::Material},
        {"digits.fontsettings", AssetType::Font},  // a bitmap font: its texture too
    };
    // Filled in the order of wanted, so index i refers to the same request in both lists.
    std::vector<std::shared_ptr<AssetLoadOperation>> loads;
    for (const auto& [name, type] : wanted) {
        loads.push_back(pack->LoadAssetAsync(name, type));
        EXPECT_FALSE(loads.back()->isDone());
    }
    auto missing = pack->LoadAssetAsync("nothing", AssetType::Object);
    EXPECT_FALSE(missing->isDone()) << "even a failure completes later";
    ASSERT_TRUE(player.Until([&] {
        for (auto& load : loads)
            if (!load->isDone()) return false;
        return missing->isDone();
    }));
    for (size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(wanted[i].first);
        EXPECT_EQ(loads[i]->progress(), 1.0f);
        ASSERT_TRUE(loads[i]->asset()) << loads[i]->error();
        EXPECT_EQ(loads[i]->asset()->type(), wanted[i].second);
        // A synchronous load after the asynchronous one has to return the very same object, so
        // both ways must share one cache.
        EXPECT_EQ(pack->LoadAsset(wanted[i].first, wanted[i].second), loads[i]->asset());
    }
    // Indices 0, 2 and 4 are positions in wanted, so reordering that list would break the casts
    // below.
    auto atlas = loads[0]->As<SpriteAtlas>();
    auto sprite = loads[2]->As<Sprite>();
    EXPECT_EQ(atlas->textures().front(), sprite->texture()) << "one texture object per entry";
    EXPECT_EQ(pack->LoadAsset<Texture2D>("Assets/UI/Atlas/common/common.png"), sprite->texture());
    EXPECT_EQ(loads[4]->As<Font>()->texture(), sprite->texture());
    EXPECT_EQ(missing->asset(), nullptr);
    EXPECT_NE(missing->error().find("no asset named 'nothing'"), std::string::npos);

    // A load of an asset that already exists still goes through an operation, but ends with the
    // existing object.
    auto cached = pack->LoadAssetAsync("tones", AssetType::AudioClip);
    ASSERT_TRUE(player.Until([&] { return cached->isDone(); }));
    EXPECT_EQ(cached->asset(), loads[1]->asset());
    pack->Unload(true);
}

TEST_P(PackAsync, DamagedPackCompletesWithAnError) {
    TestPlayer player(GetParam());
    TempDir dir;
    std::string bytes = kelvo::test::EveryTypeWriter().Build();
    // Flipping one bit in the middle keeps the length right, so the size check passes and the
    // checksum has to catch the damage.
    bytes[bytes.size() / 2] ^= 0x20;
    const std::string path = dir.Write("bad.qpak", bytes);
    auto open = Pack::LoadFromFileAsync(path);
    auto absent = Pack::LoadFromFileAsync(dir.str() + "absent.qpak");
    // Four bytes can't hold the 32-byte header, so this fails before any content is examined.
    auto memory = Pack::LoadFromMemoryAsync(std::make_shared<const std::string>("QPAK"));
    ASSERT_TRUE(player.Until([&] { return open->isDone() && absent->isDone() && memory->isDone(); }));
    EXPECT_EQ(open->pack(), nullptr);
    EXPECT_NE(open->error().find("pack is corrupt (CRC mismatch)"), std::string::npos) << open->error();
    EXPECT_EQ(absent->pack(), nullptr);
    EXPECT_NE(absent->error().find("can't be opened"), std::string::npos);
    EXPECT_NE(memory->error().find("shorter than the 32-byte header"), std::string::npos) << memory->error();
    EXPECT_TRUE(Pack::LoadFromFile(path) == nullptr);
    std::string good = kelvo::test::EveryTypeWriter().Build();
    // Writes intact bytes under the path that has just failed twice. Opening it works only if both
    // failed attempts released their claim on the file.
    dir.Write("bad.qpak", good);
    EXPECT_TRUE(Pack::LoadFromFile(path)) << "a failed open leaves no reservation behind";
}

// The file is claimed when the asynchronous open is requested. No frame runs before the second
// attempt, so a claim made only on completion would let it through.
TEST_P(PackAsync, SecondOpenWhileTheFirstRunsIsRefused) {
    TestPlayer player(GetParam());
    TempDir dir;
    const std::string path = EveryTypeFile(dir);
    auto first = Pack::LoadFromFileAsync(path);
    std::string error;
    EXPECT_EQ(Pack::LoadFromFile(path, &error), nullptr);
    EXPECT_NE(error.find("already loaded"), std::string::npos);
    ASSERT_TRUE(player.Until([&] { return first->isDone(); }));
    // The refused attempt must not disturb the open that was already running.
    EXPECT_TRUE(first->pack());
}

TEST_P(PackAsync, AbandonedOpenFreesItsFileAtOnceAndOpensNothing) {
    TestPlayer player(GetParam());
    LogCapture log;
    TempDir dir;
    const std::string path = EveryTypeFile(dir);
    auto bytes = std::make_shared<const std::string>(TempDir::Read(path));
    struct Case {
        const char* what;
        // Called twice per case, first for the open that is abandoned and then for its successor
        // on the same file.
        std::function<std::shared_ptr<PackLoadOperation>()> open;
        bool afterRead;  // abandon once the file has been read (inline mode makes that moment exact)
    } cases[] = {
        {"file, at once", [&] { return Pack::LoadFromFileAsync(path); }, false},
        {"file, after the read", [&] { return Pack::LoadFromFileAsync(path); }, true},
        {"memory standing for the file", [&] { return Pack::LoadFromMemoryAsync(bytes, path); }, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only inline mode stops exactly between reading and checking; with threads that moment
        // can't be hit reliably.
        if (c.afterRead && GetParam() != AsyncMode::Inline) continue;
        ++run;
        auto abandoned = c.open();
        if (c.afterRead) {
            player.Frame();
            ASSERT_EQ(abandoned->progress(), 0.5f);
        }
        abandoned->Abandon();
        EXPECT_TRUE(abandoned->abandoned());
        // Opened without running a frame since Abandon, so Abandon itself must free the file and
        // not the abandoned operation's later completion.
        auto next = c.open();
        ASSERT_TRUE(player.Until([&] { return abandoned->isDone() && next->isDone(); }));
        EXPECT_EQ(abandoned->pack(), nullptr);
        EXPECT_NE(abandoned->error().find("abandoned"), std::string::npos) << abandoned->error();
        ASSERT_TRUE(next->pack()) << next->error();
        EXPECT_EQ(Pack::GetAllLoadedPacks(), std::vector<std::shared_ptr<Pack>>{next->pack()}) << "the abandoned read opened nothing";
        // Abandoning after completion has no effect: the pack stays open and keeps its claim on
        // the file.
        next->Abandon();
        EXPECT_FALSE(next->abandoned()) << "a finished open is not abandoned";
        EXPECT_FALSE(next->pack()->isUnloaded());
        std::string error;
        EXPECT_EQ(Pack::LoadFromFile(path, &error), nullptr) << "the finished pack still holds its file";
        // Frees the file for the next case, which opens the same path or identity.
        next->pack()->Unload(true);
    }
    // Each case that ran makes exactly one refused open, the synchronous check near its end. That
    // gives 3 inline and 2 threaded; a higher count would mean that an abandoned open had still
    // blocked its successor.
    EXPECT_EQ(log.Count("already loaded"), run) << "only the checks on finished packs were refused\n" << log.Dump();
}

// The lambda turns the mode into a readable suffix for the test names.
INSTANTIATE_TEST_SUITE_P(Modes, PackAsync, ::testing::Values(AsyncMode::Threaded, AsyncMode::Inline),
                         [](const auto& info) { return info.param == AsyncMode::Threaded ? "Threaded" : "Inline"; });

// An open pack makes its scenes available to SceneManager, by bare name or by full path in any
// letter case, for as long as it stays open.
TEST(Pack, ScenesInAnOpenPackLoadThroughSceneManagerByName) {
    TestPlayer player;
    LogCapture log;
    kelvo::test::RegisterProbe();
    TempDir dir;
    auto pack = Pack::LoadFromFile(EveryTypeFile(dir));
    ASSERT_TRUE(pack);

    ASSERT_TRUE(SceneManager::LoadScene("Battle"));
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Battle");
    auto* root = SceneObject::Find("BattleRoot");
    ASSERT_NE(root, nullptr);
    auto* probe = root->GetComponent<kelvo::test::PackProbe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->labelAtAwake, "battle");

    // Additive loading keeps the first Battle scene, so the same scene is then present twice and
    // the count is 2.
    auto async = SceneManager::LoadSceneAsync("assets/scenes/battle.scene", LoadSceneMode::Additive);
    ASSERT_TRUE(async);
    ASSERT_TRUE(player.Until([&] { return async->isDone(); }));
    EXPECT_EQ(SceneManager::sceneCount(), 2);

    pack->Unload(false);
    // Announced before the failing load, because the message is logged during that call.
    log.Expect("couldn't be loaded");
    EXPECT_FALSE(SceneManager::LoadScene("Battle")) << "an unloaded pack no longer provides its scenes";
    EXPECT_EQ(log.Count("Scene 'Battle' couldn't be loaded"), 1);
}

}  // namespace
