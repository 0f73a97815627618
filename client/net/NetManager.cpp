/*
 * Passes Lua's commands to the WebSocket client and the client's events to Lua. Commands go
 * straight through; events wait in a static queue until Update, which lets the client decode
 * received frames into events and then dispatches from the front. The lock guards only the queue
 * and is released before handlers or the pool are used. Records that were dispatched or dropped
 * return to the pool through Recycle.
 */
#include "client/net/NetManager.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "client/pools/ObjectPool.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaValue.h"

namespace kelvo {

namespace {

// Back to the shared pool, without the body it no longer needs.
void Recycle(std::shared_ptr<MessageVo> record) {
    record->data.reset();
    ObjectPool::Push(std::move(record));
}

}  // namespace

void NetManager::SetDispatchHook(DispatchHook hook) { s_dispatch = std::move(hook); }

bool NetManager::HasDispatchHook() { return static_cast<bool>(s_dispatch); }

WebSocketClient& NetManager::socketClient() {
    if (!socket) socket = std::make_unique<WebSocketClient>();
    return *socket;
}

void NetManager::SendConnect(const std::string& ip, int32_t port, const std::string& param) {
    socketClient().Connect(ip, port, param);
}

void NetManager::Disconnect() { socketClient().Close(); }

void NetManager::Reconnect() { socketClient().Reconnect(); }

bool NetManager::SendMessage(int32_t msgID, std::span<const uint8_t> data) {
    return socketClient().SendMessage(msgID, data);
}

void NetManager::AddEvent(std::shared_ptr<MessageVo> event) {
    if (!event) return;
    std::lock_guard lock(m_lockObject);
    mEvents.push_back(std::move(event));
}

std::size_t NetManager::PendingEvents() {
    std::lock_guard lock(m_lockObject);
    return mEvents.size();
}

std::vector<std::shared_ptr<MessageVo>> NetManager::TakeEvents() {
    std::lock_guard lock(m_lockObject);
    std::vector<std::shared_ptr<MessageVo>> out(std::make_move_iterator(mEvents.begin()),
                                                std::make_move_iterator(mEvents.end()));
    mEvents.clear();
    return out;
}

void NetManager::DropEvents(uint64_t connection) {
    // Zero marks events that Lua queued itself, which no connection's end may remove.
    if (connection == 0) return;
    std::vector<std::shared_ptr<MessageVo>> dropped;
    {
        std::lock_guard lock(m_lockObject);
        // The stable form keeps the remaining events in arrival order: a queue from connections 1,
        // 2, 1, 2 that drops 1 keeps both events of 2 in sequence.
        auto kept = std::stable_partition(mEvents.begin(), mEvents.end(),
                                          [&](const auto& event) { return event->connection != connection; });
        dropped.assign(std::make_move_iterator(kept), std::make_move_iterator(mEvents.end()));
        mEvents.erase(kept, mEvents.end());
    }
    // A record queued twice is pooled once.
    std::sort(dropped.begin(), dropped.end());
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    for (auto& record : dropped) Recycle(std::move(record));
}

void NetManager::ClearEvents() {
    std::lock_guard lock(m_lockObject);
    mEvents.clear();
}

void NetManager::CallMethod(const std::string& func, const std::vector<engine::LuaValue>& args) {
    // Update catches this like a handler's own failure, so without a hook the events are still
    // taken out, logged and recycled.
    if (!s_dispatch) throw std::runtime_error("no Lua host has installed the network's dispatch hook");
    s_dispatch("Network." + func, args);
}

void NetManager::Awake() { s_instance = this; }

bool NetManager::Deliverable(const MessageVo& event) {
    if (event.connection == 0) return true;
    const WebSocketClient& client = socketClient();
    if (event.connection != client.Connection()) return false;
    // Messages and disconnects pass even when the transport is already gone: a failure keeps the
    // connection number, so Lua still gets the frames received before it and then the
    // OnDisconnect.
    return event.eventType != NetEventType::OnConnect || client.IsConnect();
}

void NetManager::Update() {
    // Reading first lets frames that have already arrived reach Lua in this same update.
    socketClient().Read();
    // Only delivered events count towards the limit. With 5 stale events ahead of 40 live ones,
    // one pass discards the 5, hands over 30 and leaves 10.
    for (int handed = 0; handed < MAX_MSG_COUNT;) {
        {
            // The lock ends with this block because a handler may queue an event, and AddEvent
            // taking the same non-recursive mutex on this thread would deadlock.
            std::lock_guard lock(m_lockObject);
            if (mEvents.empty()) break;
            vo = std::move(mEvents.front());
            mEvents.pop_front();
        }
        if (Deliverable(*vo)) {
            ++handed;
            std::vector<engine::LuaValue> args;
            args.reserve(3);
            args.emplace_back(vo->msgID);
            // An event without a body still passes an empty value, so the error code stays the
            // third argument.
            if (vo->data) args.emplace_back(*vo->data);
            else args.emplace_back();
            args.emplace_back(vo->errorCode);
            try {
                CallMethod(NetEventTypeName(vo->eventType), args);
            } catch (const std::exception& e) {
                engine::Log::Error("Message Analysis Error: " + std::to_string(vo->msgID) + "\n" + e.what());
            }
        }
        // Recycled whether the handler worked or not; the next user overwrites every field. A record
        // queued more than once (Lua may add the same one again) waits for its last dispatch: pooled
        // earlier, it would lose its body before then and be handed out while still queued.
        bool queuedAgain;
        {
            std::lock_guard lock(m_lockObject);
            // Compares pointers, not contents: only the very same record counts as queued again.
            queuedAgain = std::find(mEvents.begin(), mEvents.end(), vo) != mEvents.end();
        }
        if (!queuedAgain) Recycle(std::move(vo));
        vo.reset();
        // A handler may have destroyed this manager; its client is gone then.
        if (!socket) break;
    }
}

void NetManager::OnDestroy() {
    // Close drops this connection's waiting events while the client still exists to name it.
    if (socket) socket->Close();
    socket.reset();
    // A manager that woke later may have taken over the instance, and it must not be cleared by
    // the older one's end.
    if (s_instance.get() == this) s_instance.Reset();
}

}  // namespace kelvo
