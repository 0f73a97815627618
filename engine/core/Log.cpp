/*
 * Writes each log line to the sinks under a mutex, then calls the subscribers on the logging
 * thread with the mutex released. Subscribing or unsubscribing builds a new subscriber list and
 * raises a generation number. Each thread caches the list it last saw and takes the lock for a new
 * one when the number has moved. With both sinks off and no change of subscribers, an outermost
 * line therefore needs just atomic loads before its callbacks run.
 */
#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
namespace {

using Targets = std::vector<std::shared_ptr<Log::Subscriber>>;

struct LogState {
    std::mutex mutex;
    std::vector<std::pair<int, std::shared_ptr<Log::Subscriber>>> subscribers;
    // The subscribers as one immutable list, remade on every change; `generation` counts changes.
    std::shared_ptr<const Targets> targets = std::make_shared<const Targets>();
    // Starts at 1 while a thread's cached generation starts at 0, so the first line of each thread
    // fetches the list.
    std::atomic<uint64_t> generation{1};
    int nextHandle = 1;
    std::atomic<bool> enabled{true};
    bool toStderr = true;
    FILE* file = nullptr;
    std::atomic<bool> anySink{true};  // toStderr || file, read without the lock

    LogState() {
        const char* quiet = std::getenv("KELVO_LOG_QUIET");
        if (quiet && quiet[0] == '1') toStderr = false;
        anySink = toStderr;
    }
    // Builds a new list instead of editing the old one, which other threads may be walking without
    // the lock.
    void Changed() {  // under the mutex
        auto list = std::make_shared<Targets>();
        for (auto& entry : subscribers) list->push_back(entry.second);
        targets = std::move(list);
        generation.fetch_add(1, std::memory_order_release);
    }
};

// Each thread keeps the subscriber list it last used while the generation is unchanged, so lines
// logged by many threads at once share no lock and no reference count (with no sink to write).
struct ThreadTargets {
    uint64_t generation = 0;
    std::shared_ptr<const Targets> targets;
    int depth = 0;  // subscribers may log again: nested lines take a list of their own
};
thread_local ThreadTargets t_targets;

LogState& State() {
    static LogState* state = new LogState();  // never destroyed: workers may log during exit
    return *state;
}

}  // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Log: return "Log";
        case LogType::Warning: return "Warning";
        case LogType::Error: return "Error";
        case LogType::Exception: return "Exception";
        case LogType::Assert: return "Assert";
    }
    // Reached by a value outside the enum, such as one cast from an integer.
    return "Log";
}

void Log::Info(std::string_view message) { Write(LogType::Log, message); }
void Log::Warning(std::string_view message) { Write(LogType::Warning, message); }
void Log::Error(std::string_view message) { Write(LogType::Error, message); }
void Log::Exception(std::string_view message, std::string_view stackTrace) { Write(LogType::Exception, message, stackTrace); }
void Log::Assert(std::string_view message) { Write(LogType::Assert, message); }

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    LogState& s = State();
    if (!s.enabled.load(std::memory_order_relaxed)) return;
    if (s.anySink.load(std::memory_order_relaxed)) {
        // Held for the whole line, so the tag, message and stack trace of one thread are not mixed
        // with another's.
        std::lock_guard lock(s.mutex);
        // Tested again because a sink may have been turned off between the unlocked load and
        // taking the lock.
        if (s.toStderr || s.file) {
            const char* tag = type == LogType::Log ? "" : LogTypeName(type);
            for (FILE* out : {s.toStderr ? stderr : nullptr, s.file}) {
                if (!out) continue;
                if (*tag) std::fprintf(out, "[%s] ", tag);
                std::fwrite(message.data(), 1, message.size(), out);
                std::fputc('\n', out);
                if (!stackTrace.empty()) {
                    std::fwrite(stackTrace.data(), 1, stackTrace.size(), out);
                    if (stackTrace.back() != '\n') std::fputc('\n', out);
                }
                // Flushed per line so that the text has left the stdio buffer if the process dies
                // right after.
                std::fflush(out);
            }
        }
    }
    ThreadTargets& mine = t_targets;
    std::shared_ptr<const Targets> nested;
    const Targets* targets = nullptr;
    if (mine.depth == 0) {
        if (mine.generation != s.generation.load(std::memory_order_acquire)) {
            std::lock_guard lock(s.mutex);
            mine.targets = s.targets;
            // Relaxed is enough here: Changed sets the list and the number under this same mutex,
            // so the two match.
            mine.generation = s.generation.load(std::memory_order_relaxed);
        }
        targets = mine.targets.get();
    } else {
        // A subscriber is logging. Refreshing the cached list here could free the one the outer
        // call is still walking, so this call holds its own reference.
        std::lock_guard lock(s.mutex);
        nested = s.targets;
        targets = nested.get();
    }
    if (!targets || targets->empty()) return;
    const std::string condition(message);
    const std::string trace(stackTrace);
    ++mine.depth;
    // Lowers the depth also when a subscriber throws; otherwise this thread would take the nested
    // path, and its lock, for every later line.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{mine.depth};
    for (const auto& subscriber : *targets) (*subscriber)(condition, trace, type);
}

int Log::Subscribe(Subscriber subscriber) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    int handle = s.nextHandle++;
    s.subscribers.emplace_back(handle, std::make_shared<Subscriber>(std::move(subscriber)));
    s.Changed();
    return handle;
}

// Another thread that has already picked up the old list may still call the subscriber after this
// returns. Cached lists also keep the function object alive until their threads log again.
void Log::Unsubscribe(int handle) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.subscribers, [handle](const auto& entry) { return entry.first == handle; });
    s.Changed();
}

void Log::SetEnabled(bool enabled) { State().enabled.store(enabled); }
bool Log::Enabled() { return State().enabled.load(); }

void Log::SetStderrSink(bool on) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.toStderr = on;
    s.anySink = s.toStderr || s.file;
}

bool Log::SetFileSink(const std::string& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // The old file is closed before the new one is opened, so a failed open leaves no file sink at
    // all.
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    if (!path.empty()) s.file = std::fopen(path.c_str(), "ab");
    s.anySink = s.toStderr || s.file;
    return path.empty() || s.file != nullptr;
}

}  // namespace engine
