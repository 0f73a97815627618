/*
 * Wraps Lua tables as updater and network listener objects, and names the callback shapes. The
 * Make functions turn an empty table handle into a null pointer and otherwise move the handle into
 * an adapter. The adapter's methods all forward through CallMember, which finds the Lua function
 * by name.
 */
#include "client/luahost/IFixCustomBridge.h"

#include "engine/core/Log.h"
#include "engine/lua/LuaFunction.h"

namespace kelvo {

namespace {

// Calls table:name(args...) when the table has that function; a Lua error is logged, never thrown
// into the framework code that called the interface.
template <class... A>
void CallMember(const engine::LuaTable& table, const char* name, const A&... args) {
    // The function is looked up on each call, so one added to or replaced in the table later takes
    // effect at the next call.
    std::optional<engine::LuaFunction> function = table.Get<engine::LuaFunction>(std::string(name));
    if (!function || !*function) return;
    // The table goes first as self: OnProgress(0.5f) reaches `function t:OnProgress(p)` with p =
    // 0.5. Values the function returns are dropped.
    engine::LuaResult result = function->Call(table, args...);
    if (!result.ok) engine::Log::Error(std::string("IFixCustomBridge ") + name + " error : " + result.ErrorText());
}

class LuaTableUpdater final : public IUpdater {
public:
    explicit LuaTableUpdater(engine::LuaTable table) : m_table(std::move(table)) {}
    void OnStart() override { CallMember(m_table, "OnStart"); }
    void OnMessage(const std::string& msg) override { CallMember(m_table, "OnMessage", msg); }
    void OnProgress(float progress) override { CallMember(m_table, "OnProgress", progress); }
    void OnVersion(const std::string& ver) override { CallMember(m_table, "OnVersion", ver); }
    void OnClear() override { CallMember(m_table, "OnClear"); }

private:
    engine::LuaTable m_table;
};

class LuaTableMonitorListener final : public INetworkMonitorListener {
public:
    explicit LuaTableMonitorListener(engine::LuaTable table) : m_table(std::move(table)) {}
    void OnReachablityChanged(engine::NetworkReachability reachability) override {
        // Lua receives the enumerator's integer value, so renumbering the enum changes what
        // scripts see.
        CallMember(m_table, "OnReachablityChanged", static_cast<int>(reachability));
    }

private:
    engine::LuaTable m_table;
};

}  // namespace

const std::vector<std::string>& IFixCustomBridge::BridgeNames() {
    // The order follows the Bridge tuple, so a name and its type share an index.
    static const std::vector<std::string> names = {"Localization.LoadFunction", "LocalizationManager.GameVoidDelegate",
                                                   "DownloadHandlerStream.ReceiveCall"};
    return names;
}

const std::vector<std::string>& IFixCustomBridge::Bridge2Names() {
    // Keep this in step with the Bridge2 tuple, as nothing here checks the match: index 14,
    // counted from 0, is "(int, int, int[])" here and the shape taking std::vector<int> there.
    static const std::vector<std::string> names = {
        "(int)", "(int, int)", "(float, float)", "(int, string, bool)", "(bool, int, string)", "(float)",
        "(SceneObject)", "(SceneObject, int, int)", "(SceneObject, int, int, int, float, float)",
        "(int, bool, SceneObject)", "(Vector3)", "(Vector3, bool)", "(bool, Vector3, Vector3, bool, Vector3, bool)",
        "(Vector3, Vector3, bool, bool)", "(int, int, int[])", "(Object, int)", "(int, int, int[][])", "(bool)",
        "(Vector2)"};
    return names;
}

std::shared_ptr<IUpdater> IFixCustomBridge::MakeUpdater(engine::LuaTable table) {
    if (!table) return nullptr;
    return std::make_shared<LuaTableUpdater>(std::move(table));
}

std::shared_ptr<INetworkMonitorListener> IFixCustomBridge::MakeNetworkMonitorListener(engine::LuaTable table) {
    if (!table) return nullptr;
    return std::make_shared<LuaTableMonitorListener>(std::move(table));
}

}  // namespace kelvo
