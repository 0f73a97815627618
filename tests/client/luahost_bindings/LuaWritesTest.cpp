// What a script writes into the framework's objects, lists and statics: every wrong value is a Lua
// error that names the member and what is wrong, and the object keeps what it had.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/assets/Assets.h"
#include "client/audio/AudioManager.h"
#include "client/pools/SplitFrameMgr.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/SceneObject.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

// The scripts write to statics that belong to the process, so the fixture copies the null strings,
// dependencies and resource types on entry and puts the copies back on exit. Without that, a value
// set here would still be there for the next test in the same process.
class LuaWritesTest : public BindingsTest {
protected:
    // The in-class initialisers of the members below run before this body, so savedResTypes
    // already holds a copy of the table when the last line here clears it.
    LuaWritesTest() {
        engine::AudioSystem::Configure(engine::AudioSystem::Output::Silent, 22050);
        engine::Application::SetPersistentDataPath(dir.str());
        engine::PlayerSettings::Reload();
        engine::SceneObject::Create("AudioManager")->AddComponent<AudioManager>();
        // Starting from an empty table is what gives the closing check of the test its meaning: an
        // entry found there was put in during the test.
        Assets::restTypeDataDic.clear();
    }
    // env belongs to the base class, whose destructor runs after this body and after the members
    // declared here are gone. Resetting it by hand lets go of the Lua environment first, while the
    // temporary directory, the audio system and the statics are still in place.
    ~LuaWritesTest() override {
        env.reset();
        Assets::nullArrStr = savedNullArr;
        Assets::_bundleToDependencies = savedDependencies;
        Assets::restTypeDataDic = savedResTypes;
        SplitFrameMgr::Inst().Init(0, std::unordered_map<int, float>{}, 1.0f);
        engine::AudioSystem::Shutdown();
    }

    TempDir dir;
    std::vector<std::string> savedNullArr = Assets::nullArrStr;
    std::unordered_map<std::string, std::vector<std::string>> savedDependencies = Assets::_bundleToDependencies;
    std::map<int, ResTypeData> savedResTypes = Assets::restTypeDataDic;
};

