#include "client/platform/SDKManager.h"

#include "client/luahost/XLuaManager.h"
#include "engine/bridge/JavaBridge.h"
#include "engine/core/Log.h"

namespace {
engine::Ref<SDKManager> g_instance;
}

SDKManager* SDKManager::Instance() { return g_instance.get(); }

void SDKManager::Awake() { g_instance = this; }

void SDKManager::OnDestroy() {
    if (g_instance.get() == this) g_instance.Reset();
}

void SDKManager::Login() { engine::JavaBridge::CallActivity("Login"); }
void SDKManager::Logout() { engine::JavaBridge::CallActivity("Logout"); }
void SDKManager::UpdatePlayerInfo(const std::string& playerInfo) { engine::JavaBridge::CallActivity("ReportPlayerInfo", {playerInfo}); }
void SDKManager::SendEvent(const std::string& eventName, const std::string& eventParam) {
    engine::JavaBridge::CallActivity("SendEvent", {eventName, eventParam});
}
void SDKManager::PointOut(const std::string& orderInfo) { engine::JavaBridge::CallActivity("PointOut", {orderInfo}); }

void SDKManager::CallSDKInterface(const std::string& methodName, const std::string& param1, const std::string& param2) {
    if (!param1.empty() && !param2.empty())
        engine::JavaBridge::CallActivity(methodName, {param1, param2});
    else if (!param1.empty())
        engine::JavaBridge::CallActivity(methodName, {param1});
    else
        engine::JavaBridge::CallActivity(methodName);
}

void SDKManager::OnMessage(const std::string& msg) {
    try {
        XLuaManager::CallFunction("SDKInterface.OnMessage", msg);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("SDKInterface.OnMessage : ") + e.what());
    }
}

bool SDKManager::ReceiveMessage(const std::string& method, const std::string& text) {
    if (method != "OnMessage") return false;
    OnMessage(text);
    return true;
}
