// The diagnostics Lua reaches: the named stopwatches and the Lua message list of the log window.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "client/diagnostics/DebugUtil.h"
#include "client/diagnostics/LogManager.h"
#include "client/luahost/bindings/BindingSupport.h"

namespace kelvo::bindings {

namespace {

// The text of any Lua value, without calling its metamethods (a __tostring that fails or never
// returns must not take the message list with it): nil, booleans, numbers and strings as Lua
// writes them, anything else as its type and address.
void AppendText(lua_State* L, int index, std::string& out) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TNONE: out += "nil"; break;
        case LUA_TBOOLEAN: out += lua_toboolean(L, index) ? "true" : "false"; break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* s = lua_tolstring(L, index, &length);
            out.append(s, length);
            break;
        }
        case LUA_TNUMBER: {
            lua_pushvalue(L, index);  // converted in its own slot, not the caller's
            size_t length = 0;
            const char* s = lua_tolstring(L, -1, &length);
            out.append(s, length);
            lua_pop(L, 1);
            break;
        }
        default: {
            char address[48];
            std::snprintf(address, sizeof address, ": %p", lua_topointer(L, index));
            out += luaL_typename(L, index);
            out += address;
        }
    }
}

// showLog(...): the message is its arguments' texts joined with ", ".
void ShowLog(LogManager& manager, lua_State* L) {
    std::string message;
    const int top = lua_gettop(L);
    for (int i = 2; i <= top; ++i) {
        if (i > 2) message += ", ";
        AppendText(L, i, message);
    }
    manager.showLog(message);
}

}  // namespace

void RegisterDiagnostics(engine::LuaEnv& env) {
    env.Class<DebugUtil>("DebugUtil")
        .Static("Start", [](std::string_view key) { DebugUtil::Start(key); })
        .Static("Stop",
                [](std::string_view key, std::optional<int64_t> threshold, std::optional<std::string_view> info) {
                    return DebugUtil::Stop(key, threshold.value_or(0), info.value_or(std::string_view{}));
                })
        .Static("SetThreshold", [](int64_t value) { DebugUtil::SetThreshold(value); })
        .StaticReadOnly("defaultThreshold", [] { return DebugUtil::defaultThreshold; })
        .Static("Report", [] { return DebugUtil::Report(); });
    env.Class<LogManager>("LogManager")
        .Static("getInstance", [] { return &LogManager::getInstance(); })
        .Method("showLog", &ShowLog)
        .Method("clearLogCache", [](LogManager& m) { m.clearLogCache(); })
        .ReadOnly("cacheTime", [](const LogManager& m) { return m.cacheTime; });
}

}  // namespace kelvo::bindings