TEST_F(LuaWritesTest, WrongValuesAreLuaErrorsAndLeaveTheTargetAsItWas) {
    // These names are globals because each Run is a chunk of its own, and locals would be gone
    // before the rows and the state check use them. A failure stops the test, since the rows
    // cannot work without these objects.
    ASSERT_EQ(Run(R"LUA(
        mgr = SceneObject.Find("AudioManager"):GetComponent("AudioManager")
        a, b = mgr:CreateMusic(), mgr:CreateMusic()
        so = SceneObject.Create("target")
        Assets.nullArrStr = { "kept" }
        Assets._bundleToDependencies = { ["a.qpak"] = { "b.qpak" } }
        SplitFrameMgr.Inst:Init(2, { [0] = 0, [1] = 0.5 }, 1)
        job = SplitFrameMgr.Inst:AddLua(0, function() end)
        config = EnvConfig()
        config.version = "1.0"
    )LUA"),
              "");
    // For a table, the message goes down to the bad entry, counted from 1 as in Lua. With { a,
    // nil, b } that is [2], reported as a hole; with { a, 'x' } it is [2] again, this time for
    // being a string. A nested list gives both steps, first ["a.qpak"] and then [2].
    const struct {
        const char* code;
        // A fragment of the message is enough: some rows leave out the member name or stop before
        // the closing bracket.
        const char* error;
    } cases[] = {
        // Audio: the lists the manager walks on every volume write.
        {"mgr.bgmList = { a, nil, b }", "'AudioManager.bgmList' (table expected, got table: [2] is nil, an array has no holes)"},
        {"local t = { a } t[3] = b mgr.bgmList = t", "[2] is nil, an array has no holes"},
        {"mgr.sfxList = { a, 'x' }", "'AudioManager.sfxList' (table expected, got table: [2] is string, AudioAsset expected)"},
        {"mgr.pool = { nil, a }", "'AudioManager.pool' (table expected, got table: [1] is nil"},
        {"mgr.bgmList = a", "'AudioManager.bgmList' (table expected, got AudioAsset)"},
        {"mgr.isMusicOn = 1", "'AudioManager.isMusicOn' (boolean expected, got number)"},
        {"mgr.MusicVolume = 'loud'", "'AudioManager.MusicVolume' (number expected, got string)"},
        {"a.audioSource = 5", "'AudioAsset.audioSource' (AudioSource expected, got number)"},
        {"a.request = {}", "'AudioAsset.request' (AssetRequest expected, got table)"},
        {"a.Volume = {}", "'AudioAsset.Volume' (number expected, got table)"},
        // Assets: process-wide state.
        {"Assets.nullArrStr = { 'a', nil, 'b' }", "'Assets.nullArrStr' (table expected, got table: [2] is nil"},
        {"Assets._bundleToDependencies = { ['a.qpak'] = { 'b.qpak', nil, 'c.qpak' } }",
         "'Assets._bundleToDependencies' (table expected, got table: [\"a.qpak\"] is table, table expected ([2] is nil"},
        {"Assets._bundleToDependencies = { ['a.qpak'] = 'b.qpak' }", "[\"a.qpak\"] is string, table expected"},
        {"Assets.loadDelegate = 5", "'Assets.loadDelegate' (function expected, got number)"},
        {"Assets.minFps = 'fast'", "'Assets.minFps' (number expected, got string)"},
        {"Assets.InitResTypeData({ [1] = { root = 'Assets/UI/' }, [2] = 5 })", "Assets.InitResTypeData: [2] is neither a ResTypeData nor a table"},
        {"Assets.InitResTypeData({ [1] = { root = {} } })", "Assets.InitResTypeData: [1].root is not a string"},
        {"Assets.InitResTypeData({ [1] = { type = 'Sprite' } })", "Assets.InitResTypeData: [1].type is not an AssetType number"},
        {"Assets.InitResTypeData({ ui = { root = 'Assets/UI/' } })", "Assets.InitResTypeData: a key is not a resource type number"},
        // Boot record.
        {"config.package = 'eight'", "'EnvConfig.package' (integer expected, got string)"},
        {"config.isDebug = 'yes'", "'EnvConfig.isDebug' (boolean expected, got string)"},
        // Pools and the frame splitter.
        {"SplitFrameMgr.Inst:Init(3, { [0] = 0, [1] = 'x' }, 1)", "the budget of queue 1 is not a number"},
        {"job.goParam1 = 5", "'SplitFrame.goParam1' (SceneObject expected, got number)"},
        {"job.intParam1 = 1.5", "'SplitFrame.intParam1' (integer expected, got number)"},
        {"ObjectPool.Push(nil)", "not a shared object of a class registered for pooling"},
        // Localisation.
        {"LanguageMgr.Instance:AnyLogic({ so, nil, so })", "'LanguageMgr.AnyLogic' (table expected, got table: [2] is nil"},
        {"Localization.langKeyDic = { key = {} }", "'Localization.langKeyDic' (table expected, got table: [\"key\"] is table, string expected)"},
        // Engine objects.
        {"so.parent = 5", "'SceneObject.parent' (SceneObject expected, got number)"},
        {"so.localPosition = 5", "'SceneObject.localPosition' (Vector3 expected, got number)"},
        {"Time.timeScale = 'x'", "'Time.timeScale' (number expected, got string)"},
        // Lua host and platform.
        {"XLuaManager.luaEnv = {}", "'XLuaManager.luaEnv' (LuaEnv expected, got table)"},
        {"BuglyManager.Instance:SetUserId(nil)", "'BuglyManager.SetUserId' (string expected, got nil)"},
    };
    // What every row must leave as it was; the volume write is the one that crashed on a list with
    // a nil hole.
    const char* unchanged = R"LUA(
        eq(#mgr.bgmList, 2, "music channels")
        assert(rawequal(mgr.bgmList[1], a) and rawequal(mgr.bgmList[2], b), "the same channels")
        eq(#mgr.sfxList, 0, "sound channels") eq(#mgr.pool, 0, "free channels")
        mgr.MusicVolume = 0.5
        eq(a.Volume, 0.5, "the volume reaches the channels")
        eq(mgr.isMusicOn, true)
        eq(a.audioSource ~= nil, true, "the channel keeps its source")
        eq(#Assets.nullArrStr, 1) eq(Assets.nullArrStr[1], "kept")
        eq(#Assets._bundleToDependencies["a.qpak"], 1)
        eq(SplitFrameMgr.Inst.queueCount, 2, "a refused Init keeps the queues")
        eq(config.version, "1.0")
        eq(so.parent, nil)
    )LUA";
    for (const auto& c : cases) {
        // The message goes into a Lua long string of level two, which ends only at ]==], so its
        // quotes and square brackets need no escapes. The code sits in a function, so the local t
        // of the second row ends with that row.
        EXPECT_EQ(Run(std::string("fails([==[") + c.error + "]==], function() " + c.code + " end)"), "") << c.code;
        // Running this after every row, and not once at the end, pins any damage to the write that
        // did it. The script sets MusicVolume to 0.5 itself, so the manager walks its lists right
        // after the refused write.
        EXPECT_EQ(Run(unchanged), "") << "after " << c.code;
    }
    // One refused table has a valid entry 1 beside the bad entry 2. Finding entry 1 here would
    // mean that entries were applied one by one before the whole table had been checked.
    EXPECT_TRUE(Assets::restTypeDataDic.empty()) << "a refused resource-type table applies no entry";
}

}  // namespace
}  // namespace kelvo::test
