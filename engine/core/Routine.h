#pragma once
// Routines: C++20 coroutines resumed only by the player loop on the main thread.
//
//   engine::Routine Blink(engine::Ref<Light> light) {
//       while (light) { light->Toggle(); co_await engine::WaitForSeconds{0.5}; }
//   }
//   component->StartCoroutine(Blink(light));
//
// Calling a routine function runs it up to its first suspension. A routine started on a host
// component stops when the host is destroyed or its object deactivated, or by StopCoroutine.
// Rules: take parameters by value or Ref, never capture in a lambda coroutine, never co_await
// under a lock. An exception escaping a routine is logged with the routine's name.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/Awaitable.h"

namespace engine {

// Resume on the next frame.
struct NextFrame {};
// Resume at the end of this frame, after rendering and the GUI.
struct WaitForEndOfFrame {};
// Resume once this much scaled game time has passed (never while the time scale is 0).
// `background`: the wait of a periodic sweep that nothing the player waits for depends on, so it
// does not hold frames to their pace (Player::RoutinesWaitOnTime ignores it).
struct WaitForSeconds {
    double seconds;
    bool background = false;
};
// Resume once this much clock time has passed, whatever the time scale.
struct WaitForSecondsRealtime {
    double seconds;
};
// Resume on the first frame the predicate is true / false. Checked once per frame.
// The predicate must be a named variable:
//     auto loaded = [request] { return request->isDone(); };
//     co_await engine::WaitUntil{loaded};
// g++ 12 destroys a lambda written inside a co_await expression twice, so a temporary predicate
// is refused at compile time.
struct WaitUntil {
    template <class F>
        requires std::is_lvalue_reference_v<F>
    explicit WaitUntil(F&& f) : predicate(f) {}
    std::function<bool()> predicate;
};
struct WaitWhile {
    template <class F>
        requires std::is_lvalue_reference_v<F>
    explicit WaitWhile(F&& f) : predicate(f) {}
    std::function<bool()> predicate;
};

enum class RoutinePhase { Update, EndOfFrame };

namespace detail {
class Wait {
public:
    virtual ~Wait() = default;
    virtual bool Ready(RoutinePhase phase) const = 0;
    // Waits for an amount of game or clock time to pass.
    virtual bool OnTime() const { return false; }
};
int64_t CurrentFrame();
std::unique_ptr<Wait> MakeEndOfFrameWait();
std::unique_ptr<Wait> MakeTimeWait(double seconds, bool realtime, bool background = false);
std::unique_ptr<Wait> MakePredicateWait(std::function<bool()> predicate, bool resumeWhen);
std::unique_ptr<Wait> MakeAwaitableWait(std::shared_ptr<const IAwaitable> awaitable);
}  // namespace detail

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle handle) : m_handle(handle) {}
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(m_handle); }
    bool done() const { return !m_handle || m_handle.done(); }
    const std::string& name() const;
    Routine&& Named(std::string name) &&;
    std::exception_ptr error() const;

    // Moves the routine on when what it waits for is ready. Returns true once it has finished.
    // Main thread, player loop only.
    bool Advance(RoutinePhase phase);
    // Suspended in WaitForSeconds (other than a background one) or WaitForSecondsRealtime, itself or
    // in the routine it awaits.
    bool WaitsOnTime() const;

private:
    void Reset() {
        if (m_handle) m_handle.destroy();
        m_handle = {};
    }
    Handle m_handle;
};

struct Routine::promise_type {
    std::unique_ptr<detail::Wait> wait;
    // NextFrame is by far the most common wait: kept inline so resuming allocates nothing.
    int64_t waitFrame = -1;
    Routine child;
    std::exception_ptr error;
    std::string name;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    struct WaitAwaiter {
        promise_type* promise;
        std::unique_ptr<detail::Wait> wait;
        bool ready;
        bool await_ready() const noexcept { return ready; }
        void await_suspend(std::coroutine_handle<>) noexcept { promise->wait = std::move(wait); }
        void await_resume() const noexcept {}
    };
    struct FrameAwaiter {
        promise_type* promise;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) noexcept { promise->waitFrame = detail::CurrentFrame(); }
        void await_resume() const noexcept {}
    };
    struct ChildAwaiter {
        promise_type* promise;
        Routine child;
        bool await_ready() const noexcept { return child.done(); }
        void await_suspend(std::coroutine_handle<>) noexcept { promise->child = std::move(child); }
        void await_resume() {
            // The child lives either here (finished before suspending) or in the promise.
            std::exception_ptr failed = child.valid() ? child.error() : promise->child.error();
            promise->child = Routine();
            if (failed) std::rethrow_exception(failed);
        }
    };

    FrameAwaiter await_transform(NextFrame) { return {this}; }
    WaitAwaiter await_transform(WaitForEndOfFrame) { return {this, detail::MakeEndOfFrameWait(), false}; }
    WaitAwaiter await_transform(WaitForSeconds w) { return {this, detail::MakeTimeWait(w.seconds, false, w.background), false}; }
    WaitAwaiter await_transform(WaitForSecondsRealtime w) { return {this, detail::MakeTimeWait(w.seconds, true), false}; }
    // The predicate is moved out, so a second destruction of the operand (see WaitUntil) is harmless.
    WaitAwaiter await_transform(WaitUntil&& w) {
        bool ready = w.predicate && w.predicate();
        return {this, detail::MakePredicateWait(std::move(w.predicate), true), ready};
    }
    WaitAwaiter await_transform(WaitWhile&& w) {
        bool ready = !w.predicate || !w.predicate();
        return {this, detail::MakePredicateWait(std::move(w.predicate), false), ready};
    }
    template <class T, class = std::enable_if_t<std::is_base_of_v<IAwaitable, T>>>
    WaitAwaiter await_transform(const std::shared_ptr<T>& awaitable) {
        bool ready = !awaitable || awaitable->IsDone();
        return {this, detail::MakeAwaitableWait(awaitable), ready};
    }
    ChildAwaiter await_transform(Routine&& child) { return {this, std::move(child)}; }
};

inline const std::string& Routine::name() const {
    static const std::string unnamed = "routine";
    return m_handle ? m_handle.promise().name : unnamed;
}

inline Routine&& Routine::Named(std::string name) && {
    if (m_handle) m_handle.promise().name = std::move(name);
    return std::move(*this);
}

inline std::exception_ptr Routine::error() const { return m_handle ? m_handle.promise().error : nullptr; }

}  // namespace engine
