// The deferred downloader as the Lua game sees it: pause and resume the walk, space its attempts,
// poll its sizes and speed. The manager is process-wide, so Lua borrows it for the life of the
// process; nothing here can end it.
#include "client/assets/LaterUpdateManager.h"
#include "client/luahost/bindings/BindingSupport.h"

namespace kelvo::bindings {

void RegisterLaterUpdate(engine::LuaEnv& env) {
    using M = LaterUpdateManager;
    env.Class<M>("LaterUpdateManager")
        .StaticReadOnly("Instance", [] { return &M::Instance(); })
        .Property("StopLoad", [](const M& m) { return m.StopLoad(); }, [](M& m, bool v) { m.StopLoad(v); })
        .Property("IntervalTime", [](const M& m) { return m.IntervalTime(); }, [](M& m, float v) { m.IntervalTime(v); })
        .ReadOnly("downloadTotalSize", [](const M& m) { return m.downloadTotalSize(); })
        .ReadOnly("currDownloadSize", [](const M& m) { return m.currDownloadSize(); })
        .ReadOnly("downSpeed", [](const M& m) { return m.downSpeed(); })
        .Property("isFinish", &M::isFinish)
        .Property("calcDownIntervalTime", &M::calcDownIntervalTime)
        .Method("SwitchDownSpeed", [](M& m, bool isOpen) { m.SwitchDownSpeed(isOpen); });
}

}  // namespace kelvo::bindings
