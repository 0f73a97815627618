/*
 * Times named sections with pooled stopwatches and keeps a summary per key. Start finds or creates
 * the key's map entry and gives it a running watch. Stop takes that watch back out, folds the time
 * into the summary, may log a warning, and returns the watch to the pool. Find remembers the last
 * entry in s_last, so whatever erases an entry must clear that pointer too.
 */
#include "client/diagnostics/DebugUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "client/diagnostics/LogManager.h"
#include "client/pools/ObjectPool.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"

namespace kelvo {

namespace {

bool DebugOn() {
    const EnvConfig* config = EnvConfig::Instance();
    return config && config->isDebug;
}

}  // namespace

int64_t Stopwatch::Now() {
    // The player's clock gives seconds as a double; adding 0.5 before the cast rounds to the
    // nearest nanosecond, so 0.25 s becomes 250000000.
    if (engine::Player* player = engine::Player::TryCurrent())
        return static_cast<int64_t>(player->clock().Now() * 1e9 + 0.5);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Stopwatch::Start() {
    // A second Start keeps the first starting point, so time already running is not lost.
    if (m_running) return;
    m_startedAt = Now();
    m_running = true;
}

void Stopwatch::Stop() {
    if (!m_running) return;
    // Adds to the earlier total, so several Start and Stop pairs accumulate until Reset.
    m_elapsed += Now() - m_startedAt;
    m_running = false;
}

void Stopwatch::Reset() {
    m_running = false;
    m_elapsed = 0;
}

int64_t Stopwatch::ElapsedNanoseconds() const { return m_running ? m_elapsed + (Now() - m_startedAt) : m_elapsed; }

DebugUtil::Keys& DebugUtil::startTimes() {
    static Keys keys;
    return keys;
}

DebugUtil::Keys::value_type* DebugUtil::Find(std::string_view key) {
    if (s_last && s_last->first == key) return s_last;
    auto it = startTimes().find(key);
    if (it == startTimes().end()) return nullptr;
    return s_last = &*it;
}

void DebugUtil::Start(std::string_view key) {
    if (!DebugOn()) return;
    Keys& keys = startTimes();
    try {
        Keys::value_type* entry = Find(key);
        // The pointer into the map stays valid through later insertions, since unordered_map
        // rehashing does not move its elements.
        if (!entry) entry = s_last = &*keys.emplace(std::string(key), Key{}).first;
        std::shared_ptr<Stopwatch> watch = ObjectPool::Pop<Stopwatch>();
        // Start and Stop on a watch accumulate, so any old total must be cleared before this run.
        watch->Reset();
        // An earlier one still running is replaced; it goes back to the pool.
        if (entry->second.running) ObjectPool::Push(std::move(entry->second.running));
        entry->second.running = std::move(watch);
        entry->second.running->Start();
    } catch (...) {
        // The key is looked up again because the throw may have come before it was inserted. An
        // entry without a summary is removed; one with a summary stays, merely stopped.
        if (auto it = keys.find(key); it != keys.end()) {
            it->second.running.reset();
            if (!it->second.summarised) {
                s_last = nullptr;
                keys.erase(it);
            }
        }
    }
}

int64_t DebugUtil::Stop(std::string_view key, int64_t threshold, std::string_view info) {
    if (!DebugOn()) return 0;
    Keys::value_type* entry = Find(key);
    if (!entry || !entry->second.running) return 0;
    if (threshold == 0) threshold = defaultThreshold;
    // Moving the watch out marks the key as stopped, so a second Stop returns 0 and counts
    // nothing.
    std::shared_ptr<Stopwatch> watch = std::move(entry->second.running);
    watch->Stop();
    const int64_t ns = watch->ElapsedNanoseconds();
    // Division drops the fraction: 30999999 ns gives 30 ms, which does not exceed a threshold of
    // 30, while 31000000 ns does.
    const int64_t ms = ns / 1000000;
    Key& k = entry->second;
    if (!k.summarised && s_summarised < kMaxSummaries) {
        k.summarised = true;
        ++s_summarised;
        // Seeds both extremes with the first sample; a minimum left at 0 would never be replaced.
        k.summary.minNs = k.summary.maxNs = ns;
    }
    if (k.summarised) {
        Summary& s = k.summary;
        ++s.count;
        s.totalNs += ns;
        if (ns < s.minNs) s.minNs = ns;
        if (ns > s.maxNs) s.maxNs = ns;
    }
    if (ms > threshold) {
        std::string text;
        text.reserve(key.size() + info.size() + 48);
        text.append(key).append("耗时:").append(std::to_string(ms)).append("毫秒。").append(info);
        text.append(LogManager::SecondsText(engine::Time::time()));
        engine::Log::Warning(text);
    }
    if (!k.summarised) {
        // Find left s_last on this entry, so it is cleared before the erase frees the entry.
        s_last = nullptr;
        startTimes().erase(startTimes().find(entry->first));
    }
    watch->Reset();
    ObjectPool::Push(std::move(watch));
    return ms;
}

std::string DebugUtil::Report() {
    std::vector<std::pair<std::string_view, const Summary*>> sorted;
    for (const auto& [key, k] : startTimes())
        if (k.summarised) sorted.emplace_back(key, &k.summary);
    // Keys are unique, so the order is decided by the text and the summary pointers never matter.
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    char line[112];
    for (const auto& [key, s] : sorted) {
        std::snprintf(line, sizeof line, ": count %lld, min %.3f ms, mean %.3f ms, max %.3f ms\n", static_cast<long long>(s->count),
                      static_cast<double>(s->minNs) / 1e6, s->meanMs(), static_cast<double>(s->maxNs) / 1e6);
        // The key is appended outside the fixed buffer, so its length cannot cut off the figures.
        out.append(key).append(line);
    }
    return out;
}

const DebugUtil::Summary* DebugUtil::SummaryOf(std::string_view key) {
    auto it = startTimes().find(key);
    return it == startTimes().end() || !it->second.summarised ? nullptr : &it->second.summary;
}

bool DebugUtil::IsRunning(std::string_view key) {
    auto it = startTimes().find(key);
    return it != startTimes().end() && it->second.running;
}

void DebugUtil::Reset() {
    // Clearing the map frees the entry this points to; pointers obtained from SummaryOf end with
    // it too.
    s_last = nullptr;
    startTimes().clear();
    s_summarised = 0;
    defaultThreshold = kDefaultThreshold;
}

}  // namespace kelvo
