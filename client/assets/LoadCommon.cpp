/*
 * Keeps one LoadQueue per type and ties them all to a single host component, on which the load
 * routines run. Requests may arrive before Start: a queue made without a host only collects them,
 * and the later Rebind sets it going. One watchdog routine on the same host calls Check on the
 * queues at the end of each frame.
 */
#include "client/assets/LoadCommon.h"

#include "client/assets/AssetRequest.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace kelvo {

void LoadCommon::Start(engine::Component* host) {
    if (host && m_loadAttachBehaviour.get() == host) return;
    if (!host) {
        engine::Log::Error("loadAttachBehaviour == null");
        engine::Application::Quit();
        return;
    }
    if (m_watchdog != 0) {
        // The reference yields null once the old host is destroyed, and then there is nothing to
        // stop; the id is cleared either way.
        if (engine::Component* old = m_loadAttachBehaviour.get()) old->StopCoroutine(m_watchdog);
        m_watchdog = 0;
    }
    m_loadAttachBehaviour = host;
    m_Queues.reserve(5);
    // Rebinding comes before the watchdog starts, so its first pass finds executors stamped with
    // the current frame.
    for (auto& [type, queue] : m_Queues) queue->Rebind(host);
    m_watchdog = host->StartCoroutine(Watchdog(engine::Ref<engine::Component>(host)).Named("LoadCommon watchdog"));
}

void LoadCommon::QueueAddItem(int queueType, const std::shared_ptr<AssetRequest>& request, int loadPriority) {
    auto it = m_Queues.find(queueType);
    if (it == m_Queues.end()) {
        // With no host bound the executors are created but start no routine.
        auto queue = std::make_unique<LoadQueue>(queueType, QueueCoroutineCount(queueType), m_loadAttachBehaviour.get());
        queue->Start();
        it = m_Queues.emplace(queueType, std::move(queue)).first;
    }
    it->second->Add(request, loadPriority);
}

int LoadCommon::QueueCoroutineCount(int queueType) {
    switch (queueType) {
        // One executor means that scene loads run strictly one after another.
        case QUEUE_SCENE: return 1;
        case QUEUE_ASSET: return 16;
        case QUEUE_BUNDLE: return 16;
        case QUEUE_DEP: return 16;
        case QUEUE_OUT: return 6;
        default: return 2;
    }
}

LoadQueue* LoadCommon::GetQueue(int queueType) {
    auto it = m_Queues.find(queueType);
    return it == m_Queues.end() ? nullptr : it->second.get();
}

void LoadCommon::Reset() {
    if (m_watchdog != 0) {
        if (engine::Component* old = m_loadAttachBehaviour.get()) old->StopCoroutine(m_watchdog);
        m_watchdog = 0;
    }
    // Destroying a queue stops its executors, each through its own reference to the host.
    m_Queues.clear();
    m_loadAttachBehaviour.Reset();
}

engine::Routine LoadCommon::Watchdog(engine::Ref<engine::Component> host) {
    for (;;) {
        co_await engine::WaitForEndOfFrame{};
        // A routine that finds another host bound, or none after Reset, ends itself and no longer
        // checks the queues.
        if (m_loadAttachBehaviour != host) co_return;
        int64_t frame = engine::Time::frameCount();
        for (auto& [type, queue] : m_Queues) queue->Check(frame);
    }
}

}  // namespace kelvo
