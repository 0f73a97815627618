/*
 * Hands finished requests one at a time to AssetRequest::AsyncCallback until one reports that it
 * has not finished or both lists are empty. A request cut short stays in m_currItem, so the next
 * UpdateAsyncCall resumes it before looking at either list, even if a priority 0 request has
 * arrived since. callDic and callCount cover the waiting requests and the current one alike.
 */
#include "client/assets/LoadAsyncCall.h"

#include <algorithm>

#include "client/assets/AssetRequest.h"
#include "engine/core/Time.h"

namespace kelvo {

LoadAsyncCall& LoadAsyncCall::Instance() {
    static LoadAsyncCall instance;
    return instance;
}

void LoadAsyncCall::AddAsyncCall(const std::shared_ptr<AssetRequest>& request, int loadPriority) {
    if (!request || !callDic.insert(request.get()).second) return;
    ++callCount;
    (loadPriority == 0 ? m_heightList : m_normalList).push_back(request);
}

void LoadAsyncCall::SetAsyncCallTime(float timeRota, float maxTime) {
    callTimeRota = timeRota;
    callMaxTime = maxTime;
}

void LoadAsyncCall::UpdateAsyncCall() {
    if (callCount <= 0) return;
    // With the defaults, a frame of 0.03 s gives 0.006 s, while one of 0.1 s would give 0.02 s and
    // is capped at 0.015 s.
    double budget = std::min(static_cast<double>(engine::Time::deltaTime()) * callTimeRota, static_cast<double>(callMaxTime));
    double deadline = engine::Time::realtimeSinceStartup() + budget;
    for (;;) {
        if (!m_currItem) {
            auto& list = !m_heightList.empty() ? m_heightList : m_normalList;
            if (list.empty()) break;
            m_currItem = std::move(list.front());
            list.pop_front();
        }
        // Hold the request: a listener may unload it and drop the registry's copy.
        std::shared_ptr<AssetRequest> item = m_currItem;
        if (!item->AsyncCallback(deadline)) break;
        --callCount;
        // Until this point a request queued again from its own listeners is ignored, because its
        // pointer is still in callDic.
        callDic.erase(item.get());
        m_currItem.reset();
    }
}

void LoadAsyncCall::Reset() {
    callCount = 0;
    callDic.clear();
    m_heightList.clear();
    m_normalList.clear();
    m_currItem.reset();
    callTimeRota = 0.2f;
    callMaxTime = 0.015f;
}

}  // namespace kelvo
