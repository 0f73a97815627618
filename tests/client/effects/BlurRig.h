#pragma once
// A UI camera drawing one picture 1:1 into its own target, with the dual blur feature in the
// renderer's pipeline: Blur hands the feature a picture and a number of levels and returns the
// snapshot it published. Shared by the quality test and bench/effects; GL or null device alike.
// Needs a running player and RenderSystem; main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/effects/DualBlur.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/Texture2D.h"
#include "engine/render/RenderSystem.h"

namespace kelvo::blurtest {

class BlurRig {
public:
    BlurRig(engine::RenderSystem& render, int width, int height, std::shared_ptr<engine::Material> blurMaterial);
    ~BlurRig();

    // Runs one frame with a blur of `rgba` (width x height, rows top first) over `loop` levels;
    // the snapshot's pixels, rows top first (empty when the device keeps no pixels).
    std::vector<uint8_t> Blur(const std::vector<uint8_t>& rgba, int loop);
    // One frame with a blur of the picture already shown (for timing).
    void BlurAgain(int loop);

    // Shows or hides the rig's camera and picture (a program timing something else meanwhile).
    void SetActive(bool active);

    DualBlur& feature() { return *m_feature; }
    const std::shared_ptr<engine::RenderTexture>& target() const { return m_target; }

private:
    engine::RenderSystem& m_render;
    int m_width, m_height;
    std::shared_ptr<DualBlur> m_feature;
    std::shared_ptr<engine::Texture2D> m_picture;
    std::shared_ptr<engine::RenderTexture> m_target;
    engine::SceneObject* m_camera = nullptr;
    engine::SceneObject* m_quad = nullptr;
};

// A material of the UI material pack as the content build ships it (the demo package's
// "assets/ui/material.qpak", "Assets/UI/Material/<name>.mat"), with the pack's effect shaders
// ("DualBlur", "UIBlurBackground", "Effects/LensFlare") kept loaded; null with `error` when the
// package is not built.
std::shared_ptr<engine::Material> ShippedMaterial(const std::string& name, std::string* error);
std::shared_ptr<engine::Material> ShippedBlurMaterial(std::string* error);

}  // namespace kelvo::blurtest
