#pragma once
// The callback and interface shapes script-patch code can make from Lua values: every shape listed
// here converts from a Lua function (callbacks) or a Lua table of functions (interfaces) through the
// binding's conversions, so a replacement can hand one to framework code that expects it. Nothing
// else in the framework reads these lists; the tests convert a Lua function to each shape and call
// it. Main thread only, like every Lua call.
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/i18n/Localization.h"
#include "client/i18n/LocalizationManager.h"
#include "client/download/DownloadHandlerStream.h"
#include "client/update/IUpdater.h"
#include "client/update/NetworkMonitor.h"
#include "engine/core/Math.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaTable.h"

namespace kelvo {

class IFixCustomBridge {
public:
    // The program's own callback types.
    using Bridge = std::tuple<Localization::LoadFunction, LocalizationManager::GameVoidDelegate,
                              kelvo::DownloadHandlerStream::ReceiveCall>;
    static const std::vector<std::string>& BridgeNames();

    // Generic callback shapes, in their listed order.
    using Bridge2 = std::tuple<
        std::function<void(int)>, std::function<void(int, int)>, std::function<void(float, float)>,
        std::function<void(int, std::string, bool)>, std::function<void(bool, int, std::string)>,
        std::function<void(float)>, std::function<void(engine::SceneObject*)>,
        std::function<void(engine::SceneObject*, int, int)>,
        std::function<void(engine::SceneObject*, int, int, int, float, float)>,
        std::function<void(int, bool, engine::SceneObject*)>, std::function<void(engine::Vector3)>,
        std::function<void(engine::Vector3, bool)>,
        std::function<void(bool, engine::Vector3, engine::Vector3, bool, engine::Vector3, bool)>,
        std::function<void(engine::Vector3, engine::Vector3, bool, bool)>,
        std::function<void(int, int, std::vector<int>)>, std::function<void(engine::Object*, int)>,
        std::function<void(int, int, std::vector<std::vector<int>>)>, std::function<void(bool)>,
        std::function<void(engine::Vector2)>>;
    static const std::vector<std::string>& Bridge2Names();

    // The interfaces, implemented by a Lua table whose functions take the table first
    // (`function t:OnMessage(msg)`); a missing function is skipped. The table is held until the
    // returned object goes.
    static std::shared_ptr<IUpdater> MakeUpdater(engine::LuaTable table);
    static std::shared_ptr<INetworkMonitorListener> MakeNetworkMonitorListener(engine::LuaTable table);
};

}  // namespace kelvo
