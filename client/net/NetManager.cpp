#include "client/net/NetManager.h"

#include <algorithm>
#include <exception>

#include "client/luahost/XLuaManager.h"
#include "client/pools/ObjectPool.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaValue.h"

WebSocketClient& NetManager::socketClient() {
    if (!socket) socket = std::make_unique<WebSocketClient>();
    return *socket;
}

void NetManager::SendConnect(const std::string& ip, int32_t port, const std::string& param) {
    socketClient().Connect(ip, port, param);
}

void NetManager::Disconnect() { socketClient().Close(); }

void NetManager::Reconnect() { socketClient().Reconnect(); }

void NetManager::SendMessage(int32_t msgID, std::span<const uint8_t> data) { socketClient().SendMessage(msgID, data); }

void NetManager::AddEvent(std::shared_ptr<MessageVo> event) {
    if (!event) return;
    std::lock_guard lock(m_lockObject);
    mEvents.push_back(std::move(event));
}

std::size_t NetManager::PendingEvents() {
    std::lock_guard lock(m_lockObject);
    return mEvents.size();
}

void NetManager::ClearEvents() {
    std::lock_guard lock(m_lockObject);
    mEvents.clear();
}

void NetManager::CallMethod(const std::string& func, const std::vector<engine::LuaValue>& args) {
    XLuaManager::CallFunction("Network." + func, args);
}

void NetManager::Awake() { s_instance = this; }

void NetManager::Update() {
    socketClient().Read();
    for (int i = 0; i < MAX_MSG_COUNT; ++i) {
        {
            std::lock_guard lock(m_lockObject);
            if (mEvents.empty()) break;
            vo = std::move(mEvents.front());
            mEvents.pop_front();
        }
        std::vector<engine::LuaValue> args;
        args.reserve(3);
        args.emplace_back(vo->msgID);
        if (vo->data) args.emplace_back(*vo->data);
        else args.emplace_back();
        args.emplace_back(vo->errorCode);
        try {
            CallMethod(NetEventTypeName(vo->eventType), args);
        } catch (const std::exception& e) {
            engine::Log::Error("Message Analysis Error: " + std::to_string(vo->msgID) + "\n" + e.what());
        }
        // Recycled whether the handler worked or not; the next user overwrites every field. A record
        // queued more than once (Lua may add the same one again) waits for its last dispatch: pooled
        // earlier, it would lose its body before then and be handed out while still queued.
        bool queuedAgain;
        {
            std::lock_guard lock(m_lockObject);
            queuedAgain = std::find(mEvents.begin(), mEvents.end(), vo) != mEvents.end();
        }
        if (!queuedAgain) {
            vo->data.reset();
            ObjectPool::Push(std::move(vo));
        }
        vo.reset();
        // A handler may have destroyed this manager; its client is gone then.
        if (!socket) break;
    }
}

void NetManager::OnDestroy() {
    if (socket) socket->Close();
    socket.reset();
    if (s_instance.get() == this) s_instance.Reset();
}
