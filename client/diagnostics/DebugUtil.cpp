#include "client/diagnostics/DebugUtil.h"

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

constexpr size_t kSpareNodes = 32;

}  // namespace

std::vector<DebugUtil::Running::node_type>& DebugUtil::SpareNodes() {
    static std::vector<Running::node_type> nodes;
    return nodes;
}

int64_t Stopwatch::Now() {
    if (engine::Player* player = engine::Player::TryCurrent())
        return static_cast<int64_t>(player->clock().Now() * 1e9 + 0.5);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Stopwatch::Start() {
    if (m_running) return;
    m_startedAt = Now();
    m_running = true;
}

void Stopwatch::Stop() {
    if (!m_running) return;
    m_elapsed += Now() - m_startedAt;
    m_running = false;
}

void Stopwatch::Reset() {
    m_running = false;
    m_elapsed = 0;
}

int64_t Stopwatch::ElapsedNanoseconds() const { return m_running ? m_elapsed + (Now() - m_startedAt) : m_elapsed; }

DebugUtil::Running& DebugUtil::startTimes() {
    static Running running;
    return running;
}

std::map<std::string, DebugUtil::Summary, std::less<>>& DebugUtil::summaries() {
    static std::map<std::string, Summary, std::less<>> all;
    return all;
}

void DebugUtil::Start(std::string_view key) {
    if (!DebugOn()) return;
    Running& running = startTimes();
    try {
        std::shared_ptr<Stopwatch> watch = ObjectPool::Pop<Stopwatch>();
        watch->Reset();
        auto it = running.find(key);
        if (it != running.end()) {
            // The earlier one is replaced; it goes back to the pool.
            ObjectPool::Push(std::move(it->second));
            it->second = watch;
        } else {
            auto& spare = SpareNodes();
            if (!spare.empty()) {
                Running::node_type node = std::move(spare.back());
                spare.pop_back();
                node.key().assign(key);
                node.mapped() = watch;
                it = running.insert(std::move(node)).position;
            } else {
                it = running.emplace(std::string(key), watch).first;
            }
        }
        watch->Start();
    } catch (...) {
        if (auto it = running.find(key); it != running.end()) running.erase(it);
    }
}

int64_t DebugUtil::Stop(std::string_view key, int64_t threshold, std::string_view info) {
    if (!DebugOn()) return 0;
    Running& running = startTimes();
    auto it = running.find(key);
    if (it == running.end()) return 0;
    if (threshold == 0) threshold = defaultThreshold;
    std::shared_ptr<Stopwatch> watch = std::move(it->second);
    watch->Stop();
    const int64_t ns = watch->ElapsedNanoseconds();
    const int64_t ms = ns / 1000000;
    Record(key, ns);
    if (ms > threshold) {
        std::string text;
        text.reserve(key.size() + info.size() + 48);
        text.append(key).append("耗时:").append(std::to_string(ms)).append("毫秒。").append(info);
        text.append(LogManager::SecondsText(engine::Time::time()));
        engine::Log::Warning(text);
    }
    auto& spare = SpareNodes();
    if (spare.size() < kSpareNodes) spare.push_back(running.extract(it));
    else running.erase(it);
    watch->Reset();
    ObjectPool::Push(std::move(watch));
    return ms;
}

void DebugUtil::Record(std::string_view key, int64_t ns) {
    auto& all = summaries();
    auto it = all.find(key);
    if (it == all.end()) {
        if (all.size() >= kMaxSummaries) return;
        it = all.emplace(std::string(key), Summary{}).first;
        it->second.minNs = ns;
        it->second.maxNs = ns;
    }
    Summary& s = it->second;
    ++s.count;
    s.totalNs += ns;
    if (ns < s.minNs) s.minNs = ns;
    if (ns > s.maxNs) s.maxNs = ns;
}

std::string DebugUtil::Report() {
    std::string out;
    char line[96];
    for (const auto& [key, s] : summaries()) {
        std::snprintf(line, sizeof line, ": count %lld, min %.3f ms, mean %.3f ms, max %.3f ms\n", static_cast<long long>(s.count),
                      static_cast<double>(s.minNs) / 1e6, s.meanMs(), static_cast<double>(s.maxNs) / 1e6);
        out.append(key).append(line);
    }
    return out;
}

const DebugUtil::Summary* DebugUtil::SummaryOf(std::string_view key) {
    auto it = summaries().find(key);
    return it == summaries().end() ? nullptr : &it->second;
}

bool DebugUtil::IsRunning(std::string_view key) { return startTimes().find(key) != startTimes().end(); }

void DebugUtil::Reset() {
    startTimes().clear();
    SpareNodes().clear();
    summaries().clear();
    defaultThreshold = kDefaultThreshold;
}

}  // namespace kelvo
