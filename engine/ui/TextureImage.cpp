/*
 * Draws one textured quad over the object's rectangle. The texture comes either from SetTexture or
 * from a path read by ApplyFields, which PrepareAssets loads later if no texture is held yet. The
 * path also tells the two sources apart: while it is empty, the texture is runtime state that
 * WriteFields leaves out and CopyRuntimeFrom shares with a copy.
 */
#include "engine/ui/TextureImage.h"

#include <cmath>

#include "engine/packs/AssetResolver.h"

namespace engine {

void TextureImage::SetTexture(std::shared_ptr<Texture> texture) {
    // With the old path kept, WriteFields would still write it, and PrepareAssets would load it
    // again after a null texture was set.
    m_texturePath.clear();
    m_textureMissing = false;
    m_texture = std::move(texture);
    SetVerticesDirty();
}

void TextureImage::SetUvRect(Rect uv) {
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y) || !std::isfinite(uv.width) || !std::isfinite(uv.height)) return;
    m_uvRect = uv;
    SetVerticesDirty();
}

UiTexture TextureImage::mainTexture() const { return {m_texture, nullptr}; }

bool TextureImage::PrepareAssets() {
    bool ok = ResolveMaterialPath();
    if (!m_texturePath.empty() && !m_texture) {
        m_texture = AssetResolver::Load<Texture2D>(m_texturePath);
        m_textureMissing = !m_texture;
        if (m_textureMissing) WarnMissing("texture", m_texturePath);
    }
    return ok && !m_textureMissing;
}

void TextureImage::SetNativeSize() {
    UiRect* rt = rectTransform();
    if (!rt || !m_texture) return;
    // Anchors at one point span nothing, so the size delta is the size itself: a 200x100 texture
    // with a UV rectangle 0.5 wide and 1 high gives 100x100. A negative (mirrored) UV width counts
    // by its magnitude.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta({std::round(m_texture->width() * std::fabs(m_uvRect.width)),
                      std::round(m_texture->height() * std::fabs(m_uvRect.height))});
}

void TextureImage::OnPopulateMesh(VertexHelper& vh) {
    UiRect* rt = rectTransform();
    if (!rt) return;
    Rect r = rt->rect();
    if (r.width <= 0 || r.height <= 0) return;
    Rect u = m_uvRect;
    vh.AddVert({r.x, r.y, 0}, m_color, {u.x, u.y});
    vh.AddVert({r.x, r.y + r.height, 0}, m_color, {u.x, u.y + u.height});
    vh.AddVert({r.x + r.width, r.y + r.height, 0}, m_color, {u.x + u.width, u.y + u.height});
    vh.AddVert({r.x + r.width, r.y, 0}, m_color, {u.x + u.width, u.y});
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

void TextureImage::ApplyFields(const FieldMap& f) {
    Graphic::ApplyFields(f);
    if (f.Has("texture")) {
        m_texturePath = f.GetString("texture");
        // PrepareAssets loads a path only while no texture is held, so the old one has to go.
        m_texture.reset();
        m_textureMissing = false;
    }
    SetUvRect(uifields::GetRect(f, "uvRect", m_uvRect));
}

void TextureImage::WriteFields(FieldMap& f) const {
    Graphic::WriteFields(f);
    if (!m_texturePath.empty()) uifields::Put(f, "texture", m_texturePath);
    uifields::Put(f, "uvRect", m_uvRect);
}

void TextureImage::CopyRuntimeFrom(const Component& original) {
    Graphic::CopyRuntimeFrom(original);
    if (auto* o = dynamic_cast<const TextureImage*>(&original); o && o->m_texturePath.empty()) m_texture = o->m_texture;
}

}  // namespace engine
