/*
 * Maps event types and error codes to fixed text. NetManager appends the event text to "Network."
 * to find the Lua handler, so changing one of those strings changes which Lua function is called.
 */
#include "client/net/MessageVo.h"

namespace kelvo {

const char* NetEventTypeName(NetEventType type) {
    switch (type) {
        case NetEventType::OnConnect: return "OnConnect";
        case NetEventType::OnDisconnect: return "OnDisconnect";
        case NetEventType::OnSocket: return "OnSocket";
    }
    // Reached only by a value cast from outside the enumeration.
    return "Unknown";
}

const char* ENetErrorName(ENetError error) {
    switch (error) {
        case ENetError::ClientClose: return "ClientClose";
        case ENetError::ConnectFail: return "ConnectFail";
        case ENetError::ReceiveFail: return "ReceiveFail";
        case ENetError::SendFail: return "SendFail";
        case ENetError::Abort: return "Abort";
        case ENetError::TimeOut: return "TimeOut";
    }
    return "ENetError(?)";
}

}  // namespace kelvo
