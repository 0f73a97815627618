// The deferred downloader from Lua: its members, wrong values refused as Lua errors, the completion
// announced through "GDispatchNotify", and a Lua game that polls the walk and needs one deferred
// pack at once while the walk runs.
#include "tests/client/luahost_bindings/BindingsFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/assets/Assets.h"
#include "client/assets/LaterUpdateManager.h"
#include "client/luahost/LuaUpdater.h"
#include "client/luahost/XLuaManager.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/PackWriter.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Sets values from Lua and reads them back from C++, which shows that both sides work on the same
// manager. It starts from a reset because the default values are checked first. 0.95 has no exact
// binary form and is compared with a tolerance, while 3.0 and 0.5 are exact.
TEST_F(BindingsTest, LaterUpdateManagerMembersFromLua) {
    LaterUpdateManager::ResetForTests();
    EXPECT_EQ(Run(R"LUA(
        local m = LaterUpdateManager.Instance
        assert(rawequal(m, LaterUpdateManager.Instance), "one manager")
        eq(m.StopLoad, true, "paused from the start")
        m.StopLoad = false
        eq(m.StopLoad, false, "StopLoad")
        eq(m.IntervalTime, 3.0, "default interval")
        m.IntervalTime = 0.5
        eq(m.IntervalTime, 0.5, "IntervalTime")
        eq(m.downloadTotalSize, 0, "downloadTotalSize")
        eq(m.currDownloadSize, 0, "currDownloadSize")
        eq(m.downSpeed, 0, "downSpeed")
        assert(math.abs(m.calcDownIntervalTime - 0.95) < 1e-6, "calcDownIntervalTime")
        m.calcDownIntervalTime = 2
        m.isFinish = true
        m:SwitchDownSpeed(true)
        eq(m.downSpeed, 0, "a meter just switched on has no sample")
        fails("read-only", function() m.currDownloadSize = 5 end)
        fails("read-only", function() m.downSpeed = 5 end)
        fails("read-only", function() LaterUpdateManager.Instance = nil end)
        fails("", function() m.StopLoad = "no" end)
        fails("", function() m.IntervalTime = {} end)
        fails("", function() m:SwitchDownSpeed("on") end)
    )LUA"),
              "");
    // These reads come after the refused assignments at the end of the script, so they also show
    // that a wrong type leaves the earlier value in place: StopLoad is still false and the
    // interval still 0.5.
    LaterUpdateManager& m = LaterUpdateManager::Instance();
    EXPECT_FALSE(m.StopLoad());
    EXPECT_FLOAT_EQ(m.IntervalTime(), 0.5f);
    EXPECT_FLOAT_EQ(m.calcDownIntervalTime, 2.0f);
    EXPECT_TRUE(m.isFinish);
    EXPECT_TRUE(m.isCalcDownSpeed());
    // Code that wants the walk to run has to clear StopLoad after Init, not before it, as the game
    // tests below do.
    m.Init([] {});
    EXPECT_EQ(Run("eq(LaterUpdateManager.Instance.StopLoad, true, 'Init pauses what Lua resumed')"), "");
    // The manager outlives the test, so the changed interval and flags must not be left for the
    // next one.
    LaterUpdateManager::ResetForTests();
}

// Reads in binary mode so that the result can be compared byte for byte with a pack. A file that
// cannot be opened gives empty text, which then fails the comparison in the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The update state machine's completion handler does this once the walk is done: forget the
// deferred list, append the downloaded list now, and tell Lua.
void OnCompleteLaterUpdate() {
    // An exception is logged here so that it does not travel back into the manager that called the
    // handler. If writing the list throws, Lua is not told that the update is complete.
    try {
        Versions::laterUpdateFileList().Clear();
        Versions::CheckAddDownloadedList(true);
        // Comes last, so that a script reacting to the event already finds the deferred list empty
        // and the downloaded list written.
        XLuaManager::DispatchNotify(std::string("GAME_LaterUpdate_Complete"));
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("later update complete error: ") + e.what());
    }
}

// A base class and not a member, because bases are built before members and destroyed after them.
// The server is thus running before the fixture's members exist and outlasts the player and the
// updater.
struct ServerFirst {
    HttpTestServer server;
};

