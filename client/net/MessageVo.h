#pragma once
// One network event on its way to the Lua game, its kinds, and the error codes of a disconnect.
// Every record the client makes comes from the process-wide object pool (ObjectPool::Pop<MessageVo>),
// and NetManager returns every record it dispatches there, Lua's own included; whoever pops one
// overwrites every field. Main thread.
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

enum class NetEventType : int32_t { OnConnect = 0, OnDisconnect = 1, OnSocket = 2 };

// "OnConnect", "OnDisconnect", "OnSocket": the Lua handler of an event is "Network." + this name.
const char* NetEventTypeName(NetEventType type);

enum class ENetError : int32_t { ClientClose = 0, ConnectFail = 1, ReceiveFail = 2, SendFail = 3, Abort = 4, TimeOut = 5 };

// "ClientClose", "ConnectFail", ...; "ENetError(<n>)" for a value outside the enumeration.
const char* ENetErrorName(ENetError error);

class MessageVo {
public:
    NetEventType eventType = NetEventType::OnConnect;
    // Message type id from the frame head; 0 for connect and disconnect events.
    int32_t msgID = 0;
    // The frame's error code for messages, the ENetError value for disconnects, 0 for connect.
    int32_t errorCode = 0;
    // The message body (shared, never changed once set); null for connect and disconnect events.
    std::shared_ptr<const std::vector<uint8_t>> data;
    // The connection the event belongs to (WebSocketClient::connection()); 0 for an event that Lua
    // made itself, which belongs to none. Not visible to Lua.
    uint64_t connection = 0;
};

}  // namespace kelvo
