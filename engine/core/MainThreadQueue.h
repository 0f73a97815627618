#pragma once
// Completions posted by worker threads (or any thread) and run on the main thread at one point per
// frame, in posting order. Async::Run is how engine modules do blocking work off the main thread.
#include <deque>
#include <functional>
#include <mutex>

namespace engine {

class MainThreadQueue {
public:
    // Any thread.
    void Post(std::function<void()> job);
    // Main thread: runs everything posted before the call (jobs posted meanwhile wait a frame).
    void Drain();
    bool Empty() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

// Threaded: `work` runs on a worker thread, `completion` on the main thread at a later drain.
// Inline: both run on the main thread at the next drain (no worker). Chosen at player start.
enum class AsyncMode { Threaded, Inline };

class Async {
public:
    static void Run(std::function<void()> work, std::function<void()> completion);
    static AsyncMode mode();
};

}  // namespace engine
