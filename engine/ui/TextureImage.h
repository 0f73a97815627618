#pragma once
// A texture drawn over the rectangle through a UV rectangle (no sprite, no slicing): downloaded
// pictures, render targets. A texture path that resolves to nothing draws nothing.
#include <memory>
#include <string>

#include "engine/packs/Texture2D.h"
#include "engine/ui/Graphic.h"

namespace engine {

class TextureImage : public Graphic {
    KELVO_COMPONENT(TextureImage)
public:
    // A picture (Texture2D) or a render target (RenderTexture, drawn as it was last resolved).
    const std::shared_ptr<Texture>& texture() const { return m_texture; }
    void SetTexture(std::shared_ptr<Texture> texture);
    Rect uvRect() const { return m_uvRect; }
    void SetUvRect(Rect uv);
    UiTexture mainTexture() const override;
    // Size of the texture's part the UV rectangle shows, in pixels.
    void SetNativeSize() override;

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    void CopyRuntimeFrom(const Component& original) override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
    bool PrepareAssets() override;

private:
    std::shared_ptr<Texture> m_texture;
    std::string m_texturePath;
    bool m_textureMissing = false;
    Rect m_uvRect{0, 0, 1, 1};
};

}  // namespace engine
