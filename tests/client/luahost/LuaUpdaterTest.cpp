// The frame-callback forwarder as the host attaches it, driven by frames on the manual clock.
#include "tests/client/luahost/LuaHostFixture.h"

#include "client/luahost/LuaUpdater.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace kelvo::test {
namespace {

// Starts the host but runs no further frame, so the forwarder is attached and has not yet looked
// up its Lua functions. Each test uses that gap to define its globals.
class Forwarder : public LuaHostTest {
protected:
    Forwarder() {
        EXPECT_TRUE(StartHost());
        manager = engine::SceneObject::Find("GameManager");
        EXPECT_NE(manager, nullptr);
        updater = manager ? manager->GetComponent<LuaUpdater>() : nullptr;
        EXPECT_NE(updater, nullptr);
        EXPECT_FALSE(updater && updater->started()) << "globals defined now are still picked up";
    }
    // Gives -1 for a global that is absent or not a number, which keeps "never defined" apart from
    // a count of 0.
    int Counter(const char* name) { return XLuaManager::luaEnv->Get<int>(name).value_or(-1); }

    engine::SceneObject* manager = nullptr;
    LuaUpdater* updater = nullptr;
};

TEST_F(Forwarder, OnlyUpdateDefinedGetsPerFrameCallsWithScaledThenUnscaledStep) {
    Run("updates = 0 function Update(dt, unscaled) updates = updates + 1 lastDt, lastUnscaled = dt, unscaled end");
    engine::Time::SetTimeScale(0.5f);
    player.Frames(5);
    EXPECT_EQ(Counter("updates"), 5);
    // With a time scale of 0.5 the first argument is half the frame length, while the second stays
    // the full length.
    EXPECT_NEAR(*XLuaManager::luaEnv->Get<double>("lastDt"), player.frameSeconds() * 0.5, 1e-6);
    EXPECT_NEAR(*XLuaManager::luaEnv->Get<double>("lastUnscaled"), player.frameSeconds(), 1e-6);
    EXPECT_FALSE(updater->luaLateUpdate);
    EXPECT_FALSE(updater->luaFixedUpdate);

    // Looked up once: later definitions and replacements are not seen.
    Run("lateUpdates = 0 function LateUpdate() lateUpdates = lateUpdates + 1 end "
        "function Update() updates = 1000 end");
    player.Frames(2);
    // Five calls from the first batch and two from this one make 7. Had the replacement been
    // picked up, the counter would read 1000.
    EXPECT_EQ(Counter("updates"), 7) << "the old Update keeps being called";
    EXPECT_EQ(Counter("lateUpdates"), 0);
    EXPECT_EQ(log.Count("err : "), 0) << log.Dump();
}

TEST_F(Forwarder, AllThreePhasesAreForwardedWithTheFixedStep) {
    Run(R"(order = {}
           function FixedUpdate(step) fixedStep = step order[#order + 1] = 'F' end
           function Update() order[#order + 1] = 'U' end
           function LateUpdate() order[#order + 1] = 'L' end)");
    engine::Time::SetFixedDeltaTime(1.0f / 60.0f);
    player.Frames(3);
    // The expected text splits by frame into UL, FUL, FUL.
    EXPECT_NEAR(*XLuaManager::luaEnv->Get<double>("fixedStep"), 1.0 / 60.0, 1e-6);
    // The forwarder starts after the first frame's fixed steps, then every frame runs F, U, L.
    EXPECT_EQ(*Run("return table.concat(order)").AsString(), "ULFULFUL");
}

TEST_F(Forwarder, AnErroringUpdateLogsOncePerFrameAndTheGameGoesOn) {
    log.Expect("luaUpdate err : ");
    log.Expect("luaFixedUpdate err : ");
    Run(R"(lateUpdates = 0
           function Update() error('update broke') end
           function FixedUpdate() error('fixed broke') end
           function LateUpdate() lateUpdates = lateUpdates + 1 end)");
    player.Frames(4);
    EXPECT_EQ(log.Count("luaUpdate err : "), 4) << log.Dump();
    EXPECT_EQ(Counter("lateUpdates"), 4) << "the other phases keep running";
    for (const auto& line : log.Lines()) {
        if (!line.text.starts_with("luaUpdate err : ")) continue;
        EXPECT_NE(line.text.find("update broke\nstack traceback:"), std::string::npos) << line.text;
        EXPECT_EQ(line.type, engine::LogType::Error);
    }
    // Only a lower bound, because the number of fixed steps depends on how the fixed step length
    // compares with the frame length, and the first frame's steps come before the forwarder
    // starts.
    EXPECT_GE(log.Count("luaFixedUpdate err : "), 1);
    EXPECT_NE(log.Count("fixed broke"), 0);
}

TEST_F(Forwarder, NothingIsCalledOnceDisposedOrDestroyed) {
    Run("calls = 0 function Update() calls = calls + 1 end function LateUpdate() calls = calls + 1 end "
        "function FixedUpdate() calls = calls + 1 end");
    player.Frame();
    int afterOne = Counter("calls");
    // Update and LateUpdate add one each in the first frame, so 2 is the least possible.
    EXPECT_GE(afterOne, 2);

    // Disposing stops the calls but leaves the component on its object, which the last check of
    // this test relies on.
    updater->OnDispose();
    player.Frames(2);
    EXPECT_EQ(Counter("calls"), afterOne);

    // A fresh forwarder picks the globals up, and its destruction stops it for good.
    auto* second = manager->AddComponent<LuaUpdater>();
    player.Frame();
    int afterSecond = Counter("calls");
    // The look-up belongs to each forwarder, so the new one calls the same globals although the
    // first has let go of them. Its count can only grow through the second component, which makes
    // the later standstill meaningful.
    EXPECT_GT(afterSecond, afterOne);
    engine::Object::DestroyImmediate(second);
    player.Frames(3);
    EXPECT_EQ(Counter("calls"), afterSecond);
    EXPECT_EQ(manager->GetComponent<LuaUpdater>(), updater) << "only the destroyed one is gone";
}

}  // namespace
}  // namespace kelvo::test
