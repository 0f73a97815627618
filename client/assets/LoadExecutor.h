#pragma once
// One worker of a load queue: a routine on the load host that takes a request (high list first),
// calls its Load, steps its Update once per frame until it returns false, then takes the next.
// FrameCount is stamped when idle and after each Update, which is what the watchdog reads.
// Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace kelvo {

class AssetRequest;

// The two first-in-first-out lists a queue's executors share.
struct LoadLists {
    std::deque<std::shared_ptr<AssetRequest>> priority;  // m_PriorityLoadList
    std::deque<std::shared_ptr<AssetRequest>> wait;      // m_WaitLoadList
};

class LoadExecutor : public std::enable_shared_from_this<LoadExecutor> {
public:
    LoadExecutor(std::shared_ptr<LoadLists> lists, engine::Component* host);
    ~LoadExecutor();

    int64_t FrameCount = 0;
    std::optional<std::string> LoadingAsset;

    // Stops the running routine, stamps `frame` and starts a fresh routine holding no request.
    void Start(int64_t frame);
    void Stop();
    bool running() const;
    // The request taken and not yet finished by this executor, or null. It outlives the routine
    // that took it (a throwing Load or Update ends the routine), so whoever restarts the executor
    // can settle it.
    const std::shared_ptr<AssetRequest>& current() const { return m_current; }
    // Forgets the current request and hands it over (null when there is none).
    std::shared_ptr<AssetRequest> TakeCurrent() { return std::move(m_current); }

private:
    static engine::Routine Run(std::shared_ptr<LoadExecutor> self, uint64_t generation);

    std::shared_ptr<LoadLists> m_lists;
    engine::Ref<engine::Component> m_host;
    engine::RoutineId m_routine = 0;
    uint64_t m_generation = 0;  // a stopped routine never touches the executor again
    bool m_running = false;
    std::shared_ptr<AssetRequest> m_current;
};

}  // namespace kelvo
