#pragma once
// Base of everything a canvas draws. A graphic builds its mesh in local units through a
// VertexHelper (OnPopulateMesh), then every enabled mesh modifier on its object rewrites it, in
// component order. Meshes are rebuilt only when marked dirty (content, rectangle size, a modifier
// changed), once per frame in the UI pass; colour changes made by transitions (the tint) and by
// groups are applied when batching and need no rebuild.
//
// A graphic whose asset (sprite, material, font) is missing draws nothing and logs one warning
// naming the asset. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/WarnOnce.h"
#include "engine/packs/Material.h"
#include "engine/packs/Texture2D.h"
#include "engine/text/TextFont.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

class Canvas;
class Graphic;

// The texture a batch samples: a decoded texture, or a font's glyph atlas.
struct UiTexture {
    std::shared_ptr<Texture> texture;
    std::shared_ptr<TextFont> font;
    bool empty() const { return !texture && !font; }
    bool operator==(const UiTexture& o) const { return texture == o.texture && font == o.font; }
};

// Components that rewrite the mesh of the graphic on their object (outline, spacing, gradient).
class IMeshModifier {
public:
    virtual ~IMeshModifier() = default;
    virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// Lets a component refuse ray hits on its object (a tutorial mask that passes taps through a hole).
class IRaycastFilter {
public:
    virtual ~IRaycastFilter() = default;
    // True when the point (screen pixels) counts as a hit on this object.
    virtual bool IsRaycastLocationValid(Vector2 screenPoint) = 0;
};

class Graphic : public Component, public IRectChangeListener {
public:
    Color color() const { return m_color; }
    void SetColor(Color c);
    // Null: the default UI material.
    const std::shared_ptr<Material>& material() const { return m_material; }
    // The material, after loading the one named by the authored path when that has not happened
    // yet (the first draw would).
    const std::shared_ptr<Material>& EnsureMaterial() {
        ResolveMaterialPath();
        return m_material;
    }
    void SetMaterial(std::shared_ptr<Material> material);
    // The material of the mesh's triangles tagged `subMesh` (UiVertex::subMesh); each tag draws as
    // its own batch. 0 and any tag the graphic does not define answer material(). A graphic whose
    // answers change marks its vertices dirty.
    virtual const std::shared_ptr<Material>& SubMeshMaterial(int subMesh) const {
        (void)subMesh;
        return m_material;
    }
    bool raycastTarget() const { return m_raycastTarget; }
    void SetRaycastTarget(bool on) { m_raycastTarget = on; }
    virtual UiTexture mainTexture() const { return {}; }

    UiRect* rectTransform() const;
    // Nearest canvas above (or on) the object; null outside any canvas.
    Canvas* canvas() const;

    void SetVerticesDirty();
    void SetMaterialDirty() { SetVerticesDirty(); }
    void SetAllDirty() { SetVerticesDirty(); }
    bool verticesDirty() const { return m_dirty; }
    // Resizes the rectangle to the content's own size (sprite pixels, texture size); no-op by default.
    virtual void SetNativeSize() {}

    // Colour multiplier applied at batching (button and toggle transitions). A duration above zero
    // fades to the target over that many seconds of (unscaled) time.
    void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);
    Color tint() const { return m_tint; }
    // Advances a running fade; the UI pass calls it.
    void UpdateTint(float deltaTime, float unscaledDeltaTime);

    // The mesh as last built (local units) and a counter bumped by every rebuild.
    const UiMesh& mesh() const { return m_mesh; }
    uint64_t meshVersion() const { return m_meshVersion; }
    // Rebuilds the mesh now when dirty. The UI pass calls it once per frame for dirty graphics.
    void Rebuild();
    // False while the graphic cannot draw (a missing asset): its mesh is then empty.
    bool drawable() const { return m_drawable; }

    // True when the texture the mesh was built for moved its pictures (a font atlas grew).
    virtual bool TextureLayoutChanged() const { return false; }

    // Ray test in the object's local plane; the default accepts the whole rectangle.
    virtual bool RaycastLocal(Vector2 localPoint) const;

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    void CopyRuntimeFrom(const Component& original) override;
    void OnRectChanged() override { SetVerticesDirty(); }
    void OnEnable() override { SetVerticesDirty(); }
    void OnDisable() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }

protected:
    // Default: one quad over the rectangle in the graphic's colour.
    virtual void OnPopulateMesh(VertexHelper& vh);
    // Logs "<what> '<name>' not found" once per distinct name for this graphic.
    void WarnMissing(const std::string& what, const std::string& name);
    // Resolves the assets named by fields before a rebuild; false when one is missing (the graphic
    // then draws nothing). The default resolves the material path.
    virtual bool PrepareAssets() { return ResolveMaterialPath(); }
    // True when a material is set or the path is empty.
    bool ResolveMaterialPath();

    Color m_color{1, 1, 1, 1};
    std::shared_ptr<Material> m_material;
    std::string m_materialPath;
    bool m_materialMissing = false;
    bool m_raycastTarget = true;

private:
    bool m_dirty = true;
    bool m_drawable = true;
    bool m_queued = false;
    friend class UiUpdate;
    UiMesh m_mesh;
    uint64_t m_meshVersion = 0;
    Color m_tint{1, 1, 1, 1};
    Color m_tintFrom{1, 1, 1, 1}, m_tintTo{1, 1, 1, 1};
    float m_tintDuration = 0, m_tintElapsed = 0;
    bool m_tintUnscaled = true;
    WarnOnce m_warned;
    mutable Ref<Canvas> m_canvas;
};

// Base of mesh modifiers: marks its graphic dirty when it is enabled, disabled or changed.
class MeshEffect : public Component, public IMeshModifier {
public:
    Graphic* graphic() const;
    void OnEnable() override { Refresh(); }
    void OnDisable() override { Refresh(); }
    uint32_t WantedCallbacks() const override { return 0; }

protected:
    void Refresh() {
        if (auto* g = graphic()) g->SetVerticesDirty();
    }
};

}  // namespace engine
