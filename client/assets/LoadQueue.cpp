/*
 * Owns a set of executors that pull from one pair of lists shared with them by pointer. Add only
 * appends, and an idle executor finds the request on its next step. Check gives a stalled executor
 * a new routine and fails the request it held, whereas Rebind replaces all the executors and puts
 * their unfinished requests back in the lists.
 */
#include "client/assets/LoadQueue.h"

#include <exception>
#include <string>

#include "client/assets/AssetRequest.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace kelvo {

LoadQueue::LoadQueue(int queueType, int coroutineCount, engine::Component* host)
    : m_queueType(queueType), m_CoroutineCount(coroutineCount), m_loadAttachBehaviour(host),
      m_lists(std::make_shared<LoadLists>()) {}

LoadQueue::~LoadQueue() {
    // Each routine holds a shared pointer to its executor, so emptying the vector alone would not
    // end the routines.
    for (auto& executor : m_Executors) executor->Stop();
}

void LoadQueue::Start() {
    int64_t frame = engine::Time::frameCount();
    m_Executors.reserve(static_cast<std::size_t>(m_CoroutineCount));
    for (int i = 0; i < m_CoroutineCount; ++i) {
        auto executor = std::make_shared<LoadExecutor>(m_lists, m_loadAttachBehaviour.get());
        m_Executors.push_back(executor);
        executor->Start(frame);
    }
}

void LoadQueue::Add(const std::shared_ptr<AssetRequest>& request, int loadPriority) {
    (loadPriority == 0 ? m_lists->priority : m_lists->wait).push_back(request);
}

void LoadQueue::Check(int64_t frame) {
    for (std::size_t i = 0; i < m_Executors.size(); ++i) {
        LoadExecutor& executor = *m_Executors[i];
        // At frame 100 a stamp of 99 passes and one of 98 leads to a restart.
        if (executor.FrameCount >= frame - 1) continue;
        std::string line = "LoadExecutor is break!, index:" + std::to_string(i) +
                           ", LoadingAsset:" + executor.LoadingAsset.value_or("NULL") +
                           ", FrameCount:" + std::to_string(executor.FrameCount) +
                           ", now FrameCount:" + std::to_string(frame) + " name:" + std::to_string(m_queueType);
        engine::Log::Error(line);
        // The request has to be taken out first, because Start clears the executor's current
        // request.
        std::shared_ptr<AssetRequest> abandoned = executor.TakeCurrent();
        executor.Start(frame);
        // Left as it was, the request would never finish and, never done, never be swept: every
        // later load of its key would get it back.
        if (abandoned && !abandoned->isDone()) {
            // The executor is already running again here. An exception that escaped would skip the
            // remaining executors and end the watchdog routine that calls Check.
            try {
                abandoned->OnError(line);
            } catch (const std::exception& e) {
                engine::Log::Exception("LoadExecutor abandoned " + abandoned->name + ": " + e.what());
            } catch (...) {
                engine::Log::Exception("LoadExecutor abandoned " + abandoned->name + ": unknown exception");
            }
        }
    }
}

void LoadQueue::Rebind(engine::Component* host) {
    // Going backwards while pushing to the front keeps the order: executors 0, 1 and 2 holding A,
    // B and C push C, then B, then A, so that A is taken first again.
    for (auto it = m_Executors.rbegin(); it != m_Executors.rend(); ++it) {
        LoadExecutor& executor = **it;
        executor.Stop();
        std::shared_ptr<AssetRequest> running = executor.TakeCurrent();
        // The list is chosen by the request's own loadPriority, and a request that is already done
        // is dropped.
        if (running && !running->isDone()) (running->loadPriority == 0 ? m_lists->priority : m_lists->wait).push_front(running);
    }
    // Start appends m_CoroutineCount new executors, so the old ones must be gone or the queue
    // would run twice as many.
    m_Executors.clear();
    m_loadAttachBehaviour = host;
    Start();
}

}  // namespace kelvo
