#pragma once
// The completion dispatcher: finished asynchronous requests wait here and have their listeners
// called from the asset manager's per-frame step, under a time budget of
// min(scaled frame time x callTimeRota, callMaxTime) checked after each listener, so a burst of
// finished loads does not stall one frame. At least one listener runs per frame. Main thread only.
#include <deque>
#include <memory>
#include <unordered_set>

namespace kelvo {

class AssetRequest;

class LoadAsyncCall {
public:
    static LoadAsyncCall& Instance();

    // Queues the request unless it is already waiting. Priority 0 goes before every normal one.
    void AddAsyncCall(const std::shared_ptr<AssetRequest>& request, int loadPriority);
    void SetAsyncCallTime(float timeRota, float maxTime);
    void UpdateAsyncCall();

    int callCount = 0;
    float callTimeRota = 0.2f;
    float callMaxTime = 0.015f;

    bool IsWaiting(const AssetRequest* request) const { return callDic.count(request) != 0; }
    // Drops every waiting request and restores the default budget (tests, a new player).
    void Reset();

private:
    std::unordered_set<const AssetRequest*> callDic;
    std::deque<std::shared_ptr<AssetRequest>> m_heightList;
    std::deque<std::shared_ptr<AssetRequest>> m_normalList;
    std::shared_ptr<AssetRequest> m_currItem;
};

}  // namespace kelvo
