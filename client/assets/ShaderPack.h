#pragma once
// The pack of shared shaders and materials ("assets/ui/material.qpak"), opened once and kept:
// Utility's shader helpers (client/util) reach it through the IShaderPack it is installed as, since
// util sits below the asset manager. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "client/util/Utility.h"

namespace kelvo {

class BundleRequest;

class ShaderPack final : public IShaderPack {
public:
    // Opens the pack synchronously (priority 1) when packs are in use and none is held.
    void Preload() override;
    // The pack's answer for `name` while it is open (null when it has no such shader); nothing
    // when no open pack is held, so that the caller falls back to the built-in shaders.
    std::optional<std::shared_ptr<engine::Shader>> Find(const std::string& name) override;
    // Unloads the held pack at once and forgets it.
    void UnloadNow() override;

    // The held pack request; null when none is held.
    const std::shared_ptr<BundleRequest>& shaderReq() const { return m_request; }

private:
    std::shared_ptr<BundleRequest> m_request;
};

}  // namespace kelvo
