/*
 * Runs the game loop: one player at a time owns the clock, scenes, live components, routines,
 * per-frame systems and worker threads. RunFrame advances time and then takes them through fixed
 * phases on the main thread. Callbacks may add or remove things while a list is being walked, so
 * removal just leaves a null or a stopped mark, and the lists are closed up at set points.
 * Blocking work goes to the workers, or to the main-thread queue when there are none.
 */
#include "engine/core/Player.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerScenes.h"
#include "engine/core/SceneObject.h"

namespace engine {
namespace {
Player* g_current = nullptr;
uint64_t g_nextSerial = 1;
std::thread::id g_mainThread;
}  // namespace

// `hosted` tells a routine started without a host from one whose host has died, since `host` reads
// null for both. Entries live on the heap, so a reference to one stays valid while m_routines
// grows.
struct Player::RoutineEntry {
    RoutineId id;
    Routine routine;
    Ref<Component> host;
    bool hosted;
    bool stopped = false;
};

struct Player::Workers {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    bool stopping = false;

    // Threads start in the constructor body, when every member Loop reads, `stopping` included,
    // has been initialised.
    explicit Workers(int count) {
        for (int i = 0; i < count; ++i) threads.emplace_back([this] { Loop(); });
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& t : threads) t.join();
    }
    void Submit(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Finish queued work before stopping so every completion is posted.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Run with the mutex released, so other workers can take jobs and this job can submit
            // more.
            job();
        }
    }
};

Player::Player(PlayerOptions options) : m_options(std::move(options)) {
    assert(g_current == nullptr && "one player at a time");
    g_current = this;
    m_serial = g_nextSerial++;
    g_mainThread = std::this_thread::get_id();
    m_clock = m_options.clock ? m_options.clock : std::make_shared<SystemClock>();
    m_time.fixedDeltaTime = m_options.fixedDeltaTime;
    // Taken from the clock now, so the first frame's delta covers the time since construction and
    // not the clock's whole reading.
    m_time.startClock = m_time.lastClock = m_clock->Now();
    m_scenes = std::make_unique<Scenes>();
    m_scenes->persistent = std::make_unique<Scene>("DontDestroyOnLoad", -1);
    m_scenes->persistent->SetHandle(m_scenes->nextHandle++);
    auto first = std::make_unique<Scene>("Main", -1);
    first->SetHandle(m_scenes->nextHandle++);
    m_scenes->active = first.get();
    m_scenes->loaded.push_back(std::move(first));
    if (m_options.asyncMode == AsyncMode::Threaded && m_options.workerThreads > 0)
        m_workers = std::make_unique<Workers>(m_options.workerThreads);
}

Player::~Player() {
    // Let workers finish, then run their completions so nothing posted is lost silently.
    m_workers.reset();
    m_queue.Drain();
    for (auto& entry : m_routines) entry->stopped = true;
    m_routines.clear();
    for (auto& scene : m_scenes->loaded) scene->DestroyAll();
    m_scenes->persistent->DestroyAll();
    // Second round for jobs and routines added while the scenes were torn down. The workers are
    // gone by now, so SubmitWork posts to this queue as well.
    m_queue.Drain();
    m_routines.clear();
    m_graveyard.clear();
    m_scenes.reset();
    m_graveyard.clear();
    // Cleared last, so code run by the teardown above can still call Current().
    g_current = nullptr;
}

Player& Player::Current() {
    assert(g_current && "no player is running");
    return *g_current;
}

Player* Player::TryCurrent() { return g_current; }

bool Player::IsMainThread() { return std::this_thread::get_id() == g_mainThread; }

ManualClock* Player::manualClock() const { return dynamic_cast<ManualClock*>(m_clock.get()); }

void Player::AdvanceTime() {
    double now = m_clock->Now();
    // A clock that steps back counts as no time passed. With 0.1 s elapsed and a timeScale of 0.5,
    // unscaledDeltaTime is 0.1 and deltaTime 0.05.
    double elapsed = std::max(0.0, now - m_time.lastClock);
    m_time.lastClock = now;
    m_time.unscaledDeltaTime = static_cast<float>(elapsed);
    m_time.unscaledTime += elapsed;
    m_time.deltaTime = static_cast<float>(elapsed * m_time.timeScale);
    m_time.time += elapsed * m_time.timeScale;
    ++m_time.frameCount;
}

