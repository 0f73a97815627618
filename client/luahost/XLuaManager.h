#pragma once
// The Lua host: the one Lua environment of the process, the script loader that finds modules
// inside the script packs ("Lua/<Folder>.qpak", lower-cased; module "Folder.Rest" is the text
// asset "Rest" of that pack), the native modules, and the ways native code calls into the Lua game
// (by dotted name, by notification, by table and field look-up).
//
// Static, main thread only: the environment is not thread-safe and is touched only from engine
// callbacks and routines. `luaEnv` is created by the first step of Start and never replaced or
// closed here (ResetForTests aside).
//
// Failures: a Lua error inside a function called through CallFunction, CallLuaFunc, DispatchNotify
// or DoString reaches the caller as engine::LuaException (message and Lua traceback); callers
// decide whether to catch it. The loader never throws: it logs and returns nothing.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/lua/LuaEnv.h"

namespace engine {
class SceneObject;
}
namespace kelvo {

class BundleRequest;

class XLuaManager {
public:
    static inline const std::string luaDir = "Lua/";

    static inline std::shared_ptr<engine::LuaEnv> luaEnv;
    // Top-level module folder as written ("Game") -> the request of its script pack. A folder whose
    // pack failed to open stays mapped to the failed request (or to null when no request was made)
    // until Clear.
    static inline std::map<std::string, std::shared_ptr<kelvo::BundleRequest>> luaBundle;
    // True once the environment is ready and the frame-callback forwarder is attached.
    static inline bool isLoad = false;

    // The application's manager object, installed by the application facade. While it is not
    // installed, the object named "GameManager" is found, or created and kept across scene changes.
    static inline std::function<engine::SceneObject*()> managerObject;

    // Creates the environment and opens the "Game", "Core" and "Config" script packs (when scripts
    // come from packs), waits one frame, then attaches LuaUpdater to the manager object and sets
    // isLoad. Run it on a host component, or co_await it from another routine.
    static engine::Routine Start();

    // Installs the host into the services below it that call back into Lua: the language
    // manager's script host, the SDK bridge's message handler ("SDKInterface.OnMessage"), the
    // network manager's dispatch hook (its "Network.*" handlers),
    // Utility's full collection, and the asset manager's Lua stack trace, Lua function look-up and
    // pre-reload step (Clear). Start does it too; the boot sequence calls it before the language
    // manager first loads its configuration module, which may happen before Start.
    static void InstallHooks();

    // The custom loader: the script bytes of a module ("Game.Game"), nothing when it has none.
    static std::optional<std::string> LoadFile(const std::string& module);
    // Registers the native modules "rapidjson", "lpeg" and "pb" (and LPeg's "re").
    static void OpenLibs();
    // Forgets every script pack; the asset manager unloads the packs themselves.
    static void Clear();

    // The global table `tabName`; empty without an environment or such a table.
    static engine::LuaTable GetTable(const std::string& tabName);
    // Global function `funcName`, or field `funcName` of global table `tabName`; empty when absent.
    static engine::LuaFunction GetLuaFunc(const std::optional<std::string>& tabName, const std::string& funcName);
    // Calls the function GetLuaFunc finds; nothing when it finds none.
    static std::optional<std::vector<engine::LuaValue>> CallLuaFunc(const std::optional<std::string>& tabName,
                                                                   const std::string& funcName,
                                                                   const std::vector<engine::LuaValue>& args);
    // tabName[fieldName]; nil when tabName is none, there is no environment, table or key.
    static engine::LuaValue CallLuaField(const std::optional<std::string>& tabName, const std::string& fieldName);

    // Calls a Lua function by name: "F" is a global function, "T.k" is key "k" of global table T
    // ("T.a.b" is key "a.b" of T). When table T does not exist, the module T is required, the
    // failure is logged and the call is dropped. A missing function throws engine::LuaException.
    static void CallFunction(std::string_view name, const std::vector<engine::LuaValue>& args = {});
    template <class... A>
        requires(sizeof...(A) > 0 && !(sizeof...(A) == 1 && (std::is_same_v<std::decay_t<A>, std::vector<engine::LuaValue>> && ...)))
    static void CallFunction(std::string_view name, const A&... args) {
        NamedCall call;
        if (!BeginCall(name, call, static_cast<int>(sizeof...(A)))) return;
        (engine::LuaStack<ArgType<A>>::Push(call.L, args), ...);
        EndCall(call, static_cast<int>(sizeof...(A)));
    }

    // Calls the global "GDispatchNotify" with the values (event name first) when both the
    // environment and the function exist; otherwise does nothing.
    static void DispatchNotify(const std::vector<engine::LuaValue>& args);
    template <class... A>
        requires(sizeof...(A) > 0 && !(sizeof...(A) == 1 && (std::is_same_v<std::decay_t<A>, std::vector<engine::LuaValue>> && ...)))
    static void DispatchNotify(const A&... args) {
        NamedCall call;
        if (!BeginNotify(call, static_cast<int>(sizeof...(A)))) return;
        (engine::LuaStack<ArgType<A>>::Push(call.L, args), ...);
        EndCall(call, static_cast<int>(sizeof...(A)));
    }

    // CallFunction("Network.SendMsg", {msgID, msgData}).
    static void SendMsg(int msgID, const engine::LuaTable& msgData);

    // Runs a chunk in the environment; throws engine::LuaException when it fails, and does nothing
    // without an environment.
    static std::vector<engine::LuaValue> DoString(std::string_view code, const std::string& chunkName = "chunk");

    // The current Lua stack trace (debug.traceback()); " lua Traceback error \n" + the reason when
    // it cannot be had.
    static std::string getTraceback();
    // The collector's pause and step multiplier, in Lua's percent units.
    static void SetGc(int gcPause, int gcStepmul);
    // The environment's periodic collector step; the game manager calls it every physics step.
    static void Tick();

    // Back to the state before Start: no environment, no packs, isLoad false, no manager object
    // hook; the language manager's script host is removed when it is this host (tests).
    static void ResetForTests();

private:
    template <class A>
    using ArgType = std::conditional_t<std::is_array_v<std::remove_cvref_t<A>>, const char*, std::decay_t<A>>;

    // A call in progress on the environment's stack: the message handler, then either the function
    // (after the tables it was read from) or the trampoline with its names; the arguments follow.
    // Positions are taken relative to the top, so no call needs the stack's height.
    struct NamedCall {
        lua_State* L = nullptr;
        std::string_view name;  // the caller's argument, alive until EndCall; empty: a notification
        int pushed = 0;                     // values above the handler, before the arguments
    };
    static constexpr int kTrampoline = -1;  // NamedCall::pushed of a call through the trampoline
    // False (nothing pushed) without an environment.
    static bool BeginCall(std::string_view name, NamedCall& call, int argumentCount);
    static bool BeginNotify(NamedCall& call, int argumentCount);
    static void EndCall(NamedCall& call, int argumentCount);
    // The same, inlined into the calls with an argument array (defined and used in the .cpp only),
    // so that such a call costs what a call with the values themselves costs.
    static bool BeginCallInline(std::string_view name, NamedCall& call, int argumentCount);
    static void EndCallInline(NamedCall& call, int argumentCount);
    // The call through the trampoline: what a missing table or function takes.
    static void EndTrampolineCall(NamedCall& call, int argumentCount);
    static std::optional<std::string> LoadFromPack(const std::string& module);
};

}  // namespace kelvo
