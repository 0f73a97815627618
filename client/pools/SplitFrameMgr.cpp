/*
 * Spreads queued jobs over several updates by giving each queue a time budget and the whole update
 * a limit. Adding takes a spare record or makes a new one, and OnUpdate pops, runs and recycles
 * it. The record list owns the jobs, while the queues and the spare pool hold plain pointers to
 * them, so a job must be in only one of the two at a time.
 */
#include "client/pools/SplitFrameMgr.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaStack.h"

namespace kelvo {

namespace {

constexpr size_t kInitialSpareCapacity = 200;

void LogJobError(size_t index, const std::string& error) {
    engine::Log::Error("SplitFrameMgr error splitFrameIndex : " + std::to_string(index) + " , " + error);
}

}  // namespace

// Ring buffer that doubles when full, unrolling the jobs so the oldest lands in slot 0. With 16
// full slots and the head at 5, slots 5 to 15 and then 0 to 4 are copied to 0 to 15, and the new
// job goes to slot 16 of 32.
void SplitFrameMgr::JobQueue::Push(SplitFrame* job) {
    if (m_count == m_slots.size()) {
        std::vector<SplitFrame*> grown(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (size_t k = 0; k < m_count; ++k) grown[k] = m_slots[(m_head + k) % m_slots.size()];
        m_slots.swap(grown);
        m_head = 0;
    }
    m_slots[(m_head + m_count) % m_slots.size()] = job;
    ++m_count;
}

// The queue must not be empty: the count would wrap around.
SplitFrame* SplitFrameMgr::JobQueue::Pop() {
    SplitFrame* job = m_slots[m_head];
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    return job;
}

// Starts with one queue and no budgets, so until Init is called an update runs a single job.
SplitFrameMgr::SplitFrameMgr() : m_dataArr(1) { m_pool.reserve(kInitialSpareCapacity); }

SplitFrameMgr::~SplitFrameMgr() = default;

SplitFrameMgr& SplitFrameMgr::Inst() {
    static SplitFrameMgr instance;
    return instance;
}

void SplitFrameMgr::Init(int len, const std::unordered_map<int, float>& define, float sumMaxTime) {
    // Built first, so that a failure (no memory for the queues) leaves the old queues and jobs.
    const size_t count = len > 0 ? static_cast<size_t>(len) : 0;
    std::vector<JobQueue> queues(count);
    std::vector<float> budgets(count, 0.0f);
    for (const auto& [k, budget] : define)
        if (k >= 0 && static_cast<size_t>(k) < count) budgets[static_cast<size_t>(k)] = budget;
    // Jobs still waiting are dropped without being run. A job that calls Init has already been
    // popped, so it is not recycled twice.
    for (auto& queue : m_dataArr) queue.ForEach([this](SplitFrame* job) { Recycle(job); });
    m_dataArr = std::move(queues);
    m_dataTime = std::move(budgets);
    m_sumMaxTime = sumMaxTime;
}

void SplitFrameMgr::Init(int len, const engine::LuaTable& define, float sumMaxTime) {
    // The table's own entries are walked (not 0 .. len - 1), so a huge `len` costs no loop of
    // its size before the queues are even allocated.
    std::unordered_map<int, float> budgets;
    std::string bad;
    // Keys that are not integers or lie outside the queues are skipped, whatever their value. A
    // bad budget is only noted here and thrown after the walk, before the old queues are touched.
    define.ForEach([&](const engine::LuaValue& key, const engine::LuaValue& value) {
        std::optional<int64_t> k = key.AsInteger();
        if (!k || *k < 0 || *k >= len) return;
        if (std::optional<double> budget = value.AsNumber()) budgets[static_cast<int>(*k)] = static_cast<float>(*budget);
        else if (bad.empty()) bad = std::to_string(*k);
    });
    if (!bad.empty()) throw std::invalid_argument("SplitFrameMgr.Init: the budget of queue " + bad + " is not a number");
    Init(len, budgets, sumMaxTime);
}

int SplitFrameMgr::queuedCount(int index) const {
    if (index < 0 || index >= queueCount()) return 0;
    return static_cast<int>(m_dataArr[index].size());
}

// The job is queued before its callback is set, which works because it cannot run until a later
// OnUpdate step; the caller can fill the parameter slots in the meantime.
SplitFrame* SplitFrameMgr::Enqueue(int index) {
    if (index < 0 || index >= queueCount()) {
        engine::Log::Error("SplitFrameMgr: queue index " + std::to_string(index) + " is outside the " +
                           std::to_string(queueCount()) + " queues; call Init with enough queues first");
        return nullptr;
    }
    SplitFrame* job;
    if (!m_pool.empty()) {
        job = m_pool.back();
        m_pool.pop_back();
    } else {
        m_records.push_back(std::make_shared<SplitFrame>());
        job = m_records.back().get();
    }
    m_dataArr[index].Push(job);
    return job;
}

SplitFrame* SplitFrameMgr::Add(int index, std::function<void(SplitFrame&)> splitFrameCall) {
    SplitFrame* job = Enqueue(index);
    if (job) job->splitFrameCall = std::move(splitFrameCall);
    return job;
}

SplitFrame* SplitFrameMgr::AddLua(int index, engine::LuaFunction splitFrameLuaCall) {
    SplitFrame* job = Enqueue(index);
    if (job) job->splitFrameLuaCall = std::move(splitFrameLuaCall);
    return job;
}

void SplitFrameMgr::Recycle(SplitFrame* job) {
    job->Clear();
    m_pool.push_back(job);
}

// A native callback wins over a Lua function when both are set. Failures end in the log, so
// OnUpdate can still recycle the job and go on with the next.
void SplitFrameMgr::Run(size_t index, SplitFrame& job) {
    try {
        if (job.splitFrameCall) {
            job.splitFrameCall(job);
        } else if (job.splitFrameLuaCall) {
            // Lua holds the job as a shared object, so it stays valid whatever the script keeps.
            engine::LuaResult result = job.splitFrameLuaCall.Call(job.shared_from_this());
            if (!result) LogJobError(index, result.ErrorText());
        } else {
            LogJobError(index, "the job has neither a native callback nor a Lua function");
        }
    } catch (const std::exception& e) {
        LogJobError(index, e.what());
    } catch (...) {
        LogJobError(index, "unknown exception");
    }
}

void SplitFrameMgr::OnUpdate() {
    if (m_dataArr.empty()) return;
    const double t0 = engine::Time::realtimeSinceStartup();
    // Indexed afresh after every job: a job may call Init and replace the queues under us.
    for (size_t i = 0; i < m_dataArr.size(); ++i) {
        if (m_dataArr[i].empty()) continue;
        const double ti = engine::Time::realtimeSinceStartup();
        const double budget = i < m_dataTime.size() ? m_dataTime[i] : 0.0;
        double now;
        // The time is checked only after a job, so a queue that gets its turn runs at least one,
        // even with a budget of 0. Recycling waits until the job has returned, so an Add made
        // inside it cannot be given the same record.
        do {
            SplitFrame* job = m_dataArr[i].Pop();
            Run(i, *job);
            Recycle(job);
            now = engine::Time::realtimeSinceStartup();
        } while (i < m_dataArr.size() && !m_dataArr[i].empty() && now < ti + budget);
        // The overall limit is tested between queues, not within one, and lower indices go first.
        // With budgets of 2 and a limit of 3, a first queue ending at 2.5 still lets the second
        // start; if that one ends at 4.5, the third waits for another update.
        if (now >= t0 + m_sumMaxTime) break;
    }
}

}  // namespace kelvo
