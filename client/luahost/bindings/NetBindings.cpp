// The network manager, its event records and codes. Message bodies are Lua strings both ways
// (embedded zeros included); a nil body is an empty one. MessageVo pools with native code.
// SendMessage answers whether the message went out (false when not connected or above the frame
// limit); a wrong argument type is the script's mistake and raises.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/net/MessageVo.h"
#include "client/net/NetManager.h"
#include "client/net/WebSocketClient.h"

namespace kelvo::bindings {

namespace {

using engine::LuaValue;

// A body from Lua: a string, or nil for none. Anything else is the script's mistake.
std::vector<uint8_t> BodyOf(const LuaValue& value, const char* what) {
    // Nil is answered before the text is asked for, so it gives an empty body and not the error
    // below.
    if (value.IsNil()) return {};
    const std::string* text = value.AsString();
    // what names the member the script used, so one helper can serve both MessageVo.data and
    // NetManager.SendMessage with a fitting message.
    if (!text) throw std::invalid_argument(std::string(what) + ": the body must be a string or nil");
    // Copies by range, not up to a terminator: a three-character string with a zero in the middle
    // gives three bytes.
    return std::vector<uint8_t>(text->begin(), text->end());
}

NetEventType EventTypeOf(int64_t value) {
    // The range is tested on the full 64-bit number before the cast, so -1 or 3 cannot become an
    // event type. The upper limit repeats the NetEventType list below; a new event needs both
    // changed.
    if (value < 0 || value > 2) throw std::invalid_argument("MessageVo.eventType must be 0, 1 or 2 (NetEventType)");
    return static_cast<NetEventType>(value);
}

}  // namespace

void RegisterNet(engine::LuaEnv& env) {
    env.Enum("NetEventType", {{"OnConnect", 0}, {"OnDisconnect", 1}, {"OnSocket", 2}});
    env.Enum("ENetError",
             {{"ClientClose", 0}, {"ConnectFail", 1}, {"ReceiveFail", 2}, {"SendFail", 3}, {"Abort", 4}, {"TimeOut", 5}});

    env.Class<MessageVo>("MessageVo")
        .Constructor<>()
        .Property(
            "eventType", [](const MessageVo& vo) { return static_cast<int64_t>(vo.eventType); },
            [](MessageVo& vo, int64_t value) { vo.eventType = EventTypeOf(value); })
        .Property("msgID", &MessageVo::msgID)
        .Property("errorCode", &MessageVo::errorCode)
        .Property(
            "data",
            [](const MessageVo& vo) { return vo.data ? LuaValue(*vo.data) : LuaValue(); },
            [](MessageVo& vo, const LuaValue& value) {
                if (value.IsNil()) vo.data.reset();
                else vo.data = std::make_shared<const std::vector<uint8_t>>(BodyOf(value, "MessageVo.data"));
            });
    RegisterPooledType<MessageVo>();

    env.Class<WebSocketClient>("WebSocketClient")
        .Static("FromIPv4ToIPv6", &WebSocketClient::FromIPv4ToIPv6);

    env.Class<NetManager, engine::Component>("NetManager")
        .StaticReadOnly("Instance", [] { return NetManager::Instance(); })
        .StaticReadOnly("MAX_MSG_COUNT", [] { return NetManager::MAX_MSG_COUNT; })
        .Method("SendConnect",
                [](NetManager& m, const std::string& ip, int32_t port, std::optional<std::string> param) {
                    m.SendConnect(ip, port, param.value_or(std::string()));
                })
        .Method("Disconnect", &NetManager::Disconnect)
        .Method("Reconnect", &NetManager::Reconnect)
        .Method("SendMessage",
                [](NetManager& m, int32_t msgID, const LuaValue& data) {
                    return m.SendMessage(msgID, BodyOf(data, "NetManager.SendMessage"));
                })
        .ReadOnly("IsConnect", [](NetManager& m) { return m.socketClient().IsConnect(); })
        .Static("AddEvent", [](std::shared_ptr<MessageVo> vo) {
            if (!vo) throw std::invalid_argument("NetManager.AddEvent: a MessageVo is needed");
            NetManager::AddEvent(std::move(vo));
        });
}

}  // namespace kelvo::bindings
