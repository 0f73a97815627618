// The crash-report bridge and the account SDK bridge.
#include <string>

#include "client/luahost/bindings/BindingSupport.h"
#include "client/platform/BuglyManager.h"
#include "engine/core/Log.h"
#ifdef KELVO_BINDINGS_SDK
#include "client/platform/SDKManager.h"
#endif

namespace kelvo::bindings {

namespace {

// Builds the Lua side of the crash reporter and of the account SDK. RegisterPlatform is the entry
// point: it binds BuglyManager, then hands the same environment to RegisterSdk. The SDK half is
// compiled in only when KELVO_BINDINGS_SDK is defined; otherwise RegisterSdk adds nothing, and
// scripts get neither SDKManager nor SDK_MessageType from here.
void RegisterSdk(engine::LuaEnv& env) {
#ifdef KELVO_BINDINGS_SDK
    // The numbers are written out by hand and run from 0 to 10, then jump to 101. Nothing here
    // ties them to a native definition, so the compiler will not notice a mismatch.
    env.Enum("SDK_MessageType", {{"ON_NOTIFICATION", 0}, {"ON_CHANGE_NET_STATE", 1}, {"ON_LOGIN", 2}, {"ON_GET_PHONE_INFO", 3},
                                 {"ON_LOGOUT", 4}, {"ON_CLICK_RETRY", 5}, {"ON_CHANGE_USER", 6}, {"ON_OPENALBUM", 7},
                                 {"ON_NOTCH", 8}, {"ON_POINTOUT_BACK", 9}, {"ON_ZUVOZAMALL", 10}, {"ON_SDK_INIT", 101}});
    // OnMessage is the one entry bound as an instance method, so a script reaches it through
    // Instance; the other functions are called on the class.
    env.Class<SDKManager, engine::Component>("SDKManager")
        .StaticReadOnly("Instance", [] { return SDKManager::Instance(); })
        .Static("Login", &SDKManager::Login)
        .Static("Logout", &SDKManager::Logout)
        .Static("UpdatePlayerInfo", &SDKManager::UpdatePlayerInfo)
        .Static("SendEvent", &SDKManager::SendEvent)
        .Static("PointOut", &SDKManager::PointOut)
        .Static("CallSDKInterface", &SDKManager::CallSDKInterface)
        .Static("CallSDK", &SDKManager::CallSDK)
        .Static("GetSDKValue", &SDKManager::GetSDKValue)
        .StaticReadOnly("sdk_type", &SDKManager::sdk_type)
        .Method("OnMessage", &SDKManager::OnMessage);
#else
    (void)env;
#endif
}

}  // namespace

void RegisterPlatform(engine::LuaEnv& env) {
    using B = BuglyManager;
    // SetAllThreadStackEnable is bound twice, for two booleans and for two strings. The lambdas
    // spell out the parameter types, which a bare member pointer to an overloaded name would leave
    // ambiguous.
    env.Class<B>("BuglyManager")
        .StaticReadOnly("Instance", [] { return &B::Instance(); })
        .StaticReadOnly("BUGLY_UTILS_CLASS", [] { return B::BUGLY_UTILS_CLASS; })
        .ReadOnly("IsInitialized", &B::IsInitialized)
        .Method("Init", &B::Init)
        .Method("SetUserId", &B::SetUserId)
        .Method("SetDeviceId", &B::SetDeviceId)
        .Method("SetAllThreadStackEnable", [](B& b, bool crash, bool anr) { b.SetAllThreadStackEnable(crash, anr); })
        .Method("SetAllThreadStackEnable",
                [](B& b, const std::string& key, const std::string& value) { b.SetAllThreadStackEnable(key, value); })
        .Method("SetIsDevelopmentDevice", &B::SetIsDevelopmentDevice)
        .Method("SetbuglylogCache", &B::SetbuglylogCache)
        .Method("Buglylog", &B::Buglylog)
        .Method("PostException", &B::PostException)
        .Method("TestJavaCrash", &B::TestJavaCrash)
        .Method("_OnLogCallbackHandler",
                [](B& b, const std::string& condition, const std::string& stackTrace, engine::LogType type) {
                    b._OnLogCallbackHandler(condition, stackTrace, type);
                })
        .Method("HandleException",
                [](B& b, const std::string& type, const std::string& message) { b.HandleException(type, message, nullptr); });
    RegisterSdk(env);
}

}  // namespace kelvo::bindings
