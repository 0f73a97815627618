/*
 * Plays a skeleton and turns its current pose into UI vertices, with one sub-mesh tag per drawn
 * page run. EnsureData loads the data on demand and passes it to Initialize, which resets the
 * playback and applies the stored start settings. Update advances the playback and marks the
 * vertices dirty before it dispatches notices. OnPopulateMesh then meshes the pose and records
 * each run's material, which SubMeshMaterial looks up by tag.
 */
#include "engine/skeleton/SkeletalGraphic.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/skeleton/PageMaterials.h"
#include "engine/packs/AssetResolver.h"

namespace engine {

void SkeletalGraphic::SetSkeletonData(std::shared_ptr<SkeletonData> data) {
    // With the path empty, WriteFields leaves the data out and CopyRuntimeFrom shares the pointer
    // instead.
    m_dataPath.clear();
    m_dataMissing = false;
    m_data = std::move(data);
    Initialize(true);
}

// Only stores the choice; it takes effect when Initialize next resets the playback.
void SkeletalGraphic::SetStartingAnimation(std::string name, bool loop) {
    m_startAnimation = std::move(name);
    m_startLoop = loop;
}

float SkeletalGraphic::timeScale() const { return m_timeScale; }

void SkeletalGraphic::SetTimeScale(float scale) {
    if (!std::isfinite(scale) || scale < 0) return;
    // Kept here as well as in the animator, because Initialize hands it to the animator again
    // after each reset. Zero is accepted.
    m_timeScale = scale;
    if (auto* a = m_playback.animator()) a->SetTimeScale(scale);
}

void SkeletalGraphic::SetUnitScale(float scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    m_unitScale = scale;
    SetVerticesDirty();
}

bool SkeletalGraphic::EnsureData() {
    if (!m_data && !m_dataPath.empty() && !m_dataMissing) {
        m_data = AssetResolver::Load<SkeletonData>(m_dataPath);
        // A failed load is remembered so that the per-frame call neither retries nor warns again;
        // setting new data or a new path clears the flag.
        m_dataMissing = !m_data;
        if (m_dataMissing) WarnMissing("skeleton data", m_dataPath);
        else Initialize(true);
    }
    // Catches data that was assigned without Initialize, as CopyRuntimeFrom does.
    if (m_data && m_playback.data() != m_data) Initialize(true);
    return m_playback.ready();
}

void SkeletalGraphic::Initialize(bool overwrite) {
    if (!m_data) {
        m_playback.Reset(nullptr);
        m_pageMaterials.clear();
        m_materialsAtlas.reset();
        SetVerticesDirty();
        return;
    }
    if (overwrite || m_playback.data() != m_data) {
        m_playback.Reset(m_data);
        m_playback.animator()->SetTimeScale(m_timeScale);
        std::string error;
        if (!m_startImageSet.empty() && !m_playback.SetImageSet(m_startImageSet, &error))
            Log::Warning(std::string(TypeName()) + " on '" + (sceneObject() ? sceneObject()->Path() : "?") + "': " + error);
        if (!m_startAnimation.empty() && !m_playback.Play(0, m_startAnimation, m_startLoop, -1, &error))
            Log::Warning(std::string(TypeName()) + " on '" + (sceneObject() ? sceneObject()->Path() : "?") + "': " + error);
        m_playback.Advance(0);
        // Notices of the restart (its start) are dropped: listeners hear about what plays from now on.
        m_playback.TakeNotices();
    }
    // Forgetting the atlas defeats the early return in RefreshPageMaterials, so the page materials
    // are looked up again even when nothing else changed.
    m_materialsAtlas.reset();
    RefreshPageMaterials();
    SetVerticesDirty();
}

// Needs m_data to be set. The result stays valid while the atlas, its materials version and the
// graphic's own material are all unchanged, which makes the call cheap on each mesh build.
void SkeletalGraphic::RefreshPageMaterials() {
    const std::shared_ptr<SkeletonAtlas>& held = m_data->atlas();
    const SkeletonAtlas& atlas = *held;
    if (m_materialsAtlas == held && m_materialsVersion == atlas.materialsVersion() && m_pageBase == m_material) return;
    m_materialsAtlas = held;
    m_materialsVersion = atlas.materialsVersion();
    m_pageBase = m_material;
    // Entries start null, and a page whose picture cannot be loaded stays null; OnPopulateMesh
    // skips its runs. It is tried again only at the next full refresh.
    m_pageMaterials.assign(atlas.pages().size(), nullptr);
    for (size_t p = 0; p < atlas.pages().size(); ++p) {
        std::shared_ptr<Texture> picture = atlas.PageTexture(int(p));
        if (!picture) {
            const std::string path = atlas.PageTexturePath(int(p));
            picture = AssetResolver::Load<Texture2D>(path);
            if (!picture) {
                WarnMissing("atlas page texture", path);
                continue;
            }
        }
        m_pageMaterials[p] = PageMaterialFor(m_material, "UI/Default", picture);
    }
}

const std::shared_ptr<Material>& SkeletalGraphic::SubMeshMaterial(int subMesh) const {
    // Tags start at 1, so tag 1 reads entry 0. Tag 0 and tags beyond the last run fall back to the
    // graphic's own material.
    if (subMesh >= 1 && size_t(subMesh) <= m_runMaterials.size()) return m_runMaterials[size_t(subMesh) - 1];
    return m_material;
}

void SkeletalGraphic::Update() {
    if (!EnsureData()) return;
    m_playback.Advance(Time::deltaTime());
    SetVerticesDirty();
    std::vector<AnimationNotice> notices = m_playback.TakeNotices();
    if (notices.empty()) return;
    // A listener may destroy this component during the dispatch, so the callback checks the
    // reference before asking whether the object is destroyed.
    Ref<SkeletalGraphic> self(this);
    m_playback.Dispatch(std::move(notices), [&] { return bool(self) && !self->IsDestroyed(); });
}

bool SkeletalGraphic::PrepareAssets() {
    bool ok = ResolveMaterialPath();
    // Called even when the material failed, so that both assets get their load attempt. A graphic
    // with no data path does not count as missing.
    EnsureData();
    return ok && !m_dataMissing;
}

void SkeletalGraphic::OnPopulateMesh(VertexHelper& vh) {
    m_runMaterials.clear();
    if (!m_playback.ready()) return;
    RefreshPageMaterials();
    BuildSkeletonGeometry(*m_playback.skeleton(), m_color, &m_geometry);
    const SkeletonGeometry& g = m_geometry;
    const float s = m_unitScale;
    for (const SkeletonGeometry::Run& run : g.runs) {
        const auto& material = m_pageMaterials[size_t(run.page)];
        if (!material) continue;
        // Pushed before the tag is taken, so the tag equals the entry's index plus one. Skipped
        // runs use up no tag.
        m_runMaterials.push_back(material);
        const int tag = int(m_runMaterials.size());
        const int base = vh.currentVertCount();
        UiVertex v;
        v.subMesh = tag;
        for (uint32_t i = run.firstVertex; i < run.firstVertex + run.vertexCount; ++i) {
            v.position = {g.positions[i].x * s, g.positions[i].y * s, 0};
            v.color = g.colors[i];
            v.uv0 = g.uvs[i];
            vh.AddVert(v);
        }
        // Indices count from the start of the whole geometry and are rebased onto the helper's
        // vertices: with firstVertex 8, base 4 and index 10, the vertex is 4 + (10 - 8) = 6. The i
        // + 2 bound drops an incomplete last triangle.
        for (uint32_t i = run.firstIndex; i + 2 < run.firstIndex + run.indexCount; i += 3)
            vh.AddTriangle(base + int(g.indices[i] - run.firstVertex), base + int(g.indices[i + 1] - run.firstVertex),
                           base + int(g.indices[i + 2] - run.firstVertex));
    }
}

void SkeletalGraphic::ApplyFields(const FieldMap& f) {
    Graphic::ApplyFields(f);
    if (f.Has("skeletonData")) {
        m_dataPath = f.GetString("skeletonData");
        // Dropping the data defers loading to the next EnsureData, by which time the animation and
        // image set read below are in place for Initialize.
        m_data.reset();
        m_dataMissing = false;
    }
    if (f.Has("animation")) m_startAnimation = f.GetString("animation");
    m_startLoop = f.GetBool("loop", m_startLoop);
    if (f.Has("imageSet")) m_startImageSet = f.GetString("imageSet");
    SetTimeScale(float(f.GetNumber("timeScale", m_timeScale)));
    SetUnitScale(float(f.GetNumber("unitScale", m_unitScale)));
}

void SkeletalGraphic::WriteFields(FieldMap& f) const {
    Graphic::WriteFields(f);
    if (!m_dataPath.empty()) uifields::Put(f, "skeletonData", m_dataPath);
    if (!m_startAnimation.empty()) uifields::Put(f, "animation", m_startAnimation);
    uifields::Put(f, "loop", m_startLoop);
    if (!m_startImageSet.empty()) uifields::Put(f, "imageSet", m_startImageSet);
    uifields::Put(f, "timeScale", double(m_timeScale));
    uifields::Put(f, "unitScale", double(m_unitScale));
}

void SkeletalGraphic::CopyRuntimeFrom(const Component& original) {
    Graphic::CopyRuntimeFrom(original);
    if (auto* o = dynamic_cast<const SkeletalGraphic*>(&original); o && o->m_dataPath.empty()) m_data = o->m_data;
}

}  // namespace engine
