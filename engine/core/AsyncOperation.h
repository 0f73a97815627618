#pragma once
// A long engine operation (pack open, asset load, scene load) seen from the main thread.
#include <functional>
#include <vector>

#include "engine/core/Awaitable.h"

namespace engine {

class AsyncOperation : public IAwaitable {
public:
    bool IsDone() const override { return m_done; }
    bool isDone() const { return m_done; }
    // 0..1. Scene loads hold at 0.9 while activation is not allowed.
    float progress() const { return m_progress; }
    int priority = 0;
    bool allowSceneActivation = true;

    // Called once on the main thread when the operation finishes (at once if it already has).
    void OnCompleted(std::function<void(AsyncOperation&)> callback);

    // For the engine side that drives the operation.
    void SetProgress(float progress) { m_progress = progress; }
    void Complete();

private:
    bool m_done = false;
    float m_progress = 0.0f;
    std::vector<std::function<void(AsyncOperation&)>> m_callbacks;
};

}  // namespace engine