// The client after an update that left packs for later: asset manager, Lua host with every
// binding, the deferred list filled and the manager handed it (paused).
class LaterUpdateGameTest : public ServerFirst, public ::testing::Test {
protected:
    // Being the first member declared, it is built before the log, directory and player further
    // down and destroyed after them.
    kelvo::test::FreshUpdateStore updateStore;
    // The order matters: old static state is dropped first, then the paths are set, then the asset
    // manager is created, and the Lua environment exists before the bindings are registered in it.
    LaterUpdateGameTest() {
        Assets::ResetForTests();
        XLuaManager::ResetForTests();
        // Paths are joined by plain appending, here and in the tests, so each directory string has
        // to end with a slash.
        update = dir.str() + "update/";
        fs::create_directories(update);
        Assets::basePath = dir.str();
        Assets::updatePath = update;
        Versions::SetPaths(dir.str(), update);
        Versions::GetDownloadedList();
        // Maps a pack name to the same "/name" path under which Defer puts the pack on the server.
        // The lambda holds this fixture, so it may be called only while the fixture lives.
        LaterUpdateManager::downloadURL = [this](const std::string& name) { return server.Url("/" + name); };
        Assets::Instance();
        XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
        RegisterClientBindings(*XLuaManager::luaEnv);
        // This fixture does not derive from BindingsTest, so it defines its own eq. Level 2 makes
        // the error point at the line that called eq and not at eq itself.
        EXPECT_EQ(Lua(R"LUA(
            function eq(got, want, what)
                if got ~= want then error(string.format("%s: got %s, want %s", what, tostring(got), tostring(want)), 2) end
            end
        )LUA"),
                  "");
    }
    ~LaterUpdateGameTest() override {
        // The updater calls into Lua each frame, so its object goes before the Lua host is reset.
        // The reference is null in tests that did not start the frame callbacks.
        if (LuaUpdater* alive = updater.get()) engine::Object::DestroyImmediate(alive->sceneObject());
        XLuaManager::ResetForTests();
        Assets::ResetForTests();
    }

    // A pack with one text asset "Assets/<Dir>/<name>.txt" on the server and on the deferred list.
    void Defer(const std::string& pack, const std::string& assetPath, const std::string& text) {
        // Registers one pack in three places that must agree: the server that delivers it, the
        // deferred list that the walk works through, and the manifest that leads from an asset
        // path to its pack. The manifest has no effect until a test hands it to Assets.
        engine::PackWriter writer;
        writer.Add(assetPath, engine::AssetType::TextAsset, text);
        content[pack] = writer.Build();
        server.Put("/" + pack, content[pack]);
        VFile entry;
        entry.name = pack;
        entry.len = static_cast<int64_t>(content[pack].size());
        // Size and hash are taken from the very bytes the server hands out, because a downloaded
        // pack is checked against this entry.
        entry.hash = HashUtility::GetCRC32Hash(std::string_view(content[pack]));
        entry.updateType = UpdateType::laterUpdate;
        Versions::laterUpdateFileList().Set(pack, entry);
        hashes[pack] = entry.hash;
        // The tests compare downloadTotalSize with this sum.
        total += entry.len;
        Manifest& m = manifest;
        m.dirs->push_back(assetPath.substr(0, assetPath.rfind('/')));
        BundleRef bundle;
        bundle.name = pack;
        m.bundles->push_back(bundle);
        AssetRef asset;
        asset.name = assetPath.substr(assetPath.rfind('/') + 1);
        // The asset refers to its directory and bundle by index, and both were just appended, so
        // the last index is the right one. The third call, for "Assets/Three/three.txt", stores
        // directory "Assets/Three", name "three.txt" and index 2 for both. A directory used twice
        // would simply be listed twice.
        asset.dir = static_cast<int32_t>(m.dirs->size() - 1);
        asset.bundle = static_cast<int32_t>(m.bundles->size() - 1);
        m.assets->push_back(asset);
    }
    // Returns the error text, or nothing when the chunk ran through. This lets a Lua assert serve
    // as a condition to wait for: the tests poll until the result is empty.
    std::string Lua(const std::string& code) {
        engine::LuaResult result = XLuaManager::luaEnv->DoString(code, "game");
        return result.ok ? std::string() : result.ErrorText();
    }
    // Starts the frame callbacks into the Lua game's "Update".
    void StartFrameCallbacks() {
        // Call this once the script has defined its Update function, as the walk test does.
        auto* object = engine::SceneObject::Create("GameManager");
        updater = object->AddComponent<LuaUpdater>();
    }

    LogCapture log;
    TempDir dir;
    TestPlayer player{engine::AsyncMode::Inline};
    std::string update;
    std::map<std::string, std::string> content;
    std::map<std::string, std::string> hashes;
    int64_t total = 0;
    Manifest manifest;
    engine::Ref<LuaUpdater> updater;
};

