/*
 * Carries jobs to the thread that calls Drain. Async::Run uses this to bring a completion back
 * after its work has run on a worker, or queues both together in inline mode.
 */
#include "engine/core/MainThreadQueue.h"

#include "engine/core/Player.h"

namespace engine {

void MainThreadQueue::Post(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
}

void MainThreadQueue::Drain() {
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(m_mutex);
        // Swapping lets jobs run unlocked, so they may post more; those wait for the next Drain.
        jobs.swap(m_jobs);
    }
    for (auto& job : jobs) job();
}

bool MainThreadQueue::Empty() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.empty();
}

void Async::Run(std::function<void()> work, std::function<void()> completion) {
    Player& player = Player::Current();
    if (player.asyncMode() == AsyncMode::Inline) {
        // Even inline, nothing runs before Run returns.
        player.queue().Post([work = std::move(work), completion = std::move(completion)] {
            if (work) work();
            if (completion) completion();
        });
        return;
    }
    // The worker keeps this bare pointer, so the queue must outlive submitted work.
    MainThreadQueue* queue = &player.queue();
    player.SubmitWork([work = std::move(work), completion = std::move(completion), queue]() mutable {
        if (work) work();
        if (completion) queue->Post(std::move(completion));
    });
}

AsyncMode Async::mode() { return Player::Current().asyncMode(); }

}  // namespace engine
