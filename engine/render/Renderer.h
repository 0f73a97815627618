#pragma once
// Components that put geometry in front of cameras. A renderer draws when it is enabled on an active
// object whose layer is in the camera's culling mask; its materials (one per sub-mesh) choose the
// shader passes and render queue. MeshRenderer draws its object's MeshFilter mesh; SpriteRenderer
// draws a sprite as a quad and batches with other sprites of the same texture and material.
// Main thread.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/packs/Material.h"
#include "engine/packs/Sprite.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderMath.h"

namespace engine {

class Texture;

// Registers Camera, MeshFilter, MeshRenderer and SpriteRenderer with the component factories, so
// templates and scenes can hold them. Idempotent.
void RegisterRenderComponents();

class Renderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    int sortingOrder = 0;
    uint32_t renderingLayerMask = 1;

    std::shared_ptr<Material> sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0]; }
    void SetSharedMaterial(std::shared_ptr<Material> material);

    // What to draw this frame; null mesh: nothing.
    virtual const Mesh* DrawMesh() = 0;
    // Bound as "_MainTex" instead of the material's, when set (sprites share one material).
    virtual Texture* DrawTexture() { return nullptr; }
    // Small meshes that may be merged with their neighbours into one draw.
    virtual bool batchable() const { return false; }

    // The object's local-to-world transform.
    Matrix4x4 localToWorldMatrix() const;

    uint32_t WantedCallbacks() const override { return 0; }
    void OnEnable() override;
    void OnDisable() override;
    static const std::vector<Renderer*>& allRenderers();
};

class MeshFilter : public Component {
    KELVO_COMPONENT(MeshFilter)
public:
    std::shared_ptr<Mesh> mesh;
    uint32_t WantedCallbacks() const override { return 0; }
    // A mesh written in the data: "vertices" (x, y, z per vertex) and "triangles" (three vertex
    // indices each). Malformed lists are a warning and leave no mesh.
    void ApplyFields(const FieldMap& fields) override;
};

class MeshRenderer : public Renderer {
    KELVO_COMPONENT(MeshRenderer)
public:
    const Mesh* DrawMesh() override;
    // "materials": asset paths of materials in open packs; "sortingOrder".
    void ApplyFields(const FieldMap& fields) override;
};

class SpriteRenderer : public Renderer {
    KELVO_COMPONENT(SpriteRenderer)
public:
    SpriteRenderer();
    std::shared_ptr<Sprite> sprite() const { return m_sprite; }
    // The sprite, after looking up the one named by the authored path when none is held yet (the
    // first draw would); null while no open pack has it.
    std::shared_ptr<Sprite> EnsureSprite();
    void SetSprite(std::shared_ptr<Sprite> sprite);
    Color color() const { return m_color; }
    void SetColor(Color color);

    const Mesh* DrawMesh() override;
    Texture* DrawTexture() override;
    bool batchable() const override { return true; }

    // The shared material every sprite renderer starts with ("Sprites/Default").
    static std::shared_ptr<Material> DefaultMaterial();

    // "sprite": asset path of a sprite (or texture) in an open pack, looked up again at draw time
    // while it is not found; "color" [r, g, b, a]; "sortingOrder"; "material": a material's path.
    void ApplyFields(const FieldMap& fields) override;

private:
    std::string m_spritePath;
    bool m_pathWarned = false;
    std::shared_ptr<Sprite> m_sprite;
    Color m_color{1, 1, 1, 1};
    std::shared_ptr<Mesh> m_mesh;
    bool m_dirty = true;
};

}  // namespace engine
