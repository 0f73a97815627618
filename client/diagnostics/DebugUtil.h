#pragma once
// Named stopwatches for timing sections of the game and of the framework (the network read path
// times itself as "NetStream.OnRead"): Start(key) ... Stop(key, threshold, info) logs a warning when
// the section took longer than the threshold and returns its whole milliseconds. Only while the
// configuration record's debug flag is set; otherwise both do nothing and Stop returns 0.
//
// Besides the warning, every stopped key keeps a summary (count, min, mean, max), printed by
// Report(), so a section that is usually fast but sometimes not shows up without a threshold.
//
// Stopwatches come from, and go back to, the shared type-keyed object pool. Time is read from the
// running player's clock (the manual clock in tests), else the system's steady clock.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo {

class Stopwatch {
public:
    void Start();
    void Stop();
    void Reset();
    bool isRunning() const { return m_running; }
    int64_t ElapsedNanoseconds() const;
    int64_t ElapsedMilliseconds() const { return ElapsedNanoseconds() / 1000000; }

    // Nanoseconds on the clock stopwatches read.
    static int64_t Now();

private:
    bool m_running = false;
    int64_t m_startedAt = 0;
    int64_t m_elapsed = 0;
};

class DebugUtil {
public:
    static constexpr int64_t kDefaultThreshold = 30;
    // Keys whose summaries are kept; later new keys are timed and warned about but not summarised.
    static constexpr size_t kMaxSummaries = 1024;

    struct Summary {
        int64_t count = 0;
        int64_t minNs = 0, maxNs = 0, totalNs = 0;
        double meanMs() const { return count ? static_cast<double>(totalNs) / static_cast<double>(count) / 1e6 : 0.0; }
    };

    // Starts (or restarts) the stopwatch of `key`.
    static void Start(std::string_view key);
    // Stops it: a threshold of 0 means the default one (30 ms unless SetThreshold changed it);
    // longer than the threshold (in whole milliseconds) logs key + "耗时:" + ms + "毫秒。" + info +
    // the game time. Returns the whole milliseconds, or 0 for a key that is not running.
    static int64_t Stop(std::string_view key, int64_t threshold = 0, std::string_view info = {});
    static void SetThreshold(int64_t value) { defaultThreshold = value; }

    // "key: count N, min A ms, mean B ms, max C ms" per key, in key order, one per line.
    static std::string Report();
    static const Summary* SummaryOf(std::string_view key);
    static bool IsRunning(std::string_view key);
    // Forgets every running stopwatch and summary and the threshold (tests).
    static void Reset();

    static inline int64_t defaultThreshold = kDefaultThreshold;

private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    // One key: its running stopwatch (null when stopped) and its summary. Keys with a summary stay,
    // so timing a known key again allocates nothing; past kMaxSummaries a key goes when it stops.
    struct Key {
        std::shared_ptr<Stopwatch> running;
        Summary summary;
        bool summarised = false;
    };
    using Keys = std::unordered_map<std::string, Key, KeyHash, std::equal_to<>>;
    // The running stopwatches (the keys whose `running` is set) and every summary.
    static Keys& startTimes();
    // The key last started or stopped: the usual next call names it again and skips the hashing.
    // Element addresses of the map survive its rehashing; an erase clears this.
    static Keys::value_type* Find(std::string_view key);
    static inline Keys::value_type* s_last = nullptr;
    static inline size_t s_summarised = 0;
};

}  // namespace kelvo
