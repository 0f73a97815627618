/*
 * Drives the asset loader through its Lua binding, against a real pack written to a temporary
 * directory. The fixture writes the pack, hands the loader a manifest that names it and starts the
 * loader before a test body runs. The tests then alternate Lua chunks, which make requests and
 * attach listeners, with player frames, which let asynchronous loads finish. The loader's state is
 * static, so the fixture resets it before and after a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/assets/Assets.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/packs/PackWriter.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

namespace kelvo::test {
namespace {

// One pack "data.qpak" holding the text asset "Assets/Data/hello.txt", known to the manifest.
class AssetsBindingsTest : public BindingsTest {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    // The base fixture is complete by now, so player can be stepped below. The checks are EXPECT_
    // because gtest's ASSERT_ macros cannot be used in a constructor; a failed write is reported
    // and the set-up carries on.
    AssetsBindingsTest() {
        Assets::ResetForTests();
        EnvConfig::SetInstance(nullptr);
        // Set after the reset, so that nothing the reset does can undo it. The pack's file name is
        // appended to dir.str() with no separator, so the string has to end in one.
        Assets::basePath = dir.str();
        engine::PackWriter writer;
        EXPECT_TRUE(writer.Add("hello.txt", engine::AssetType::TextAsset, "hello from the pack"));
        EXPECT_TRUE(writer.WriteFile(dir.str() + "data.qpak"));
        Manifest manifest;
        // The path is stored in two pieces, the directory here and the bare file name in the
        // AssetRef below; the tests ask for the two joined by a slash.
        manifest.dirs->push_back(std::string("Assets/Data"));
        BundleRef pack;
        pack.name = std::string("data.qpak");
        manifest.bundles->push_back(pack);
        AssetRef asset;
        asset.name = std::string("hello.txt");
        manifest.assets->push_back(asset);
        Assets::OnLoadManifest(manifest);
        Assets::Instance();
        player.Frame();
    }
    // Lua goes first: its objects may still hold requests, and requests hold Lua functions. env is
    // a base class member and would otherwise outlive the loader reset on the next line. dir is
    // destroyed after this body, so the pack's directory is still there meanwhile.
    ~AssetsBindingsTest() override {
        env.reset();
        Assets::ResetForTests();
    }

    TempDir dir;
};

TEST_F(AssetsBindingsTest, LuaListenersRunWhenTheRequestCompletes) {
    log.Expect("AsyncCallback error");
    ASSERT_EQ(Run(R"LUA(
        calls = {}
        req = Assets.LoadAsset("Assets/Data/hello.txt", AssetType.TextAsset, true)
        eq(req.isDone, false, "an asynchronous load is not done at once")
        req:AddListener(function(r)
            assert(rawequal(r, req), "the listener gets the request itself")
            calls[#calls + 1] = "first:" .. r.asset.text
        end)
        req:AddListener(function() error("listener fails") end)
        local removed = function() calls[#calls + 1] = "removed" end
        req:AddListener(removed)
        req:AddListener(function(r) calls[#calls + 1] = "last:" .. r.loadState end)
        req:RemoveListener(removed)
        eq(#calls, 0, "nothing is called before completion")
    )LUA"),
              "");
    // Stops as soon as the load is done and gives up after 30 frames; a missing value counts as
    // not done. The extra frame below leaves room for listeners that run after isDone turns true.
    // calls and req are Lua globals, so the next chunk still sees them.
    for (int i = 0; i < 30 && !env->Get<bool>("req.isDone").value_or(false); ++i) player.Frame();
    player.Frame();
    EXPECT_EQ(Run(R"LUA(
        eq(#calls, 2, "the failing listener does not stop the next one")
        eq(calls[1], "first:hello from the pack")
        eq(calls[2], "last:" .. LoadState.Loaded)
        eq(req.error, "")
        eq(req.guid, "assets/data/hello.txt")
    )LUA"),
              "");
    // The log names the request by its guid, the lower-case form of the path the script passed.
    EXPECT_EQ(log.Count("AsyncCallback error , Asset assets/data/hello.txt"), 1) << log.Dump();
    EXPECT_EQ(log.Count("listener fails"), 1) << log.Dump();
    EXPECT_EQ(log.Count("stack traceback:"), 1) << "the Lua traceback reaches the log";
}

TEST_F(AssetsBindingsTest, RequestMembersHonourTheirAccess) {
    // The fragments tell two refusals apart: "read-only" for a member that exists but cannot be
    // set, "no writable member" for a name such as refCount. In the delegate part, the mixed-case
    // path arrives at the Lua function already in lower case.
    EXPECT_EQ(Run(R"LUA(
        local req = Assets.LoadAsset("Assets/Data/hello.txt", AssetType.TextAsset, false, Assets.LOADPRIORITY_HEIGHT)
        eq(req.isDone, true)
        eq(req.asset.text, "hello from the pack")
        req.name = "renamed"
        eq(req.name, "renamed", "name is writable")
        for _, member in ipairs({"guid", "loadState", "isDone", "progress", "error", "text", "bytes", "asset"}) do
            fails("read-only", function() req[member] = 1 end)
        end
        fails("no writable member", function() req.refCount = 3 end)
        local pack = Assets.LoadBundle("data.qpak", false)
        local called = false
        pack:AddListener(function(r) called = r.assetBundleName end)
        eq(called, "data.qpak", "a finished synchronous request calls at once")
        assert(pack.assetBundle ~= nil, "the open pack is readable")
        pack.assetBundleName = "other.qpak"
        eq(pack.assetBundleName, "other.qpak", "assetBundleName is writable")
        fails("read-only", function() pack.assetBundle = nil end)
        eq(Assets.QUEUE_ASSET, 2) eq(Assets.LOADPRIORITY_NORMAL, 1) eq(LoadState.Unload, 5)
        fails("read-only", function() Assets.QUEUE_ASSET = 9 end)
        eq(Assets.CheckExistPath("ASSETS/DATA/HELLO.TXT"), true)
        -- Outside runtime mode plain requests take their asset from the Lua delegate.
        Assets.runtimeMode = false
        Assets.loadDelegate = function(path, type)
            asked = path .. ":" .. type
            return req.asset
        end
        local plain = Assets.LoadAsset("Assets/Elsewhere/x.txt", AssetType.TextAsset, false)
        eq(asked, "assets/elsewhere/x.txt:" .. AssetType.TextAsset)
        assert(rawequal(plain.asset, req.asset), "the delegate's asset")
        Assets.basePath = "/elsewhere/"
        eq(Assets.basePath, "/elsewhere/")
    )LUA"),
              "");
    // The write made in Lua has to land in the C++ static, not in a copy kept on the Lua side.
    EXPECT_EQ(Assets::basePath, "/elsewhere/");
}

TEST_F(AssetsBindingsTest, ListenersReleaseTheirLuaFunctions) {
    // Collects the garbage of the set-up first. Otherwise it would be counted in the baseline and
    // vanish later, which could hide a leaked reference in the comparisons below.
    env->FullGc();
    const int baseline = RegistryEntries();
    // Released before completion: the request drops its listeners, and with them the functions.
    ASSERT_EQ(Run(R"LUA(
        local req = Assets.LoadAsset("Assets/Data/hello.txt", AssetType.TextAsset, true)
        local f = function() end
        req:AddListener(f)
        req:AddListener(function() error("never called") end)
        req:RemoveListener(f)
        req:Release()
    )LUA"),
              "");
    // The request and f were locals of the finished chunk, so a collection can take them. A
    // listener still held by C++ would keep its registry entry and push the count above the
    // baseline.
    env->FullGc();
    EXPECT_EQ(RegistryEntries(), baseline);
    // Completed: the listeners are called once and let go.
    ASSERT_EQ(Run(R"LUA(
        pending = Assets.LoadAsset("Assets/Data/hello.txt", AssetType.TextAsset, true)
        pending:AddListener(function() called = (called or 0) + 1 end)
    )LUA"),
              "");
    EXPECT_GT(RegistryEntries(), baseline) << "a stored listener holds its function";
    // Runs all 30 frames instead of stopping at completion, so a listener called twice would show
    // as called == 2. pending is a global, which keeps the request reachable until the next chunk
    // clears it.
    for (int i = 0; i < 30; ++i) player.Frame();
    ASSERT_EQ(Run("eq(called, 1) pending = nil"), "");
    env->FullGc();
    EXPECT_EQ(RegistryEntries(), baseline);
}

}  // namespace
}  // namespace kelvo::test
