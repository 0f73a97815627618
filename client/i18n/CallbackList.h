#pragma once
// A list of parameterless callbacks told about one event (a language change, a new text table).
// Callbacks are compared by identity, so keep the handle Add returns to remove the callback later.
// The same handle may be added twice; Remove takes out its last occurrence. Main thread only.
#include <functional>
#include <memory>
#include <vector>

namespace kelvo {

class CallbackList {
public:
    using Fn = std::function<void()>;
    using Handle = std::shared_ptr<const Fn>;

    Handle Add(Fn fn) {
        auto handle = std::make_shared<const Fn>(std::move(fn));
        Add(handle);
        return handle;
    }
    void Add(const Handle& handle) {
        if (handle) m_callbacks.push_back(handle);
    }
    // True when the handle was registered.
    bool Remove(const Handle& handle) {
        for (auto it = m_callbacks.rbegin(); it != m_callbacks.rend(); ++it) {
            if (*it == handle) {
                m_callbacks.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }
    // Calls the callbacks registered when the call starts, in registration order; callbacks may add
    // or remove callbacks, which takes effect for the next Invoke. An exception stops the walk and
    // propagates to the caller.
    void Invoke() const {
        const std::vector<Handle> snapshot = m_callbacks;
        for (const Handle& handle : snapshot) {
            if (*handle) (*handle)();
        }
    }
    bool empty() const { return m_callbacks.empty(); }
    std::size_t size() const { return m_callbacks.size(); }
    void Clear() { m_callbacks.clear(); }

private:
    std::vector<Handle> m_callbacks;
};

}  // namespace kelvo
