#pragma once
// The dual blur render feature: on request it takes one snapshot of the UI camera's colour target,
// blurs it through a chain of passes that halve the size at each level (shader pass 0 of the blur
// material, bilinear taps) and double it back (pass 1), and publishes the result as the global
// texture "_TempTexture", which UI materials then sample at no further cost. In every frame of the
// UI camera the pass also draws the renderers its filter selects with the pass tags it lists.
//
//   camera 1920 x 1080, downsample 2, loop 2:
//     camera -> down0 960 x 540 -> down1 480 x 270 -> up0 960 x 540 -> "tempTexture" 1920 x 1080
//
// Requests: BlurImg::canShot, consumed by the first frame of a camera tagged "UICamera" that makes
// the blur. A request the pass cannot honour (no blur material, levels outside 1..16, a downsample
// below 1, a target that cannot be made) stays pending and is said once in the log until the
// next blur succeeds; nothing of the blur is drawn in such a frame.
//
// The snapshot is drawn into a target the pass keeps ("tempTexture", the camera's size, one sample,
// point filtering), made again only when the camera's size changes: a pooled temporary released at
// the end of the frame could be handed to another pass and overwrite the frozen background. The
// level targets are pooled temporaries held from the blur to the frame's cleanup. While nothing asks
// for a blur, the pass draws only its filtered renderers and allocates no target.
//
// Settings are copied into the pass by Create (the pipeline calls it when the feature is added;
// call it again after changing `setting`). Main thread, render phase.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/packs/Material.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/RenderTexture.h"

namespace kelvo {

class DualBlur : public engine::RenderFeature {
public:
    static constexpr int kMaxLevel = 16;
    static constexpr const char* kGlobalTexture = "_TempTexture";
    static constexpr const char* kUiCameraTag = "UICamera";
    static constexpr const char* kMissingMaterial = "材质没有找到";

    enum class RenderQueueType { Opaque, Transparent };

    struct FilterSettings {
        RenderQueueType renderQueueType = RenderQueueType::Opaque;
        uint32_t layerMask = 0xFFFFFFFFu;
        // The drawn rendering layer is bit (value - 1); values outside 1..32 select none.
        int renderingLayerMask = 32;
    };

    struct mysetting {
        engine::RenderPassEvent passEvent = engine::RenderPassEvent::AfterRenderingTransparents;
        FilterSettings filterSettings;
        std::shared_ptr<engine::Material> passMat;    // pass 0 down-samples, pass 1 up-samples
        std::shared_ptr<engine::Material> brightMat;  // optional; receives "_Brightness"
        int downsample = 2;                           // at least 1
        int loop = 2;                                 // 1 .. 16 levels
        float blur = 0.5f;                            // "_Blur" of passMat
        float brightness = 1;
        std::string passTag = "mypassTag";
        std::string RenderFeatureName = "双重Kawase模糊";
    };

    class CustomRenderPass : public engine::RenderPass {
    public:
        struct LEVEL {
            int down = 0, up = 0;  // shader property ids "_BlurMipDown<i>", "_BlurMipUp<i>"
        };
        static constexpr int maxLevel = kMaxLevel;

        CustomRenderPass(std::string passTag, const FilterSettings& filterSettings);

        std::shared_ptr<engine::Material> passMat, brightMat;
        int passdownsample = 1;
        int passloop = 1;
        float passblur = 4;
        float brightness = 1;
        int count = 0;  // snapshots made
        bool m_IsOpaque = true;
        engine::FilteringSettings m_FilteringSettings;
        std::vector<std::string> m_ShaderTagIdList{"SRPDefaultUnlit", "UniversalForward", "LightweightForward", "DualBlur"};
        bool isCreatedLevel = false;
        std::array<LEVEL, kMaxLevel> my_level{};
        engine::RenderTargetIdentifier passSource, depthSource;
        std::string passTag;

        void Setup(engine::RenderTargetIdentifier source, engine::RenderTargetIdentifier depth);
        void Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor& cameraTextureDescriptor) override;
        void Execute(engine::RenderContext& context, engine::RenderingData& renderingData) override;
        // Throws std::invalid_argument naming "cmd" when given none.
        void FrameCleanup(engine::CommandBuffer* cmd) override;

        // The target the last snapshot was drawn into (null before the first).
        const std::shared_ptr<engine::RenderTexture>& tempTexture() const { return m_tempTexture; }

    private:
        // Makes the blur of `renderingData`'s camera target; false (with the reason logged once)
        // when it cannot be made, in which case nothing is drawn.
        bool Blur(engine::RenderContext& context, const engine::RenderingData& renderingData);
        bool Acquire(const engine::RenderingData& renderingData, std::string* why);
        void ReleaseLevels();
        void Report(const std::string& why);

        engine::DrawingSettings m_drawing;
        std::shared_ptr<engine::RenderTexture> m_tempTexture;
        std::vector<std::shared_ptr<engine::RenderTexture>> m_down, m_up;
        std::string m_reported;
    };

    DualBlur();
    mysetting setting;
    std::unique_ptr<CustomRenderPass> mypass;

    // Builds the pass on first use (with passTag and filterSettings), then copies the pass event,
    // downsample, loop, blur, brightness and both materials into it. A later call keeps the pass
    // and its snapshot and copies the settings again, the filter included.
    void Create() override;
    void AddRenderPasses(engine::CameraRenderer& renderer, engine::RenderingData& renderingData) override;
    // As AddRenderPasses, with a caller-given destination in place of the camera's colour target.
    void Setup(engine::CameraRenderer& renderer, const engine::RenderTargetIdentifier& dst);

    // The filtering a filter setting stands for.
    static engine::FilteringSettings Filtering(const FilterSettings& settings);
};

}  // namespace kelvo
