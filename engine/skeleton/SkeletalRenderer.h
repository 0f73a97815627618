#pragma once
// A skeleton in a scene: a renderer whose mesh has one sub-mesh per run of parts on one atlas page,
// each drawn with that page's atlas material (or, when `material` is set, with a copy of that
// material showing the page's picture). Skeleton units become world units at `pixelsPerUnit`
// (100 by default, as sprites). It animates in Update and builds its mesh once per frame, when a
// camera first asks for it.
//
// Materials: when the atlas's materials are replaced (a language switch) the renderer draws with
// the new ones from its next mesh build; Initialize(true) re-initialises it at once, rebuilding the
// skeleton from its data (overwriting the animation state). A skeleton-data path that resolves to
// nothing draws nothing and logs one warning. Main thread.
#include <memory>
#include <string>

#include "engine/render/Renderer.h"
#include "engine/skeleton/SkeletonMesher.h"
#include "engine/skeleton/SkeletonPlayback.h"

namespace engine {

class SkeletalRenderer : public Renderer {
    KELVO_COMPONENT(SkeletalRenderer)
public:
    // As SkeletalGraphic::skeletonData: loaded from the authored path on first use.
    const std::shared_ptr<SkeletonData>& skeletonData() {
        EnsureData();
        return m_data;
    }
    void SetSkeletonData(std::shared_ptr<SkeletonData> data);
    // As SkeletalGraphic::Initialize.
    void Initialize(bool overwrite);

    SkeletonPlayback& playback() { return m_playback; }
    const SkeletonPlayback& playback() const { return m_playback; }

    void SetStartingAnimation(std::string name, bool loop);
    void SetStartingImageSet(std::string name) { m_startImageSet = std::move(name); }
    float timeScale() const { return m_timeScale; }
    void SetTimeScale(float scale);
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    void SetPixelsPerUnit(float ppu);
    Color color() const { return m_color; }
    void SetColor(Color c) { m_color = c; }
    // Replaces the atlas materials for drawing (null: draw with the atlas's own).
    void SetOverrideMaterial(std::shared_ptr<Material> material) { m_override = std::move(material); }

    const Mesh* DrawMesh() override;

    void Awake() override { EnsureData(); }
    void Update() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }
    // "skeletonData", "animation", "loop", "imageSet", "timeScale", "pixelsPerUnit", "color",
    // "sortingOrder", "material".
    void ApplyFields(const FieldMap& fields) override;

private:
    bool EnsureData();

    std::shared_ptr<SkeletonData> m_data;
    std::string m_dataPath;
    bool m_dataMissing = false;
    std::string m_startAnimation;
    bool m_startLoop = true;
    std::string m_startImageSet;
    std::string m_overridePath;
    std::shared_ptr<Material> m_override;
    float m_timeScale = 1;
    float m_pixelsPerUnit = 100;
    Color m_color{1, 1, 1, 1};

    SkeletonPlayback m_playback;
    SkeletonGeometry m_geometry;
    std::shared_ptr<Mesh> m_mesh;
    bool m_dirty = true;
};

}  // namespace engine
