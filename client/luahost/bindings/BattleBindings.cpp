// The battle helpers as Lua sees them: `FighterPause` (`Continue` a function or nil, `pauseTime`,
// `Pause(time)`, `Stop()`, `isPausing`) and `CallEnd` (`time`, `isHeji`, `playTime`). Bad input
// raises a Lua error and changes nothing: a pause length that is negative or not finite, a
// display time that is negative or not finite. An error inside `Continue` is logged, never raised
// into the frame that ends the pause.
#include <cmath>
#include <string>

#include "client/battle/BattleComponents.h"
#include "client/battle/CallEnd.h"
#include "client/battle/FighterPause.h"
#include "client/luahost/bindings/BindingSupport.h"

namespace kelvo::bindings {

namespace {

float Seconds(float v, const char* what) {
    if (!std::isfinite(v) || v < 0) throw std::invalid_argument(std::string(what) + " must be a finite number of seconds, 0 or more");
    return v;
}

}  // namespace

void RegisterBattle(engine::LuaEnv& env) {
    RegisterBattleComponents();
    env.Class<FighterPause, engine::Component>("FighterPause")
        .Property("Continue", [](const FighterPause& p) { return p.Continue; },
                  [](FighterPause& p, std::function<void()> f) { p.Continue = std::move(f); })
        .Property("pauseTime", [](const FighterPause& p) { return p.pauseTime; },
                  [](FighterPause& p, float v) { p.pauseTime = Seconds(v, "FighterPause.pauseTime"); })
        .Method("Pause", [](FighterPause& p, float time) { p.Pause(Seconds(time, "FighterPause:Pause: the time")); })
        .Method("Stop", &FighterPause::Stop)
        .ReadOnly("isPausing", &FighterPause::isPausing);

    env.Class<CallEnd, engine::Component>("CallEnd")
        .Property("time", [](const CallEnd& c) { return c.time; }, [](CallEnd& c, float v) { c.time = Seconds(v, "CallEnd.time"); })
        .Property("isHeji", [](const CallEnd& c) { return c.isHeji; }, [](CallEnd& c, bool v) { c.isHeji = v; })
        .Property("playTime", [](const CallEnd& c) { return c.playTime; },
                  [](CallEnd& c, float v) { c.playTime = Seconds(v, "CallEnd.playTime"); });
}

}  // namespace kelvo::bindings
