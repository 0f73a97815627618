#pragma once
// Bridge to the platform account SDK on the Java side: calls methods of the current activity by
// name; the Java side answers by sending a text to the "GameManager" object, which is handed
// unchanged to the installed message handler. The Lua host installs the handler that calls the Lua
// function "SDKInterface.OnMessage" (this library sits below the Lua host and never calls it
// directly). Main thread.
#include <functional>
#include <string>

#include "engine/core/Component.h"

namespace kelvo {

enum class SDK_MessageType : int {
    ON_NOTIFICATION = 0,
    ON_CHANGE_NET_STATE = 1,
    ON_LOGIN = 2,
    ON_GET_PHONE_INFO = 3,
    ON_LOGOUT = 4,
    ON_CLICK_RETRY = 5,
    ON_CHANGE_USER = 6,
    ON_OPENALBUM = 7,
    ON_NOTCH = 8,
    ON_POINTOUT_BACK = 9,
    ON_ZUVOZAMALL = 10,
    ON_SDK_INIT = 101,
};

class SDKManager : public engine::Component {
    KELVO_COMPONENT(SDKManager)
public:
    static SDKManager* Instance();

    // Receives every answer of the Java side; an exception it throws is logged and goes no further.
    using MessageHandler = std::function<void(const std::string& msg)>;
    static void SetMessageHandler(MessageHandler handler);

    static void Login();
    static void Logout();
    static void UpdatePlayerInfo(const std::string& playerInfo);
    static void SendEvent(const std::string& eventName, const std::string& eventParam);
    static void PointOut(const std::string& orderInfo);
    // Two text arguments when both are non-empty, `param1` alone when only it is, none otherwise.
    // A failing Java call reaches the caller (engine::JavaException).
    static void CallSDKInterface(const std::string& methodName, const std::string& param1, const std::string& param2);

    // Placeholders kept for the Lua game.
    static void CallSDK(const std::string& methodName, const std::string& param1, const std::string& param2) {}
    static std::string GetSDKValue(const std::string& methodName, const std::string& param1, const std::string& param2) { return {}; }
    static int sdk_type() { return 0; }

    // The Java side's answer (sent to "GameManager" as "OnMessage"). Without a handler the answer
    // is dropped with a warning (which does not show the text: it may carry account data).
    void OnMessage(const std::string& msg);
    bool ReceiveMessage(const std::string& method, const std::string& text) override;

    void Awake() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace kelvo
