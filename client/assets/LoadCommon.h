#pragma once
// The load machinery's entry: the host component every load routine runs on, the queues by type
// (created on first use and kept as long as the host), and the watchdog that restarts executors
// that stopped advancing. The watchdog checks at the end of each frame, after the executors have
// stepped in that frame's routine pass, so a request started this frame is never taken for a stall.
// Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "client/assets/LoadQueue.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace kelvo {

class LoadCommon {
public:
    static constexpr int QUEUE_SCENE = 1;
    static constexpr int QUEUE_ASSET = 2;
    static constexpr int QUEUE_BUNDLE = 3;
    static constexpr int QUEUE_DEP = 4;
    static constexpr int QUEUE_OUT = 5;
    static constexpr int LOADPRIORITY_HEIGHT = 0;
    static constexpr int LOADPRIORITY_NORMAL = 1;

    // Binds the machinery to `host` and starts the watchdog on it. A null host is fatal: the
    // application quits. Requests queued while no host was bound (before the asset manager
    // exists, or after its object went) are kept and run once one is; binding another host moves
    // the queues to it with their waiting and running requests.
    static void Start(engine::Component* host);
    static void QueueAddItem(int queueType, const std::shared_ptr<AssetRequest>& request, int loadPriority);
    static int QueueCoroutineCount(int queueType);

    static engine::Component* host() { return m_loadAttachBehaviour.get(); }
    // The queue of that type, or null when none has been used yet.
    static LoadQueue* GetQueue(int queueType);
    // Forgets the host and every queue (tests, a new player).
    static void Reset();

private:
    static engine::Routine Watchdog(engine::Ref<engine::Component> host);

    static inline engine::Ref<engine::Component> m_loadAttachBehaviour;
    static inline std::unordered_map<int, std::unique_ptr<LoadQueue>> m_Queues;
    static inline engine::RoutineId m_watchdog = 0;
};

}  // namespace kelvo
