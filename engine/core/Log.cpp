/*
 * Sends each log line to stderr, to an optional file and to the subscribers. The level helpers all
 * go through Write, which drops the line when the log is disabled, writes the sinks under the
 * mutex so that lines from different threads do not mix, and calls the subscribers once the mutex
 * is released.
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

struct LogState {
    std::mutex mutex;
    // Shared pointers keep a callback alive while Write calls it, even if it is unsubscribed
    // meanwhile.
    std::vector<std::pair<int, std::shared_ptr<Log::Subscriber>>> subscribers;
    int nextHandle = 1;
    std::atomic<bool> enabled{true};
    bool toStderr = true;
    FILE* file = nullptr;

    LogState() {
        const char* quiet = std::getenv("KELVO_LOG_QUIET");
        // Just the first character is tested, so "1" and "10" both silence stderr.
        if (quiet && quiet[0] == '1') toStderr = false;
    }
};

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
    // Checked before locking, so a disabled log costs one atomic load. Relaxed order is enough, as
    // no other data depends on the flag.
    if (!s.enabled.load(std::memory_order_relaxed)) return;
    std::vector<std::shared_ptr<Subscriber>> targets;
    {
        std::lock_guard lock(s.mutex);
        if (s.toStderr || s.file) {
            // Plain lines carry no tag; a warning reads "[Warning] text".
            const char* tag = type == LogType::Log ? "" : LogTypeName(type);
            for (FILE* out : {s.toStderr ? stderr : nullptr, s.file}) {
                if (!out) continue;
                if (*tag) std::fprintf(out, "[%s] ", tag);
                // Written by length, because a string_view need not end in a null character.
                std::fwrite(message.data(), 1, message.size(), out);
                std::fputc('\n', out);
                if (!stackTrace.empty()) {
                    std::fwrite(stackTrace.data(), 1, stackTrace.size(), out);
                    if (stackTrace.back() != '\n') std::fputc('\n', out);
                }
                // Flushed per line, so that a crash does not lose lines still in the stream's
                // buffer.
                std::fflush(out);
            }
        }
        targets.reserve(s.subscribers.size());
        // Copied so that subscribers may log, subscribe or unsubscribe without deadlock. One
        // removed after this copy can still receive this line.
        for (auto& entry : s.subscribers) targets.push_back(entry.second);
    }
    if (targets.empty()) return;
    // The strings are built just when someone listens, and are shared by all subscribers.
    const std::string condition(message);
    const std::string trace(stackTrace);
    for (auto& subscriber : targets) (*subscriber)(condition, trace, type);
}

int Log::Subscribe(Subscriber subscriber) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // Handles count up from 1 and are not handed out again, so an old handle does not remove a
    // newer subscriber.
    int handle = s.nextHandle++;
    s.subscribers.emplace_back(handle, std::make_shared<Subscriber>(std::move(subscriber)));
    return handle;
}

void Log::Unsubscribe(int handle) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.subscribers, [handle](const auto& entry) { return entry.first == handle; });
}

void Log::SetEnabled(bool enabled) { State().enabled.store(enabled); }
bool Log::Enabled() { return State().enabled.load(); }

void Log::SetStderrSink(bool on) {
    std::lock_guard lock(State().mutex);
    State().toStderr = on;
}

bool Log::SetFileSink(const std::string& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // The previous file is closed first, so if the new one cannot be opened there is no file sink
    // at all.
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    if (path.empty()) return true;
    s.file = std::fopen(path.c_str(), "ab");
    return s.file != nullptr;
}

}  // namespace engine
