#pragma once
// A scene loaded by the scene queue's executor: its pack and dependencies first (when it has a
// pack), then the engine's asynchronous scene load. With activation held back the request ends
// once the load reaches 0.9. On completion the scene becomes the active scene.
#include <memory>

#include "client/assets/SceneAssetRequest.h"
#include "engine/core/AsyncOperation.h"

namespace kelvo {

class SceneAssetRequestAsync : public SceneAssetRequest {
public:
    using SceneAssetRequest::SceneAssetRequest;

    bool isAsync() const override { return true; }
    void Load() override;
    bool Update() override;
    float progress() const override;
    void Unload() override;

    const std::shared_ptr<engine::AsyncOperation>& operation() const { return m_operation; }

private:
    void StartSceneLoad();

    std::shared_ptr<engine::AsyncOperation> m_operation;
};

}  // namespace kelvo
