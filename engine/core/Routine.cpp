/*
 * Decides when a suspended routine may go on. Each kind of wait is a small object whose Ready is
 * polled with the current phase; the Make functions build it when a routine reaches co_await, and
 * the routine's promise holds it. Advance checks the pending child, frame mark or wait, resumes
 * the coroutine once that is satisfied and reports whether it has finished.
 */
#include "engine/core/Routine.h"

#include "engine/core/Time.h"

namespace engine {
namespace detail {
namespace {

class EndOfFrameWait final : public Wait {
public:
    EndOfFrameWait() : m_frame(Time::frameCount()) {}
    bool Ready(RoutinePhase phase) const override {
        // Awaited in frame 10, this is ready in the end-of-frame pass of frame 10. If that pass
        // did not reach it, any pass from frame 12 on resumes it.
        return phase == RoutinePhase::EndOfFrame || Time::frameCount() > m_frame + 1;
    }

private:
    int64_t m_frame;
};

class TimeWait final : public Wait {
public:
    TimeWait(double seconds, bool realtime, bool background)
        : m_realtime(realtime), m_background(background),
          m_until((realtime ? Time::realtimeSinceStartup() : Time::time()) + seconds), m_frame(Time::frameCount()) {}
    bool Ready(RoutinePhase phase) const override {
        // The frame test makes even a wait of zero seconds last until a later frame.
        if (phase != RoutinePhase::Update || Time::frameCount() <= m_frame) return false;
        double now = m_realtime ? Time::realtimeSinceStartup() : Time::time();
        return now >= m_until;
    }
    bool OnTime() const override { return !m_background; }

private:
    bool m_realtime;
    bool m_background;
    double m_until;
    int64_t m_frame;
};

class PredicateWait final : public Wait {
public:
    PredicateWait(std::function<bool()> predicate, bool resumeWhen) : m_predicate(std::move(predicate)), m_resumeWhen(resumeWhen) {}
    bool Ready(RoutinePhase phase) const override {
        if (phase != RoutinePhase::Update) return false;
        // An empty predicate counts as satisfied, so the routine does not hang on it.
        return !m_predicate || m_predicate() == m_resumeWhen;
    }

private:
    std::function<bool()> m_predicate;
    bool m_resumeWhen;
};

class AwaitableWait final : public Wait {
public:
    explicit AwaitableWait(std::shared_ptr<const IAwaitable> awaitable) : m_awaitable(std::move(awaitable)) {}
    bool Ready(RoutinePhase phase) const override {
        return phase == RoutinePhase::Update && (!m_awaitable || m_awaitable->IsDone());
    }

private:
    std::shared_ptr<const IAwaitable> m_awaitable;
};

}  // namespace

int64_t CurrentFrame() { return Time::frameCount(); }
std::unique_ptr<Wait> MakeEndOfFrameWait() { return std::make_unique<EndOfFrameWait>(); }
std::unique_ptr<Wait> MakeTimeWait(double seconds, bool realtime, bool background) {
    return std::make_unique<TimeWait>(seconds, realtime, background);
}
std::unique_ptr<Wait> MakePredicateWait(std::function<bool()> predicate, bool resumeWhen) {
    return std::make_unique<PredicateWait>(std::move(predicate), resumeWhen);
}
std::unique_ptr<Wait> MakeAwaitableWait(std::shared_ptr<const IAwaitable> awaitable) {
    return std::make_unique<AwaitableWait>(std::move(awaitable));
}

}  // namespace detail

bool Routine::WaitsOnTime() const {
    if (done()) return false;
    const promise_type& promise = m_handle.promise();
    // While a child is unfinished, its wait decides, down to the innermost routine.
    if (promise.child.valid() && !promise.child.done()) return promise.child.WaitsOnTime();
    return promise.wait && promise.wait->OnTime();
}

bool Routine::Advance(RoutinePhase phase) {
    if (done()) return true;
    promise_type& promise = m_handle.promise();
    if (promise.child.valid()) {
        // When the child finishes inside this call, the parent resumes at once instead of losing a
        // frame.
        if (!promise.child.done() && !promise.child.Advance(phase)) return false;
    } else if (promise.waitFrame >= 0) {
        if (phase != RoutinePhase::Update || Time::frameCount() <= promise.waitFrame) return false;
        promise.waitFrame = -1;
    } else if (promise.wait) {
        if (!promise.wait->Ready(phase)) return false;
        // Cleared before resuming, because the coroutine may reach its next co_await inside
        // resume() and store a new wait here, which a later reset would delete.
        promise.wait.reset();
    }
    m_handle.resume();
    return m_handle.done();
}

}  // namespace engine
