#pragma once
// A list of callbacks (a button's click, a scroll view's value change). Invoke calls the listeners
// present when it starts, in the order added; a listener may add or remove listeners (itself
// included) or destroy the control that owns the list while it runs: removed listeners that have
// not run yet are skipped, added ones wait for the next Invoke. Main thread only.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;
    using Id = uint64_t;

    Id AddListener(Listener listener) {
        if (!listener) return 0;
        Id id = ++m_state->next;
        m_state->listeners.push_back({id, std::make_shared<Listener>(std::move(listener))});
        return id;
    }
    void RemoveListener(Id id) {
        auto& l = m_state->listeners;
        for (auto it = l.begin(); it != l.end(); ++it)
            if (it->id == id) {
                l.erase(it);
                return;
            }
    }
    void RemoveAllListeners() { m_state->listeners.clear(); }
    size_t listenerCount() const { return m_state->listeners.size(); }

    // Allocates nothing: listeners are kept in the order of their ids, so the walk resumes after
    // the last id it called, up to the newest id present when it started.
    void Invoke(Args... args) {
        auto state = m_state;  // the owner may be destroyed by a listener
        const Id newest = state->next;
        Id last = 0;
        for (;;) {
            auto& l = state->listeners;
            auto it = std::upper_bound(l.begin(), l.end(), last, [](Id id, const Entry& e) { return id < e.id; });
            if (it == l.end() || it->id > newest) return;
            last = it->id;
            std::shared_ptr<Listener> fn = it->fn;  // the listener may remove itself
            (*fn)(args...);
        }
    }

private:
    struct Entry {
        Id id;
        std::shared_ptr<Listener> fn;
    };
    struct State {
        std::vector<Entry> listeners;
        Id next = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace engine
