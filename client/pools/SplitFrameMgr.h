#pragma once
// Spreads heavy work over frames. Numbered job queues, each with its own time budget per frame,
// plus an overall budget per frame; the game manager calls OnUpdate once every frame.
//
// Per step, queues run in index order: a non-empty queue runs at least one job and keeps going
// while its budget lasts; after each queue the step ends once the overall budget is spent. Lower
// indices therefore have priority. Budgets are measured on the real-time clock.
//
// A failing job (an exception, a Lua error, or neither callback set) is logged as
// "SplitFrameMgr error splitFrameIndex : <queue> , <error>"; its record is still recycled and the
// step goes on. Job records are kept for the manager's lifetime and recycled, so adding jobs
// allocates nothing in steady state.
//
// Main thread only. Jobs may add further jobs (a job added to the queue being run may run in the
// same step if time remains) and may call Init.
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/pools/SplitFrame.h"
#include "engine/lua/LuaTable.h"

namespace kelvo {

class SplitFrameMgr {
public:
    SplitFrameMgr();
    ~SplitFrameMgr();
    SplitFrameMgr(const SplitFrameMgr&) = delete;
    SplitFrameMgr& operator=(const SplitFrameMgr&) = delete;

    // The process-wide manager.
    static SplitFrameMgr& Inst();

    // Replaces the queues with `len` empty queues; queue k's budget in seconds is define[k] (0 when
    // missing). Jobs still queued are dropped (their records are cleared and recycled).
    void Init(int len, const std::unordered_map<int, float>& define, float sumMaxTime);
    // The same with the budgets read from a Lua table under the integer keys 0 .. len - 1 (raw
    // entries; other keys are ignored). Throws std::invalid_argument, changing nothing, when one
    // of those keys holds something other than a number.
    void Init(int len, const engine::LuaTable& define, float sumMaxTime);

    // Queues a native job; the caller fills its slots afterwards, it runs at a later step. Null
    // (and an error log) for a queue index outside 0 .. queueCount() - 1.
    SplitFrame* Add(int index, std::function<void(SplitFrame&)> splitFrameCall);
    // The same with a Lua function, called with the job; a Lua error is logged like an exception.
    SplitFrame* AddLua(int index, engine::LuaFunction splitFrameLuaCall);

    // One frame's step.
    void OnUpdate();

    int queueCount() const { return static_cast<int>(m_dataArr.size()); }
    int queuedCount(int index) const;
    int spareCount() const { return static_cast<int>(m_pool.size()); }
    float sumMaxTime() const { return m_sumMaxTime; }

private:
    // First-in-first-out ring of job records that keeps its storage once grown.
    class JobQueue {
    public:
        bool empty() const { return m_count == 0; }
        size_t size() const { return m_count; }
        void Push(SplitFrame* job);
        SplitFrame* Pop();
        template <class F>
        void ForEach(F&& f) const {
            for (size_t k = 0; k < m_count; ++k) f(m_slots[(m_head + k) % m_slots.size()]);
        }

    private:
        std::vector<SplitFrame*> m_slots;
        size_t m_head = 0;
        size_t m_count = 0;
    };

    SplitFrame* Enqueue(int index);
    void Run(size_t index, SplitFrame& job);
    void Recycle(SplitFrame* job);

    std::vector<std::shared_ptr<SplitFrame>> m_records;  // every record ever made, never freed
    std::vector<SplitFrame*> m_pool;                     // spare records, used as a stack
    std::vector<JobQueue> m_dataArr;
    std::vector<float> m_dataTime;
    float m_sumMaxTime = 1.0f;
};

}  // namespace kelvo