TEST_F(LaterUpdateGameTest, CompletionIsAnnouncedToLuaAndTheDownloadedListIsWritten) {
    Defer("a.qpak", "Assets/A/a.txt", "alpha");
    ASSERT_EQ(Lua(R"LUA(
        events = {}
        function GDispatchNotify(name, ...) events[#events + 1] = name end
    )LUA"),
              "");
    // The handler is in place but the manager is still paused, so the frames run next must bring
    // no event. Without this check an announcement made too early would go unnoticed.
    LaterUpdateManager::Instance().Init(&OnCompleteLaterUpdate);
    player.Frames(62);
    EXPECT_EQ(Lua("eq(#events, 0, 'nothing before the walk runs')"), "");
    ASSERT_EQ(Lua("LaterUpdateManager.Instance.IntervalTime = 0; LaterUpdateManager.Instance.StopLoad = false"), "");
    // Waits for at least one event; the line after it then insists on exactly one.
    ASSERT_TRUE(player.Until([&] { return Lua("assert(#events > 0)").empty(); }));
    EXPECT_EQ(Lua("eq(#events, 1, 'one announcement'); eq(events[1], 'GAME_LaterUpdate_Complete', 'event')"), "");
    EXPECT_EQ(ReadFile(update + "downloaded"), "a.qpak," + hashes["a.qpak"] + "\n") << "appended at once, not at the next batch";
    EXPECT_TRUE(Versions::laterUpdateFileList().empty());
    EXPECT_EQ(Lua("eq(LaterUpdateManager.Instance.isFinish, true, 'isFinish')"), "");
}

// The whole path: the Lua game resumes the walk, polls its sizes every frame and, while the walk
// runs, needs the third pack at once. Every pack ends verified on disk and in the downloaded list,
// each fetched once.
TEST_F(LaterUpdateGameTest, LuaGameResumesTheWalkPollsItAndNeedsADeferredPackAtOnce) {
    // The pack wanted at once is deferred last, behind two large texts, so a load that had to wait
    // its turn in the walk would be noticed.
    Defer("one.qpak", "Assets/One/one.txt", std::string(40000, '1'));
    Defer("two.qpak", "Assets/Two/two.txt", std::string(40000, '2'));
    Defer("three.qpak", "Assets/Three/three.txt", "third pack");
    Assets::OnLoadManifest(manifest);
    // Delivers the first pack in small pieces with pauses, so that the script gets frames in which
    // some bytes have arrived but the walk is far from done. It sends its request in such a frame.
    server.SetFault("/one.qpak", {.dripChunk = 4096, .dripPause = std::chrono::milliseconds(1)});
    LaterUpdateManager::Instance().Init(&OnCompleteLaterUpdate);
    ASSERT_EQ(Lua(R"LUA(
        local m = LaterUpdateManager.Instance
        samples, events, loaded = {}, {}, nil
        local frame, request = 0, nil
        function GDispatchNotify(name) events[#events + 1] = name end
        function Update(dt, unscaled)
            frame = frame + 1
            if frame == 1 then m.StopLoad = false end
            samples[#samples + 1] = { m.currDownloadSize, m.downloadTotalSize }
            -- Needed at once while the walk is busy with the first pack.
            if request == nil and m.currDownloadSize > 0 then
                request = Assets.LoadAsset("Assets/Three/three.txt", AssetType.TextAsset, true)
                requestedAt = m.currDownloadSize
                request:AddListener(function(r)
                    loaded = r.asset.text
                    loadedWhileWalking = not m.isFinish
                end)
            end
        end
    )LUA"),
              "");
    // Started after the script has defined Update, because the first call is the one that resumes
    // the walk.
    StartFrameCallbacks();
    ASSERT_TRUE(player.Until([&] { return Lua("assert(#events > 0)").empty(); }, 60));
    EXPECT_EQ(Lua("eq(loaded, 'third pack', 'the pack needed at once')"), "");
    // The sizes are checked sample by sample. The pack fetched out of turn must be counted once:
    // counting it twice would push the last sample above the total, and taking its bytes back
    // would make the number drop.
    EXPECT_EQ(Lua(R"LUA(
        assert(loadedWhileWalking, "the pack needed at once did not wait for the walk")
        assert(requestedAt < samples[#samples][2], "the load came while the walk was running")
        local last = 0
        for i, s in ipairs(samples) do
            assert(s[1] >= last, "currDownloadSize never goes back, sample " .. i)
            eq(s[2], )LUA" + std::to_string(total) +
                  R"LUA(, "downloadTotalSize")
            last = s[1]
        end
        eq(last, )LUA" + std::to_string(total) +
                  R"LUA(, "every byte counted at the end")
        eq(events[1], "GAME_LaterUpdate_Complete", "completion")
    )LUA"),
              "");
    for (const char* pack : {"one.qpak", "two.qpak", "three.qpak"}) {
        SCOPED_TRACE(pack);
        EXPECT_EQ(ReadFile(update + pack), content[pack]);
        EXPECT_TRUE(Versions::IsDownloadedAndHash(pack, hashes[pack]));
        EXPECT_NE(ReadFile(update + "downloaded").find(std::string(pack) + "," + hashes[pack] + "\n"), std::string::npos);
        // The third pack was wanted by both the walk and the script's load, yet it must be
        // requested once, so whichever comes second has to use the result of the first.
        EXPECT_EQ(server.RequestsTo(std::string("/") + pack).size(), 1u);
        // A download in progress is kept under the pack's name followed directly by its hash, and
        // that name must be gone when the pack is complete.
        EXPECT_FALSE(fs::exists(update + pack + hashes[pack])) << "no temporary file left";
    }
}

}  // namespace
}  // namespace kelvo::test
