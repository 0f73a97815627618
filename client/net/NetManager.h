#pragma once
// The component through which the Lua game uses the network. Lua calls SendConnect, Disconnect,
// Reconnect and SendMessage on `Instance`; every connection event and server message is queued on
// the static `mEvents`, and once per frame at most MAX_MSG_COUNT of them are handed to the Lua
// functions "Network.OnConnect", "Network.OnDisconnect" and "Network.OnSocket" with
// (message id, body or nil, error code).
//
// Lua is reached through the dispatch hook, which the Lua host installs (XLuaManager::InstallHooks):
// this room sits below the host and never calls it directly. Without a hook every event fails like
// a missing handler.
//
// What reaches Lua: events Lua queued itself, always; an event of a connection only while that
// connection is the client's current one (the game closing it drops the rest), and an OnConnect
// only while its connection is open, so that the handler never runs with IsConnect false.
//
// Threads: AddEvent may be called from any thread (it locks `m_lockObject`); everything else is
// main thread. The lock is never held while Lua runs.
//
// Failure: a missing or failing Lua handler costs only its own event, logged as
// "Message Analysis Error: " + message id + "\n" + the error.
//
// Lifetime: added to the "GameManager" object when the game starts; destroying it closes its
// client without any event. The queue is static and outlives any one manager; events of a
// connection that ended with its manager are dropped with it.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "client/net/MessageVo.h"
#include "client/net/WebSocketClient.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine {
class LuaValue;
}

namespace kelvo {

class NetManager : public engine::Component {
    KELVO_COMPONENT(NetManager)
public:
    static constexpr int MAX_MSG_COUNT = 30;

    // Calls the Lua function of a dotted name with arguments; throws when it is missing or fails.
    using DispatchHook = std::function<void(const std::string& dottedName, const std::vector<engine::LuaValue>& args)>;
    // Installs (or, with an empty hook, removes) the way events reach Lua. Main thread.
    static void SetDispatchHook(DispatchHook hook);
    static bool HasDispatchHook();

    // The live manager (set when it wakes), or null.
    static NetManager* Instance() { return s_instance.get(); }

    // Created on first use.
    WebSocketClient& socketClient();

    void SendConnect(const std::string& ip, int32_t port, const std::string& param);
    void Disconnect();
    void Reconnect();
    // False when nothing was sent (not connected, or above the frame limit).
    bool SendMessage(int32_t msgID, std::span<const uint8_t> data);

    // Appends to the queue under the lock; a null record is ignored.
    static void AddEvent(std::shared_ptr<MessageVo> vo);
    // Events waiting in the queue.
    static std::size_t PendingEvents();
    // Takes every waiting event out of the queue, oldest first (tests, tools).
    static std::vector<std::shared_ptr<MessageVo>> TakeEvents();
    // Drops the waiting events of one connection and pools their records. Main thread.
    static void DropEvents(uint64_t connection);
    // Empties the queue (tests; a new game session).
    static void ClearEvents();

    // Calls "Network." + func with `args` through the dispatch hook; throws when there is no hook,
    // or the function is missing or fails.
    void CallMethod(const std::string& func, const std::vector<engine::LuaValue>& args);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }

private:
    // Whether an event still belongs in front of Lua (see the header comment).
    bool Deliverable(const MessageVo& event);

    std::unique_ptr<WebSocketClient> socket;
    // The record being dispatched (null between dispatches).
    std::shared_ptr<MessageVo> vo;

    static inline std::deque<std::shared_ptr<MessageVo>> mEvents;
    static inline std::mutex m_lockObject;
    static inline DispatchHook s_dispatch;
    static inline engine::Ref<NetManager> s_instance;
};

}  // namespace kelvo
