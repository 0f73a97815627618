#pragma once
// One load queue: a fixed number of executors sharing a high-priority and a normal list, both
// first in, first out. The high list is always emptied before the normal one is touched; a running
// request is never pre-empted. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "client/assets/LoadExecutor.h"

namespace kelvo {

class LoadQueue {
public:
    LoadQueue(int queueType, int coroutineCount, engine::Component* host);
    ~LoadQueue();

    // Creates and starts the executors, stamped with the current frame.
    void Start();
    // Priority 0 (high) to the high list, anything else to the normal list.
    void Add(const std::shared_ptr<AssetRequest>& request, int loadPriority);
    // The watchdog: restarts, with a log line, every executor not stamped since frame - 1. The
    // request such an executor was working on is not stepped again: it fails with the log line
    // as its error, so its waiters and the release sweeps see it end.
    void Check(int64_t frame);
    // Moves the executors to `host` (the previous one may be gone): the lists are kept, and the
    // requests the old executors were working on go back to the front of their lists, where a new
    // executor takes them up again (Load does nothing past Init, so they resume their steps).
    void Rebind(engine::Component* host);

    int m_queueType;
    int m_CoroutineCount;
    const std::vector<std::shared_ptr<LoadExecutor>>& executors() const { return m_Executors; }
    const LoadLists& lists() const { return *m_lists; }

private:
    engine::Ref<engine::Component> m_loadAttachBehaviour;
    std::shared_ptr<LoadLists> m_lists;
    std::vector<std::shared_ptr<LoadExecutor>> m_Executors;
};

}  // namespace kelvo