void Player::RunFrame() {
    assert(IsMainThread());
    m_inFrame = true;
    AdvanceTime();

    Input::BeginFrame();
    RunSystems(Phase::PlatformEvents);
    Application::DeliverLowMemory();
    m_queue.Drain();

    // Fixed steps catch up with scaled time, bounded so a long stall cannot spiral.
    if (m_time.fixedDeltaTime > 0) {
        int steps = 0;
        // With steps of 0.02 and time going from 0 to 0.05, this runs two steps and leaves
        // fixedTime at 0.04; the other 0.01 counts towards the next frame. The small margin keeps
        // rounding from delaying a step that is exactly due.
        while (m_time.fixedTime + m_time.fixedDeltaTime <= m_time.time + 1e-9) {
            if (steps == m_options.maxFixedStepsPerFrame) {
                // Drops the backlog. With a limit of 5 and steps of 0.02, a 1 s stall runs five
                // steps and the remaining 0.9 s is never simulated.
                m_time.fixedTime = m_time.time;
                break;
            }
            m_time.fixedTime += m_time.fixedDeltaTime;
            ++steps;
            // The count is taken first, so components registered by a callback are left out of
            // this pass. Indexing survives the vector growing, and a component unregistered
            // meanwhile reads as null.
            for (size_t i = 0, n = m_live.size(); i < n; ++i) {
                Component* c = m_live[i];
                if (c && c->m_started && (c->m_callbacks & Component::kFixedUpdate)) c->FixedUpdate();
            }
            RunSystems(Phase::FixedStep);
        }
    }

    // Start runs for components that became live since the last pass, including ones created by Start.
    for (size_t i = 0; i < m_live.size(); ++i) {
        Component* c = m_live[i];
        if (c && !c->m_started) {
            c->m_started = true;
            c->Start();
        }
    }

    // Components made live during this pass wait for their Start next frame.
    for (size_t i = 0, n = m_live.size(); i < n; ++i) {
        Component* c = m_live[i];
        if (c && c->m_started && (c->m_callbacks & Component::kUpdate)) c->Update();
    }

    RunSystems(Phase::BeforeRoutines);
    RunRoutines(RoutinePhase::Update);
    RunSystems(Phase::Tweens);

    for (size_t i = 0, n = m_live.size(); i < n; ++i) {
        Component* c = m_live[i];
        if (c && c->m_started && (c->m_callbacks & Component::kLateUpdate)) c->LateUpdate();
    }

    RunSystems(Phase::Render);
    RunSystems(Phase::Gui);
    for (size_t i = 0, n = m_live.size(); i < n; ++i) {
        Component* c = m_live[i];
        if (c && c->m_started && (c->m_callbacks & Component::kGUI)) c->OnGUI();
    }
    RunSystems(Phase::AfterGui);

    RunSystems(Phase::EndOfFrame);
    // Runs before the end-of-frame routines, so they no longer see objects destroyed during the
    // frame. The second call below takes what those routines destroy.
    RunDeferredDestroys();
    RunRoutines(RoutinePhase::EndOfFrame);
    RunDeferredDestroys();
    // Slots move and the graveyard is freed here, after the last walk over m_live in the frame.
    Compact();
    m_inFrame = false;
}

// `dt` matters with a ManualClock; with another clock the frames take whatever time it reports.
void Player::RunFrames(int count, double dt) {
    ManualClock* manual = manualClock();
    for (int i = 0; i < count; ++i) {
        if (manual) manual->Advance(dt);
        RunFrame();
    }
}

// The predicate is tested before each frame and once more after the last, so one that already
// holds runs no frame, and a maxFrames of 0 just tests it.
bool Player::RunUntil(const std::function<bool()>& predicate, int maxFrames, double dt) {
    ManualClock* manual = manualClock();
    for (int i = 0; i < maxFrames; ++i) {
        if (predicate()) return true;
        if (manual) manual->Advance(dt);
        RunFrame();
    }
    return predicate();
}

int Player::AddSystem(Phase phase, std::function<void()> system) {
    assert(IsMainThread() && "per-frame systems are added on the main thread");
    int handle = m_nextSystem++;
    m_systems.push_back({handle, phase, std::move(system)});
    return handle;
}

// Empties the function but keeps the entry, since a system may remove itself or another while
// RunSystems is indexing the list. The next RunSystems to finish erases it.
void Player::RemoveSystem(int handle) {
    for (auto& s : m_systems)
        if (s.handle == handle) s.fn = nullptr;
}

void Player::RunSystems(Phase phase) {
    // The size is read again each time, so a system added for this phase by a running one still
    // runs in this pass.
    for (size_t i = 0; i < m_systems.size(); ++i) {
        if (m_systems[i].phase != phase || !m_systems[i].fn) continue;
        auto fn = m_systems[i].fn;  // a system may add or remove systems
        fn();
    }
    std::erase_if(m_systems, [](const SystemEntry& s) { return !s.fn; });
}

