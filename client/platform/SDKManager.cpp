/*
 * Passes SDK calls between the game and the Android activity. Outgoing methods forward their text
 * to the activity under a method name. Incoming messages enter through ReceiveMessage, go on to
 * OnMessage and end in the one installed handler, which belongs to no instance and so stays when
 * the current object changes.
 */
#include "client/platform/SDKManager.h"

#include "engine/bridge/JavaBridge.h"
#include "engine/core/Log.h"

namespace kelvo {

namespace {
engine::Ref<SDKManager> g_instance;
SDKManager::MessageHandler& Handler() {
    // Built on first use, so it can be set before any instance exists.
    static SDKManager::MessageHandler handler;
    return handler;
}
}  // namespace

void SDKManager::SetMessageHandler(MessageHandler handler) { Handler() = std::move(handler); }

SDKManager* SDKManager::Instance() { return g_instance.get(); }

void SDKManager::Awake() { g_instance = this; }

void SDKManager::OnDestroy() {
    // A newer object may have taken over in Awake; an older one must not clear it.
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
    // The filled parameters decide the argument count: ("a", "b") passes two, ("a", "") one and
    // ("", "") none.
    if (!param1.empty() && !param2.empty())
        engine::JavaBridge::CallActivity(methodName, {param1, param2});
    else if (!param1.empty())
        engine::JavaBridge::CallActivity(methodName, {param1});
    else
        engine::JavaBridge::CallActivity(methodName);
}

void SDKManager::OnMessage(const std::string& msg) {
    // A copy: the handler may install another while it runs.
    MessageHandler handler = Handler();
    if (!handler) {
        engine::Log::Warning("SDKInterface.OnMessage : no handler installed; an SDK message was dropped");
        return;
    }
    // A standard exception from the handler ends as a log line, and ReceiveMessage still returns
    // true.
    try {
        handler(msg);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("SDKInterface.OnMessage : ") + e.what());
    }
}

bool SDKManager::ReceiveMessage(const std::string& method, const std::string& text) {
    if (method != "OnMessage") return false;
    OnMessage(text);
    return true;
}

}  // namespace kelvo
