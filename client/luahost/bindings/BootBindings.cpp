// The configuration record and the platform names.
//
// Lua reads and writes the published record and every field but `initGameRes` and `enableHDR`,
// which it may only read: the package index mode and the reduced start are decided by the boot
// sequence and the center server, never by the game.
//
// The published record is handed to Lua without ownership, like every holder but the record's
// owner. Assigning `EnvConfig.Instance` therefore never frees the record in place: with none
// published, Lua's record (made by EnvConfig()) becomes the record; with one published, the
// assigned record's values are copied into it, so every holder keeps a valid, current record.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/luahost/bindings/BindingSupport.h"
#include "client/util/EnvConfig.h"
#include "client/util/PlatformUtility.h"

namespace kelvo::bindings {

namespace {

using E = EnvConfig;

std::optional<std::string> NameOrNil(const std::string* name) {
    if (!name) return std::nullopt;
    return *name;
}

void AssignInstance(lua_State* L, const engine::LuaValue&) {
    using Pointer = engine::LuaStack<E*>;
    using Shared = engine::LuaStack<std::shared_ptr<E>>;
    const E* config = Pointer::Check(L, 1) ? Pointer::Get(L, 1) : nullptr;
    if (!config) throw std::invalid_argument("EnvConfig.Instance takes a record and cannot be cleared");
    E* current = E::Instance();
    if (config == current) return;
    if (current) {
        *current = *config;
        return;
    }
    std::shared_ptr<E> owned = Shared::Check(L, 1) ? Shared::Get(L, 1) : nullptr;
    if (!owned) throw std::invalid_argument("EnvConfig.Instance: publish a record made with EnvConfig()");
    E::SetInstance(std::move(owned));
}

}  // namespace

void RegisterBoot(engine::LuaEnv& env) {
    env.Class<E>("EnvConfig")
        .Constructor<>()
        .StaticProperty("Instance", [] { return E::Instance(); }, &AssignInstance)
        .Property("checkVersion", &E::checkVersion)
        .Property("loadResFromAssetBundle", &E::loadResFromAssetBundle)
        .Property("loadLuaFromAssetBundle", &E::loadLuaFromAssetBundle)
        .Property("enableVFS", &E::enableVFS)
        .Property("loadAssetBundleFromCDN", &E::loadAssetBundleFromCDN)
        .ReadOnly("initGameRes", &E::initGameRes)
        .Property("language", &E::language)
        .Property("isSingleLanguage", &E::isSingleLanguage)
        .Property("centerServerUrl", &E::centerServerUrl)
        .Property("resServerUrl", &E::resServerUrl)
        .Property("uploadUrl", &E::uploadUrl)
        .Property("isDebug", &E::isDebug)
        .Property("version", &E::version)
        .Property("channel", &E::channel)
        .Property("package", &E::package)
        .Property("phoneModel", &E::phoneModel)
        .Property("availMem", &E::availMem)
        .Property("otherParam", &E::otherParam)
        .Property("extraParam", &E::extraParam)
        .ReadOnly("enableHDR", &E::enableHDR)
        .Property("buglyAndroidId", &E::buglyAndroidId)
        .Property("buglyIosId", &E::buglyIosId)
        .Property("isOpenBugly", &E::isOpenBugly)
        .Property("isWebGL", &E::isWebGL)
        .StaticReadOnly("httpFlag", &E::httpFlag)
        .ReadOnly("cdnUrl", &E::cdnUrl)
        .ReadOnly("isNoSDK", &E::isNoSDK)
        .Method("EnableWebglKeyboard", &E::EnableWebglKeyboard);

    env.Class<PlatformUtility>("PlatformUtility")
        .StaticReadOnly("PlatformName", [] { return NameOrNil(PlatformUtility::PlatformName()); })
        .StaticReadOnly("IsAndroid", &PlatformUtility::IsAndroid)
        .StaticReadOnly("IsIPhone", &PlatformUtility::IsIPhone)
        .StaticReadOnly("IsEditor", &PlatformUtility::IsEditor)
        .StaticReadOnly("IsWindows", &PlatformUtility::IsWindows);
}

}  // namespace kelvo::bindings
