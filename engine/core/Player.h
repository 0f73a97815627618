#pragma once
// The player: one per process (tests make one per test). Owns the clock, the scenes, the behaviour
// lists, the routine scheduler, the main-thread queue and the worker pool, and runs frames in one
// fixed order:
//   advance time -> platform events (input, window, low memory, messages, posted completions)
//   -> fixed steps (FixedUpdate, physics systems) -> Start of new components -> Update
//   -> HTTP progress and routines -> tweens -> LateUpdate -> render -> immediate-mode GUI (Gui systems,
//   the components' OnGUI, AfterGui systems)
//   -> end of frame (deferred destroys, end-of-frame routines).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/Component.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Routine.h"

namespace engine {

class Scene;
class SceneObject;

// Where engine modules hook per-frame work.
enum class Phase {
    PlatformEvents,  // before the posted completions are drained
    FixedStep,       // after FixedUpdate, once per fixed step (physics)
    BeforeRoutines,  // after Update: HTTP progress
    Tweens,          // after the routines, before LateUpdate, which then sees this frame's values
    Render,
    Gui,       // before the components' OnGUI (an immediate-mode GUI begins its frame)
    AfterGui,  // after every OnGUI (the GUI's frame is finished and drawn)
    EndOfFrame,
    Count
};

struct PlayerOptions {
    std::shared_ptr<IClock> clock;  // system clock when null
    AsyncMode asyncMode = AsyncMode::Threaded;
    int workerThreads = 2;
    float fixedDeltaTime = 0.02f;
    int maxFixedStepsPerFrame = 8;
    // Threaded mode: network bodies whose handlers allow it are received on the HTTP module's
    // transfer thread. Tests on a manual clock turn it off, so a transfer moves only with their
    // frames and a time-out on that clock cannot run ahead of a thread still waiting for the CPU.
    bool transferThread = true;
};

class Player {
public:
    explicit Player(PlayerOptions options = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    static Player& Current();
    static Player* TryCurrent();
    // Unique per player made in this process (a new player may reuse an old one's address).
    uint64_t serial() const { return m_serial; }
    static bool IsMainThread();

    void RunFrame();
    // Runs `count` frames; with a manual clock, advances it by `dt` before each.
    void RunFrames(int count, double dt = 1.0 / 60.0);
    // Runs frames until the predicate holds; false when `maxFrames` ran out first.
    bool RunUntil(const std::function<bool()>& predicate, int maxFrames = 10000, double dt = 1.0 / 60.0);

    ManualClock* manualClock() const;
    IClock& clock() const { return *m_clock; }
    MainThreadQueue& queue() { return m_queue; }
    AsyncMode asyncMode() const { return m_options.asyncMode; }
    bool transferThread() const { return m_options.asyncMode == AsyncMode::Threaded && m_options.transferThread; }

    // Per-frame hooks of engine modules, run in registration order within their phase.
    int AddSystem(Phase phase, std::function<void()> system);
    void RemoveSystem(int handle);

    // Routine scheduling (see Routine.h). Hostless routines run until they finish or are stopped.
    RoutineId StartRoutine(Routine routine, Component* host = nullptr);
    void StopRoutine(RoutineId id);
    void StopRoutinesOf(const Component* host);
    size_t runningRoutines() const;
    // Some running routine waits for game or clock time to pass (WaitForSeconds...), so frames
    // must keep their real pace for it.
    bool RoutinesWaitOnTime() const;

    // Quit requested by Application::Quit.
    bool quitRequested() const { return m_quitRequested; }
    int exitCode() const { return m_exitCode; }
    void RequestQuit(int exitCode) {
        m_quitRequested = true;
        m_exitCode = exitCode;
    }

    // Engine internals used by components, scene objects and scenes.
    struct TimeState {
        double time = 0, unscaledTime = 0, fixedTime = 0, levelLoadTime = 0;
        float deltaTime = 0, unscaledDeltaTime = 0, timeScale = 1, fixedDeltaTime = 0.02f;
        int64_t frameCount = 0;
        double startClock = 0, lastClock = 0;
    };
    TimeState& timeState() { return m_time; }
    void RegisterLive(Component* component);
    void UnregisterLive(Component* component);
    void QueueDestroy(Object* object);
    // Destroyed objects are freed at the end of the frame, so code still on the stack that
    // touched them (an Update that destroyed its own object) never reads freed memory.
    void Bury(std::unique_ptr<Object> object) { m_graveyard.push_back(std::move(object)); }
    struct Scenes;
    Scenes& scenes() { return *m_scenes; }
    void SubmitWork(std::function<void()> work);

private:
    void AdvanceTime();
    void RunSystems(Phase phase);
    void RunRoutines(RoutinePhase phase);
    void RunDeferredDestroys();
    void Compact();
    struct Workers;

    PlayerOptions m_options;
    std::shared_ptr<IClock> m_clock;
    TimeState m_time;
    MainThreadQueue m_queue;
    std::vector<Component*> m_live;      // OnEnable'd components in enable order; null = removed
    size_t m_liveHoles = 0;
    std::vector<Ref<Object>> m_destroyQueue;
    std::vector<std::unique_ptr<Object>> m_graveyard;
    struct SystemEntry {
        int handle;
        Phase phase;
        std::function<void()> fn;
    };
    std::vector<SystemEntry> m_systems;
    int m_nextSystem = 1;
    struct RoutineEntry;
    std::vector<std::unique_ptr<RoutineEntry>> m_routines;
    RoutineId m_nextRoutine = 1;
    std::unique_ptr<Scenes> m_scenes;
    std::unique_ptr<Workers> m_workers;
    bool m_quitRequested = false;
    int m_exitCode = 0;
    bool m_inFrame = false;
    uint64_t m_serial = 0;
};

}  // namespace engine
