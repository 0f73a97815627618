/*
 * Keeps a UI element's mesh current and holds its colour, material and tint. Setters and field
 * loading mark the graphic dirty and queue it with UiUpdate; Rebuild later resolves the assets,
 * collects vertices from OnPopulateMesh, passes them through the modifiers and bumps the mesh
 * version. The tint runs apart from this: CrossFadeColor sets up a fade and UpdateTint advances it
 * without touching the mesh.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/packs/AssetResolver.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

void Graphic::SetColor(Color c) {
    if (c == m_color) return;
    m_color = c;
    SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> material) {
    // Setting null over an authored path that is not loaded yet must still go through: it clears
    // the path, so the next rebuild does not load that material.
    if (material == m_material && m_materialPath.empty() && !m_materialMissing) return;
    m_material = std::move(material);
    m_materialPath.clear();
    m_materialMissing = false;
    SetVerticesDirty();
}

UiRect* Graphic::rectTransform() const { return sceneObject() ? sceneObject()->GetComponent<UiRect>() : nullptr; }

Canvas* Graphic::canvas() const {
    if (Canvas* c = m_canvas.get(); c && c->isActiveAndEnabled()) return c;
    Canvas* found = nullptr;
    // The walk starts at the graphic's own object and passes over inactive canvases. A miss caches
    // null, so the next call searches again.
    for (const SceneObject* o = sceneObject(); o && !found; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->isActiveAndEnabled()) found = c;
    m_canvas = Ref<Canvas>(found);
    return found;
}

void Graphic::SetVerticesDirty() {
    m_dirty = true;
    // The flag keeps repeated changes from queuing the graphic twice. Without an object it stays
    // dirty but unqueued, so a later call can still queue it.
    if (!m_queued && sceneObject()) {
        m_queued = true;
        UiUpdate::MarkGraphicDirty(this);
    }
}

void Graphic::Rebuild() {
    // Both flags are cleared before the build, so a change made by a modifier while it runs queues
    // another rebuild.
    m_queued = false;
    if (!m_dirty) return;
    m_dirty = false;
    VertexHelper vh;
    m_drawable = PrepareAssets();
    if (m_drawable) {
        OnPopulateMesh(vh);
        if (SceneObject* o = sceneObject())
            for (auto& c : o->components()) {
                auto* modifier = dynamic_cast<IMeshModifier*>(c.get());
                if (modifier && c->enabled() && !c->IsDestroyed()) modifier->ModifyMesh(vh);
            }
    }
    vh.FillMesh(m_mesh);
    ++m_meshVersion;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    UiRect* rt = rectTransform();
    if (!rt) return;
    Rect r = rt->rect();
    Color c = m_color;
    vh.AddVert({r.x, r.y, 0}, c, {0, 0});
    vh.AddVert({r.x, r.y + r.height, 0}, c, {0, 1});
    vh.AddVert({r.x + r.width, r.y + r.height, 0}, c, {1, 1});
    vh.AddVert({r.x + r.width, r.y, 0}, c, {1, 0});
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

bool Graphic::RaycastLocal(Vector2 p) const {
    UiRect* rt = rectTransform();
    if (!rt) return false;
    Rect r = rt->rect();
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

void Graphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha) {
    if (!useAlpha) target.a = m_tint.a;
    // Written this way round so that NaN also takes the immediate path. The zero duration also
    // ends a fade already running.
    if (!(duration > 0)) {
        m_tint = target;
        m_tintDuration = 0;
        return;
    }
    // Starting from the current tint lets a fade interrupted halfway carry on without a jump.
    m_tintFrom = m_tint;
    m_tintTo = target;
    m_tintDuration = duration;
    m_tintElapsed = 0;
    m_tintUnscaled = ignoreTimeScale;
}

void Graphic::UpdateTint(float deltaTime, float unscaledDeltaTime) {
    if (m_tintDuration <= 0) return;
    m_tintElapsed += m_tintUnscaled ? unscaledDeltaTime : deltaTime;
    // With 0.05 of 0.2 seconds elapsed t is 0.25, so a channel going from 1 to 0.6 stands at 0.9.
    // The clamp stops a long frame from overshooting.
    float t = std::clamp(m_tintElapsed / m_tintDuration, 0.0f, 1.0f);
    auto lerp = [t](float a, float b) { return a + (b - a) * t; };
    m_tint = {lerp(m_tintFrom.r, m_tintTo.r), lerp(m_tintFrom.g, m_tintTo.g), lerp(m_tintFrom.b, m_tintTo.b),
              lerp(m_tintFrom.a, m_tintTo.a)};
    if (t >= 1) m_tintDuration = 0;
}

void Graphic::OnDisable() { m_canvas.Reset(); }
void Graphic::OnDestroy() { m_canvas.Reset(); }

void Graphic::WarnMissing(const std::string& what, const std::string& name) {
    if (!m_warned.Remember(what + ":" + name)) return;
    std::string where = sceneObject() ? sceneObject()->Path() : std::string("?");
    Log::Warning(std::string(TypeName()) + " on '" + where + "': " + what + " '" + name + "' not found, drawing nothing");
}

bool Graphic::ResolveMaterialPath() {
    if (m_materialPath.empty()) return true;
    if (m_material) return true;
    // After a failed load the material stays null, so the next rebuild tries the path again.
    m_material = AssetResolver::Load<Material>(m_materialPath);
    m_materialMissing = !m_material;
    if (m_materialMissing) WarnMissing("material", m_materialPath);
    return !m_materialMissing;
}

void Graphic::ApplyFields(const FieldMap& f) {
    m_color = uifields::GetColor(f, "color", m_color);
    m_raycastTarget = f.GetBool("raycastTarget", m_raycastTarget);
    if (f.Has("material")) {
        m_materialPath = f.GetString("material");
        m_material.reset();
        m_materialMissing = false;
    }
    SetVerticesDirty();
}

void Graphic::WriteFields(FieldMap& f) const {
    uifields::Put(f, "color", m_color);
    uifields::Put(f, "raycastTarget", m_raycastTarget);
    // A material set from code has no path and is not written; CopyRuntimeFrom hands it to a copy
    // instead.
    if (!m_materialPath.empty()) uifields::Put(f, "material", m_materialPath);
}

void Graphic::CopyRuntimeFrom(const Component& original) {
    if (auto* g = dynamic_cast<const Graphic*>(&original); g && g->m_materialPath.empty()) m_material = g->m_material;
}

Graphic* MeshEffect::graphic() const { return sceneObject() ? sceneObject()->GetComponent<Graphic>() : nullptr; }

}  // namespace engine
