/*
 * Works through the shared lists inside a coroutine on the host, holding at most one request at a
 * time. Start and Stop raise m_generation, and Run remembers the value it was started with, so a
 * routine that ends late cannot disturb the state of its successor. An executor without a living
 * host stays stopped until it is replaced by one that has a host.
 */
#include "client/assets/LoadExecutor.h"

#include "client/assets/AssetRequest.h"
#include "engine/core/Time.h"

namespace kelvo {

LoadExecutor::LoadExecutor(std::shared_ptr<LoadLists> lists, engine::Component* host)
    : m_lists(std::move(lists)), m_host(host) {}

LoadExecutor::~LoadExecutor() = default;

void LoadExecutor::Start(int64_t frame) {
    Stop();
    FrameCount = frame;
    LoadingAsset.reset();
    m_current.reset();
    engine::Component* host = m_host.get();
    if (!host) return;
    m_running = true;
    // shared_from_this requires that a shared_ptr already owns the executor. The routine keeps
    // that copy, so the executor lives at least as long as its coroutine frame.
    m_routine = host->StartCoroutine(Run(shared_from_this(), ++m_generation).Named("LoadExecutor"));
}

void LoadExecutor::Stop() {
    ++m_generation;
    m_running = false;
    if (m_routine != 0) {
        if (engine::Component* host = m_host.get()) host->StopCoroutine(m_routine);
        m_routine = 0;
    }
}

bool LoadExecutor::running() const { return m_running; }

engine::Routine LoadExecutor::Run(std::shared_ptr<LoadExecutor> self, uint64_t generation) {
    struct Ended {
        LoadExecutor* executor;
        uint64_t generation;
        // Reached when the routine ends for any reason, a throwing Load or Update included.
        ~Ended() {
            // A routine started with generation 2 finds 3 or more here once Stop has run, and
            // leaves the flag alone.
            if (executor->m_generation == generation) executor->m_running = false;
        }
    } ended{self.get(), generation};
    for (;;) {
        // Take.
        self->LoadingAsset.reset();
        self->m_current.reset();
        std::shared_ptr<AssetRequest> request;
        LoadLists& lists = *self->m_lists;
        auto& list = !lists.priority.empty() ? lists.priority : lists.wait;
        if (!list.empty()) {
            request = std::move(list.front());
            list.pop_front();
        }
        // A request that became done while it waited is dropped without a Load, and costs one
        // frame just as an empty list does.
        if (!request || request->isDone()) {
            self->FrameCount = engine::Time::frameCount();
            co_await engine::NextFrame{};
            continue;
        }
        self->LoadingAsset = request->name;
        self->m_current = request;
        request->Load();
        // No stamp is made in the frame of the Load. If the last stamp was in frame 10, the
        // request is taken in 11 and first updated and stamped in 12, which is the gap of one
        // frame that the watchdog tolerates.
        co_await engine::NextFrame{};
        // Step.
        for (;;) {
            bool more = request->Update();
            self->FrameCount = engine::Time::frameCount();
            co_await engine::NextFrame{};
            if (!more) break;
        }
    }
}

}  // namespace kelvo
