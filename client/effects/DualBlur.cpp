/*
 * Draws the filtered renderers of the UI camera and, when a snapshot is requested, first blurs the
 * camera's colour into a kept texture. Create copies the settings into the pass, and Setup hands
 * it the frame's targets and enqueues it. Configure has to fill the property ids before Execute
 * runs, because Acquire names the level targets from them. Execute calls Blur, which gets its
 * targets from Acquire and records the blits. FrameCleanup then returns the level targets to the
 * pool, so that the next Acquire starts with empty lists.
 */
#include "client/effects/DualBlur.h"

#include <algorithm>
#include <stdexcept>

#include "client/effects/BlurImg.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/PropertyId.h"
#include "engine/render/RenderSystem.h"

namespace kelvo {

using engine::RenderTargetIdentifier;
using engine::RenderTexture;
using engine::RenderTextureDescriptor;

engine::FilteringSettings DualBlur::Filtering(const FilterSettings& settings) {
    engine::FilteringSettings f = settings.renderQueueType == RenderQueueType::Opaque ? engine::FilteringSettings::Opaque()
                                                                                     : engine::FilteringSettings::Transparent();
    f.layerMask = settings.layerMask;
    // The setting counts from 1: a value of 1 gives bit 0 (mask 0x1) and the default 32 gives bit
    // 31 (mask 0x80000000). The range test below also keeps values such as 0 or 33 from becoming
    // an undefined shift.
    const int bit = settings.renderingLayerMask - 1;
    f.renderingLayerMask = bit >= 0 && bit < 32 ? 1u << bit : 0u;
    return f;
}

// ---- the pass ----

DualBlur::CustomRenderPass::CustomRenderPass(std::string tag, const FilterSettings& filterSettings)
    : m_IsOpaque(filterSettings.renderQueueType == RenderQueueType::Opaque),
      m_FilteringSettings(Filtering(filterSettings)),
      passTag(std::move(tag)) {
    passName = passTag;
}

void DualBlur::CustomRenderPass::Setup(RenderTargetIdentifier source, RenderTargetIdentifier depth) {
    passSource = std::move(source);
    depthSource = std::move(depth);
}

void DualBlur::CustomRenderPass::Configure(engine::CommandBuffer&, const RenderTextureDescriptor&) {
    // The names never change, so they are turned into ids once. All maxLevel entries are filled,
    // not just passloop of them, so a later Create can raise the number of levels without coming
    // back here.
    if (isCreatedLevel) return;
    for (int i = 0; i < maxLevel; ++i) {
        my_level[i].down = engine::ShaderPropertyId("_BlurMipDown" + std::to_string(i));
        my_level[i].up = engine::ShaderPropertyId("_BlurMipUp" + std::to_string(i));
    }
    isCreatedLevel = true;
}

void DualBlur::CustomRenderPass::Report(const std::string& why) {
    // A pending request fails again in every frame, so a reason is logged only when it differs
    // from the last one reported.
    if (why == m_reported) return;
    m_reported = why;
    if (why == kMissingMaterial) engine::Log::Info(why);
    else engine::Log::Warning(why);
}

void DualBlur::CustomRenderPass::Execute(engine::RenderContext& context, engine::RenderingData& renderingData) {
    engine::Camera* camera = renderingData.camera;
    // Other cameras leave before canShot is looked at, so a request waits for the UI camera
    // instead of being used up by whichever camera renders first.
    if (!camera || !camera->sceneObject() || camera->sceneObject()->tag != kUiCameraTag) return;
    if (!passMat || passMat->IsDestroyed()) {
        Report(kMissingMaterial);
        return;
    }
    // Only the missing-material reason is forgotten here, so losing the material again is logged
    // again. Other reasons must stay until Blur succeeds, or a failing request would log in every
    // frame.
    if (m_reported == kMissingMaterial) m_reported.clear();
    if (brightMat && !brightMat->IsDestroyed()) brightMat->SetFloat("_Brightness", brightness);
    // The flag drops only after Blur has succeeded, which is what keeps a failed request pending.
    // The blur is submitted before the renderers below are drawn, so they are not part of this
    // frame's snapshot.
    if (BlurImg::canShot && Blur(context, renderingData)) BlurImg::canShot = false;

    m_drawing.passTags = m_ShaderTagIdList;
    m_drawing.sorting = m_IsOpaque ? engine::SortingCriteria::CommonOpaque : engine::SortingCriteria::CommonTransparent;
    context.DrawRenderers(renderingData, m_drawing, m_FilteringSettings);
}

bool DualBlur::CustomRenderPass::Acquire(const engine::RenderingData& renderingData, std::string* why) {
    if (passloop < 1 || passloop > maxLevel) {
        *why = "DualBlur: the number of levels (loop) must be 1 to " + std::to_string(maxLevel) + ", not " +
               std::to_string(passloop) + "; no blur is made";
        return false;
    }
    if (passdownsample < 1) {
        *why = "DualBlur: downsample must be at least 1, not " + std::to_string(passdownsample) + "; no blur is made";
        return false;
    }
    const RenderTextureDescriptor& camera = renderingData.cameraTargetDescriptor;
    if (camera.width < 1 || camera.height < 1 || camera.width > RenderTexture::kMaxSide || camera.height > RenderTexture::kMaxSide) {
        *why = "DualBlur: the camera target is " + std::to_string(camera.width) + "x" + std::to_string(camera.height) +
               "; no blur is made";
        return false;
    }
    // Every failure after the first target has been taken goes through here, so a half-built chain
    // is returned to the pool at once and Blur never sees it.
    auto fail = [&](const std::string& target, int w, int h) {
        *why = "DualBlur: the target " + target + " (" + std::to_string(w) + "x" + std::to_string(h) +
               ") cannot be made; no blur is made";
        ReleaseLevels();
        return false;
    };
    // A camera smaller than the divisor still blurs at one pixel rather than at none.
    int w = std::max(camera.width / passdownsample, 1), h = std::max(camera.height / passdownsample, 1);
    for (int i = 0; i < passloop; ++i) {
        RenderTextureDescriptor d;
        d.width = w;
        d.height = h;
        auto down = RenderTexture::GetTemporary(d, engine::FilterMode::Bilinear);
        // The target is listed before Create is tried, so ReleaseLevels also returns it when
        // creation fails.
        m_down.push_back(down);
        down->SetName(engine::PropertyName(my_level[i].down));
        if (!down->Create()) return fail(down->name(), w, h);
        // The last level's up-sample would never be drawn into: it is not made.
        if (i + 1 < passloop) {
            auto up = RenderTexture::GetTemporary(d, engine::FilterMode::Bilinear);
            m_up.push_back(up);
            up->SetName(engine::PropertyName(my_level[i].up));
            if (!up->Create()) return fail(up->name(), w, h);
        }
        // Integer halving rounds down and stops at one pixel: a side of 5 runs 5, 2, 1, 1 over
        // four levels.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    if (!m_tempTexture || m_tempTexture->width() != camera.width || m_tempTexture->height() != camera.height) {
        RenderTextureDescriptor d;
        d.width = camera.width;
        d.height = camera.height;
        m_tempTexture = std::make_shared<RenderTexture>("tempTexture", d);
        m_tempTexture->SetFilterMode(engine::FilterMode::Point);
    }
    if (!m_tempTexture->Create()) {
        // Dropping the texture makes the next request build a new one instead of retrying the one
        // that failed.
        m_tempTexture.reset();
        return fail("tempTexture", camera.width, camera.height);
    }
    return true;
}

bool DualBlur::CustomRenderPass::Blur(engine::RenderContext& context, const engine::RenderingData& renderingData) {
    std::string why;
    if (!Acquire(renderingData, &why)) {
        Report(why);
        return false;
    }
    // After a success the same failure counts as new and is logged again.
    m_reported.clear();
    std::shared_ptr<engine::CommandBuffer> cmd = engine::CommandBufferPool::Get(passTag);
    cmd->Clear();
    context.ExecuteCommandBuffer(*cmd);
    passMat->SetFloat("_Blur", passblur);

    RenderTargetIdentifier source = passSource;
    // Each blit reads what the one before it wrote, starting from the camera's colour, so the
    // order matters. After the loop, source is the smallest level.
    for (const auto& down : m_down) {
        cmd->Blit(source, RenderTargetIdentifier(down), passMat, 0);
        source = RenderTargetIdentifier(down);
    }
    RenderTargetIdentifier last = source;
    // m_up has one entry fewer than m_down and is walked from small to large. With 3 levels from
    // 1920 x 1080 and downsample 2, the down targets are 960, 480 and 240 wide, and the up targets
    // drawn here are 480 and then 960 wide. With 1 level the loop is skipped and down0 feeds the
    // final blit directly.
    for (auto up = m_up.rbegin(); up != m_up.rend(); ++up) {
        cmd->Blit(last, RenderTargetIdentifier(*up), passMat, 1);
        last = RenderTargetIdentifier(*up);
    }
    RenderPass::Blit(*cmd, last, RenderTargetIdentifier(m_tempTexture), passMat, 1);
    cmd->SetGlobalTexture(engine::ShaderPropertyId(kGlobalTexture), RenderTargetIdentifier(m_tempTexture));
    // Points drawing back at the camera's colour, so that the renderers Execute draws next do not
    // land in the snapshot.
    cmd->SetRenderTarget(passSource);
    context.ExecuteCommandBuffer(*cmd);
    engine::CommandBufferPool::Release(std::move(cmd));
    ++count;
    return true;
}

// Clearing matters as much as releasing: Acquire appends to these lists and Blur walks them whole,
// so leftovers would be blitted again. A second call finds them empty and does nothing.
void DualBlur::CustomRenderPass::ReleaseLevels() {
    for (const auto& t : m_down) RenderTexture::ReleaseTemporary(t);
    for (const auto& t : m_up) RenderTexture::ReleaseTemporary(t);
    m_down.clear();
    m_up.clear();
}

void DualBlur::CustomRenderPass::FrameCleanup(engine::CommandBuffer* cmd) {
    if (!cmd) throw std::invalid_argument("cmd");
    ReleaseLevels();
}

// ---- the feature ----

DualBlur::DualBlur() { name = setting.RenderFeatureName; }

void DualBlur::Create() {
    if (!mypass) {
        mypass = std::make_unique<CustomRenderPass>(setting.passTag, setting.filterSettings);
    } else {
        // An existing pass does not go through the constructor again, so whatever the constructor
        // derives from the settings has to be repeated here. A new constructor setting needs a
        // line in both places.
        mypass->passTag = setting.passTag;
        mypass->passName = setting.passTag;
        mypass->m_IsOpaque = setting.filterSettings.renderQueueType == RenderQueueType::Opaque;
        mypass->m_FilteringSettings = Filtering(setting.filterSettings);
    }
    name = setting.RenderFeatureName;
    mypass->renderPassEvent = setting.passEvent;
    mypass->passdownsample = setting.downsample;
    mypass->passloop = setting.loop;
    mypass->passblur = setting.blur;
    mypass->brightness = setting.brightness;
    mypass->passMat = setting.passMat;
    mypass->brightMat = setting.brightMat;
}

void DualBlur::AddRenderPasses(engine::CameraRenderer& renderer, engine::RenderingData&) {
    Setup(renderer, renderer.cameraColorTarget());
}

void DualBlur::Setup(engine::CameraRenderer& renderer, const RenderTargetIdentifier& dst) {
    if (!mypass) Create();
    mypass->Setup(dst, renderer.cameraDepthTarget());
    // The renderer receives a raw pointer while mypass keeps ownership, so the pass must outlive
    // the frame it is enqueued for.
    renderer.EnqueuePass(mypass.get());
}

}  // namespace kelvo