RoutineId Player::StartRoutine(Routine routine, Component* host) {
    assert(IsMainThread() && "routines start on the main thread");
    if (!routine.valid()) return 0;
    // Such a routine never reaches RunRoutines, so its error has to be logged here. The caller
    // gets 0, the same as for an invalid routine.
    if (routine.done()) {
        if (auto error = routine.error()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                Log::Exception("routine '" + routine.name() + "' failed: " + e.what());
            } catch (...) {
                Log::Exception("routine '" + routine.name() + "' failed with an unknown exception");
            }
        }
        return 0;
    }
    auto entry = std::make_unique<RoutineEntry>();
    entry->id = m_nextRoutine++;
    entry->routine = std::move(routine);
    entry->host = host;
    entry->hosted = host != nullptr;
    RoutineId id = entry->id;
    m_routines.push_back(std::move(entry));
    return id;
}

// Marks the entry without erasing it, because the caller may be a routine that RunRoutines is
// advancing at this moment.
void Player::StopRoutine(RoutineId id) {
    for (auto& entry : m_routines)
        if (entry->id == id) entry->stopped = true;
}

void Player::StopRoutinesOf(const Component* host) {
    for (auto& entry : m_routines)
        if (entry->hosted && entry->host.get() == host) entry->stopped = true;
}

size_t Player::runningRoutines() const {
    size_t n = 0;
    for (auto& entry : m_routines) n += !entry->stopped;
    return n;
}

bool Player::RoutinesWaitOnTime() const {
    for (const auto& entry : m_routines)
        if (!entry->stopped && entry->routine.WaitsOnTime()) return true;
    return false;
}

void Player::RunRoutines(RoutinePhase phase) {
    // Routines started during this pass wait for the next call, which may be the end-of-frame one
    // of the same frame.
    for (size_t i = 0, n = m_routines.size(); i < n; ++i) {
        RoutineEntry& entry = *m_routines[i];
        if (entry.stopped) continue;
        if (entry.hosted) {
            Component* host = entry.host.get();
            // A host that is gone, detached or inactive ends its routine for good; activating the
            // host again does not resume it.
            if (!host || !host->sceneObject() || !host->sceneObject()->activeInHierarchy()) {
                entry.stopped = true;
                continue;
            }
        }
        bool finished = false;
        try {
            finished = entry.routine.Advance(phase);
        } catch (...) {
            // An exception that gets out of Advance ends this routine and lets the others go on.
            finished = true;
        }
        if (!finished) continue;
        entry.stopped = true;
        if (auto error = entry.routine.error()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                Log::Exception("routine '" + entry.routine.name() + "' failed: " + e.what());
            } catch (...) {
                Log::Exception("routine '" + entry.routine.name() + "' failed with an unknown exception");
            }
        }
    }
    std::erase_if(m_routines, [](const std::unique_ptr<RoutineEntry>& e) { return e->stopped; });
}

void Player::RegisterLive(Component* component) {
    component->m_slot = static_cast<int32_t>(m_live.size());
    // Read once per registration, so a later change in what WantedCallbacks returns has no effect
    // until the component is registered again.
    component->m_callbacks = component->WantedCallbacks();
    m_live.push_back(component);
}

void Player::UnregisterLive(Component* component) {
    // The slot must still hold this very component. A second call finds slot -1 and changes
    // nothing, so holes are not counted twice.
    if (component->m_slot >= 0 && component->m_slot < static_cast<int32_t>(m_live.size()) && m_live[component->m_slot] == component) {
        m_live[component->m_slot] = nullptr;
        ++m_liveHoles;
    }
    component->m_slot = -1;
}

void Player::Compact() {
    // Freeing objects can put more into the graveyard. Moving the contents out first keeps the
    // container from changing while it is being cleared, and the loop repeats until nothing new
    // arrives.
    while (!m_graveyard.empty()) {
        auto dead = std::move(m_graveyard);
        m_graveyard.clear();
        dead.clear();
    }
    if (m_liveHoles == 0) return;
    size_t out = 0;
    for (size_t i = 0; i < m_live.size(); ++i) {
        if (!m_live[i]) continue;
        // Slots {a, null, c} become {a, c}, and c's m_slot goes from 2 to 1 so that UnregisterLive
        // still finds it.
        m_live[i]->m_slot = static_cast<int32_t>(out);
        m_live[out++] = m_live[i];
    }
    m_live.resize(out);
    m_liveHoles = 0;
}

void Player::QueueDestroy(Object* object) { m_destroyQueue.emplace_back(object); }

void Player::RunDeferredDestroys() {
    // Destroying an object may queue others, so batches are taken until none is left. An entry
    // whose object has gone in the meantime reads as null and is skipped.
    while (!m_destroyQueue.empty()) {
        auto batch = std::move(m_destroyQueue);
        m_destroyQueue.clear();
        for (auto& ref : batch)
            if (Object* object = ref.get()) Object::DestroyImmediate(object);
    }
}

// Without workers the work runs on the main thread when the queue is next drained, and blocks that
// frame for as long as it takes.
void Player::SubmitWork(std::function<void()> work) {
    if (m_workers)
        m_workers->Submit(std::move(work));
    else
        m_queue.Post(std::move(work));
}

}  // namespace engine
