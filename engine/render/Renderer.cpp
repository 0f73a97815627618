/*
 * Keeps the list of enabled renderers and works out what each kind draws and where. Enabling adds
 * a renderer to a shared list and disabling removes it; allRenderers exposes that same list.
 * MeshRenderer hands out the mesh of its object's MeshFilter, while SpriteRenderer builds a quad
 * of its own. Sprite and colour setters only mark that quad dirty, and the next DrawMesh rebuilds
 * it.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/AssetResolver.h"
#include "engine/packs/Shader.h"
#include "engine/render/BuiltinShaders.h"

namespace engine {
namespace {
// Built on first use, so it does not depend on the initialisation order of other files. Callers of
// allRenderers see the live list: enabling or disabling a renderer while looping over it can
// invalidate the iterators.
std::vector<Renderer*>& Renderers() {
    static std::vector<Renderer*> list;
    return list;
}
}  // namespace

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    if (sharedMaterials.empty()) sharedMaterials.push_back(std::move(material));
    else sharedMaterials[0] = std::move(material);
}

void Renderer::OnEnable() { Renderers().push_back(this); }
void Renderer::OnDisable() { std::erase(Renderers(), this); }
const std::vector<Renderer*>& Renderer::allRenderers() { return Renderers(); }

Matrix4x4 Renderer::localToWorldMatrix() const {
    const SceneObject* o = sceneObject();
    if (!o) return {};
    Matrix4x4 m = Matrix4x4::TRS(o->localPosition, o->localRotation, o->localScale);
    // Each ancestor is multiplied on the left, so the object's own transform applies first. With
    // no rotation or scale, a child at x = 2 under a parent at x = 10 ends at x = 12.
    for (const SceneObject* p = o->parent(); p; p = p->parent())
        m = Matrix4x4::TRS(p->localPosition, p->localRotation, p->localScale) * m;
    return m;
}

const Mesh* MeshRenderer::DrawMesh() {
    SceneObject* o = sceneObject();
    MeshFilter* filter = o ? o->GetComponent<MeshFilter>() : nullptr;
    if (!filter || !filter->mesh || filter->mesh->IsDestroyed()) return nullptr;
    return filter->mesh.get();
}

SpriteRenderer::SpriteRenderer() { sharedMaterials.push_back(DefaultMaterial()); }

std::shared_ptr<Material> SpriteRenderer::DefaultMaterial() {
    static std::shared_ptr<Material> material;
    if (!material) {
        // Registration precedes the lookup by name on the next line. The material is made once and
        // then shared, so changing it affects each sprite renderer still using it.
        RegisterBuiltinShaders();
        material = std::make_shared<Material>("Sprites-Default", Shader::Find("Sprites/Default"));
    }
    return material;
}

void SpriteRenderer::SetSprite(std::shared_ptr<Sprite> sprite) {
    m_sprite = std::move(sprite);
    m_dirty = true;
}

void SpriteRenderer::SetColor(Color color) {
    // An unchanged colour keeps the quad, so setting it every frame costs no rebuild.
    if (color == m_color) return;
    m_color = color;
    m_dirty = true;
}

Texture* SpriteRenderer::DrawTexture() {
    return m_sprite && !m_sprite->IsDestroyed() && m_sprite->texture() ? m_sprite->texture().get() : nullptr;
}

std::shared_ptr<Sprite> SpriteRenderer::EnsureSprite() {
    if ((!m_sprite || m_sprite->IsDestroyed()) && !m_spritePath.empty())
        if (auto found = AssetResolver::Load<Sprite>(m_spritePath)) SetSprite(std::move(found));
    return m_sprite;
}

const Mesh* SpriteRenderer::DrawMesh() {
    if ((!m_sprite || m_sprite->IsDestroyed()) && !m_spritePath.empty()) {
        // A sprite named by path appears once a pack holding it is open.
        SetSprite(AssetResolver::Load<Sprite>(m_spritePath));
        // The path is tried again on each draw while no sprite is held, but the warning is logged
        // once per renderer.
        if (!m_sprite && !m_pathWarned) {
            m_pathWarned = true;
            Log::Warning("SpriteRenderer on '" + (sceneObject() ? sceneObject()->name() : std::string()) + "': sprite '" +
                         m_spritePath + "' is in no open pack; nothing is drawn until it is");
        }
    }
    if (!m_sprite || m_sprite->IsDestroyed() || !m_sprite->texture()) return nullptr;
    if (!m_mesh) {
        m_mesh = std::make_shared<Mesh>("sprite");
        m_dirty = true;
    }
    if (m_dirty) {
        m_dirty = false;
        const Rect r = m_sprite->rect();
        const float ppu = m_sprite->pixelsPerUnit();
        // Pixels become world units, and the pivot, a fraction of the size, lands on the origin. A
        // 64x32 rect at 32 pixels per unit is 2x1, and a pivot of (0.5, 0.5) puts its lower-left
        // corner at (-1, -0.5).
        const float w = r.width / ppu, h = r.height / ppu;
        const float x0 = -m_sprite->pivot().x * w, y0 = -m_sprite->pivot().y * h;
        const float tw = static_cast<float>(m_sprite->texture()->width()), th = static_cast<float>(m_sprite->texture()->height());
        // The rect as fractions of the whole texture: x = 64 and width 64 in a texture 256 wide
        // give u from 0.25 to 0.5.
        const float u0 = r.x / tw, v0 = r.y / th, u1 = (r.x + r.width) / tw, v1 = (r.y + r.height) / th;
        // Corners run lower-left, upper-left, upper-right, lower-right. The UVs must keep this
        // order, and the triangles below index into it.
        m_mesh->SetVertices({{x0, y0, 0}, {x0, y0 + h, 0}, {x0 + w, y0 + h, 0}, {x0 + w, y0, 0}});
        m_mesh->SetUVs(0, {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}});
        const Color32 c = Color32::From(m_color);
        m_mesh->SetColors({c, c, c, c});
        m_mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    }
    return m_mesh.get();
}

}  // namespace engine
