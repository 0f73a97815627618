/*
 * Plays a skeleton and keeps one Mesh of its pose, with sharedMaterials listing a material for
 * each sub-mesh. EnsureData resolves the data and the optional override material, and calls
 * Initialize when the playback was made from other data. Update advances time and sets m_dirty,
 * then dispatches notices. DrawMesh rebuilds only while that flag is set, so whatever changes the
 * picture has to set it.
 */
#include "engine/skeleton/SkeletalRenderer.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/skeleton/PageMaterials.h"
#include "engine/packs/AssetResolver.h"

namespace engine {

namespace {
std::string Where(const Component& c) {
    return std::string(c.TypeName()) + " on '" + (c.sceneObject() ? c.sceneObject()->Path() : std::string("?")) + "'";
}
}  // namespace

void SkeletalRenderer::SetSkeletonData(std::shared_ptr<SkeletonData> data) {
    // Clearing the path and the missing flag keeps EnsureData from treating the old path as still
    // pending.
    m_dataPath.clear();
    m_dataMissing = false;
    m_data = std::move(data);
    Initialize(true);
}

void SkeletalRenderer::SetStartingAnimation(std::string name, bool loop) {
    m_startAnimation = std::move(name);
    m_startLoop = loop;
}

void SkeletalRenderer::SetTimeScale(float scale) {
    // The finite test is needed because NaN would pass the comparison with zero.
    if (!std::isfinite(scale) || scale < 0) return;
    m_timeScale = scale;
    if (auto* a = m_playback.animator()) a->SetTimeScale(scale);
}

void SkeletalRenderer::SetPixelsPerUnit(float ppu) {
    if (std::isfinite(ppu) && ppu > 0) m_pixelsPerUnit = ppu;
    // Vertex positions have the scale baked in, so a new value shows only after a rebuild.
    m_dirty = true;
}

bool SkeletalRenderer::EnsureData() {
    if (!m_data && !m_dataPath.empty() && !m_dataMissing) {
        m_data = AssetResolver::Load<SkeletonData>(m_dataPath);
        m_dataMissing = !m_data;
        if (m_dataMissing) Log::Warning(Where(*this) + ": skeleton data '" + m_dataPath + "' not found, drawing nothing");
    }
    if (!m_override && !m_overridePath.empty()) {
        m_override = AssetResolver::Load<Material>(m_overridePath);
        if (!m_override) Log::Warning(Where(*this) + ": material '" + m_overridePath + "' not found, drawing with the atlas's");
        // Cleared whether or not the load worked, so there is one attempt and at most one warning
        // per authored path. After a failure m_override stays null and DrawMesh uses the atlas's
        // materials.
        m_overridePath.clear();
    }
    if (m_data && m_playback.data() != m_data) Initialize(true);
    return m_playback.ready();
}

void SkeletalRenderer::Initialize(bool overwrite) {
    // Set before the early returns, so even a call that keeps the running playback forces a mesh
    // rebuild.
    m_dirty = true;
    if (!m_data) {
        m_playback.Reset(nullptr);
        return;
    }
    if (!overwrite && m_playback.data() == m_data) return;
    m_playback.Reset(m_data);
    m_playback.animator()->SetTimeScale(m_timeScale);
    std::string error;
    // The image set and the animation are tried separately: a bad name logs a warning and leaves
    // the rest of the start to go on.
    if (!m_startImageSet.empty() && !m_playback.SetImageSet(m_startImageSet, &error)) Log::Warning(Where(*this) + ": " + error);
    if (!m_startAnimation.empty() && !m_playback.Play(0, m_startAnimation, m_startLoop, -1, &error))
        Log::Warning(Where(*this) + ": " + error);
    m_playback.Advance(0);
    // Discards the notices raised by the restart, so the next Update does not dispatch them to
    // listeners.
    m_playback.TakeNotices();
}

void SkeletalRenderer::Update() {
    if (!EnsureData()) return;
    m_playback.Advance(Time::deltaTime());
    m_dirty = true;
    std::vector<AnimationNotice> notices = m_playback.TakeNotices();
    if (notices.empty()) return;
    // Listeners run arbitrary code and may destroy this component; the check lets the dispatch
    // find that out through a reference instead of a dangling pointer.
    Ref<SkeletalRenderer> self(this);
    m_playback.Dispatch(std::move(notices), [&] { return bool(self) && !self->IsDestroyed(); });
}

// Returns null when there is nothing to draw: no ready playback, or no run with a material. An
// empty sharedMaterials records the second case for later calls on an unchanged mesh.
const Mesh* SkeletalRenderer::DrawMesh() {
    if (!EnsureData()) return nullptr;
    if (!m_mesh) m_mesh = std::make_shared<Mesh>("skeleton");
    // Several cameras draw the same mesh in one frame; it is built for the first.
    if (!m_dirty) return sharedMaterials.empty() ? nullptr : m_mesh.get();
    m_dirty = false;
    BuildSkeletonGeometry(*m_playback.skeleton(), m_color, &m_geometry);
    const SkeletonGeometry& g = m_geometry;
    const SkeletonAtlas& atlas = *m_data->atlas();
    // Converts skeleton units to scene units: at 100 pixels per unit, x = 250 becomes 2.5.
    const float k = 1.0f / m_pixelsPerUnit;
    std::vector<Vector3> positions(g.positions.size());
    std::vector<Color32> colors(g.colors.size());
    for (size_t i = 0; i < g.positions.size(); ++i) {
        positions[i] = {g.positions[i].x * k, g.positions[i].y * k, 0};
        colors[i] = Color32::From(g.colors[i]);
    }
    m_mesh->Clear();
    m_mesh->SetVertices(std::move(positions));
    m_mesh->SetColors(std::move(colors));
    m_mesh->SetUVs(0, g.uvs);
    sharedMaterials.clear();
    int sub = 0;
    for (const SkeletonGeometry::Run& run : g.runs) {
        std::shared_ptr<Material> material = atlas.MaterialFor(run.page);
        // The override replaces the atlas's material but still has to show the page's picture,
        // taken from the atlas or else loaded by path. Without a picture the material becomes null
        // and the run is left out.
        if (m_override) {
            std::shared_ptr<Texture> picture = atlas.PageTexture(run.page);
            if (!picture) picture = AssetResolver::Load<Texture2D>(atlas.PageTexturePath(run.page));
            material = picture ? PageMaterialFor(m_override, "Sprites/Default", picture) : nullptr;
        }
        if (!material) continue;
        // The sub-mesh number and the sharedMaterials entry advance together, so a skipped run
        // leaves no gap: if the second of three runs is skipped, the third becomes sub-mesh 1 with
        // material 1. Indices are copied unchanged because all runs share one vertex array.
        m_mesh->SetTriangles(std::vector<uint32_t>(g.indices.begin() + run.firstIndex, g.indices.begin() + run.firstIndex + run.indexCount),
                             sub++);
        sharedMaterials.push_back(std::move(material));
    }
    if (sub == 0) return nullptr;
    return m_mesh.get();
}

void SkeletalRenderer::ApplyFields(const FieldMap& f) {
    sortingOrder = static_cast<int>(f.GetInt("sortingOrder", sortingOrder));
    if (f.Has("skeletonData")) {
        m_dataPath = f.GetString("skeletonData");
        m_data.reset();
        m_dataMissing = false;
    }
    if (f.Has("animation")) m_startAnimation = f.GetString("animation");
    m_startLoop = f.GetBool("loop", m_startLoop);
    if (f.Has("imageSet")) m_startImageSet = f.GetString("imageSet");
    SetTimeScale(float(f.GetNumber("timeScale", m_timeScale)));
    // Runs even when the field is absent, and so marks the mesh dirty for the colour and material
    // read below.
    SetPixelsPerUnit(float(f.GetNumber("pixelsPerUnit", m_pixelsPerUnit)));
    const std::vector<double> c = f.GetNumbers("color");
    // A colour without exactly four numbers is ignored and the current one stays.
    if (c.size() == 4) m_color = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
    if (f.Has("material")) {
        m_overridePath = f.GetString("material");
        // Releases the old override at once; EnsureData loads the new one, and an empty path
        // returns to the atlas's materials.
        m_override.reset();
    }
}

}  // namespace engine
