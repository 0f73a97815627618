#pragma once
// The skeletal-animation UI graphic: a skeleton drawn by the canvas like any other graphic. Its
// origin is the rectangle's pivot; `unitScale` UI units per skeleton unit. It animates in Update
// (scaled time, times `timeScale`) and rebuilds its mesh in the UI pass through the vertex helper,
// so mesh effects, masks, groups and colour tints apply as to any graphic.
//
// Batching: each run of parts on one atlas page is a sub-mesh whose material is the page's UI
// material: the graphic's own material (the default UI material when it has none) showing that
// page's picture. Those materials are shared by every graphic with the same base material and
// picture, so the canvas merges neighbouring skeletons drawn from one page into one draw.
//
// Materials: the picture of a page is the texture its atlas material shows. When the atlas's
// materials are replaced (a language switch) the graphic takes the new pictures at its next mesh
// build; Initialize(true) re-initialises it at once, rebuilding the skeleton from its data
// (overwriting the animation state: the authored start animation plays again).
//
// A skeleton-data path that resolves to nothing draws nothing and logs one warning. Main thread.
#include <memory>
#include <string>

#include "engine/skeleton/SkeletonMesher.h"
#include "engine/skeleton/SkeletonPlayback.h"
#include "engine/ui/Graphic.h"

namespace engine {

class SkeletalGraphic : public Graphic {
    KELVO_COMPONENT(SkeletalGraphic)
public:
    // The data, loaded from the authored path on first use (at the latest when the component awakes),
    // so code that starts with it (a language switch at its first start) finds it. Null when none
    // is set or the path resolves to nothing.
    const std::shared_ptr<SkeletonData>& skeletonData() {
        EnsureData();
        return m_data;
    }
    // Sets the data and re-initialises (overwriting).
    void SetSkeletonData(std::shared_ptr<SkeletonData> data);
    // Builds the skeleton and animator again when `overwrite` or when they were not made from the
    // current data (then plays the authored start animation and image set), and takes the atlas's
    // current materials.
    void Initialize(bool overwrite);

    SkeletonPlayback& playback() { return m_playback; }
    const SkeletonPlayback& playback() const { return m_playback; }

    // Authored start: played on layer 0 at initialisation ("" plays nothing).
    const std::string& startingAnimation() const { return m_startAnimation; }
    void SetStartingAnimation(std::string name, bool loop);
    const std::string& startingImageSet() const { return m_startImageSet; }
    void SetStartingImageSet(std::string name) { m_startImageSet = std::move(name); }
    float timeScale() const;
    // Refused (kept) when not finite or negative.
    void SetTimeScale(float scale);
    float unitScale() const { return m_unitScale; }
    void SetUnitScale(float scale);

    // Nothing: the pages' materials carry their pictures.
    UiTexture mainTexture() const override { return {}; }
    const std::shared_ptr<Material>& SubMeshMaterial(int subMesh) const override;
    // How many page runs the last mesh had.
    int runCount() const { return int(m_runMaterials.size()); }

    void Awake() override { EnsureData(); }
    void Update() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    void CopyRuntimeFrom(const Component& original) override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
    bool PrepareAssets() override;

private:
    bool EnsureData();
    void RefreshPageMaterials();

    std::shared_ptr<SkeletonData> m_data;
    std::string m_dataPath;
    bool m_dataMissing = false;
    std::string m_startAnimation;
    bool m_startLoop = true;
    std::string m_startImageSet;
    float m_timeScale = 1;
    float m_unitScale = 1;

    SkeletonPlayback m_playback;
    SkeletonGeometry m_geometry;
    // Per page: its UI material, for the atlas materials of `m_materialsVersion` over `m_pageBase`.
    std::vector<std::shared_ptr<Material>> m_pageMaterials;
    uint64_t m_materialsVersion = UINT64_MAX;
    std::shared_ptr<SkeletonAtlas> m_materialsAtlas;
    std::shared_ptr<Material> m_pageBase;
    // Per sub-mesh tag - 1: the material of that run in the last mesh.
    std::vector<std::shared_ptr<Material>> m_runMaterials;
};

}  // namespace engine
