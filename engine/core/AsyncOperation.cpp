/*
 * Holds completion callbacks until the operation finishes, then runs each once.
 */
#include "engine/core/AsyncOperation.h"

namespace engine {

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
    if (m_done) {
        callback(*this);
        return;
    }
    m_callbacks.push_back(std::move(callback));
}

void AsyncOperation::Complete() {
    if (m_done) return;
    m_done = true;
    m_progress = 1.0f;
    // Already marked done, so callbacks registered from a callback run at once.
    auto callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto& callback : callbacks) callback(*this);
}

}  // namespace engine
