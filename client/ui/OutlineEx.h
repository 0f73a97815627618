#pragma once
// Outlined text in one pass of the shader. A mesh effect on a text control: every glyph quad grows
// by the outline width, its texture coordinates move with it so the glyph stays in place, and the
// extra vertex channels carry the glyph's own rectangle in the atlas (second and third texture
// coordinates: minimum and maximum), the outline colour (normal: red, green, blue) and the width
// (tangent: width, width, 0, 0); the shader ("Custom/OutlineEx", WidgetShaders.h) draws the
// outline from them without sampling outside the glyph's rectangle.
//
// Every outlined text shares one material, copied from "Assets/UI/Material/OutlineEx.mat" loaded
// through the asset manager (the built-in shader serves when that asset is missing), and one
// scratch vertex list. The asset manager's full clear drops the shared material (ClearOutlineMat,
// installed as its hook by the widgets' registration).
//
// Width: whole local units, 0 to kMaxWidth; a width of 0 moves nothing but still writes the
// channels. Main thread only.
#include <memory>
#include <vector>

#include "client/assets/AssetRequest.h"
#include "engine/ui/Graphic.h"

namespace engine {
class Text;
}

namespace kelvo {

class OutlineEx : public engine::MeshEffect {
    KELVO_COMPONENT(OutlineEx)
public:
    static constexpr const char* kMaterialPath = "Assets/UI/Material/OutlineEx.mat";
    static constexpr int kMaxWidth = 16;

    engine::Color OutlineColor{1, 1, 1, 1};
    int OutlineWidth = 0;

    engine::Color color() const { return OutlineColor; }
    void SetColor(engine::Color value);
    int width() const { return OutlineWidth; }
    // Negative widths are taken as 0 and widths above kMaxWidth as kMaxWidth (logged).
    void SetWidth(int value);

    static inline std::vector<engine::UiVertex> m_VetexList;
    static inline std::shared_ptr<engine::Material> outlineMat;
    static inline std::shared_ptr<AssetRequest> outlineMatRequest;

    // Destroys the shared material and releases its request: with `isNow` at once together with
    // every unused asset, otherwise the normal way.
    static void ClearOutlineMat(bool isNow);

    engine::Text* text() const;
    void SetGraphic();
    void loadMat(AssetRequest* request);
    void UpdateAlpha() { _Refresh(); }
    // Marks the text's mesh for a rebuild.
    void _Refresh();
    void ModifyMesh(engine::VertexHelper& vh) override;
    // Grows every triangle of m_VetexList by the width and writes the channels.
    void _ProcessVertices();
    static void _SetNewPosAndUV(engine::UiVertex& pVertex, int pOutLineWidth, engine::Vector2 pPosCenter,
                                engine::Vector2 pTriangleX, engine::Vector2 pTriangleY, engine::Vector2 pUVX,
                                engine::Vector2 pUVY, engine::Vector2 pUVOriginMin, engine::Vector2 pUVOriginMax);
    static float _Min(float a, float b, float c);
    static float _Max(float a, float b, float c);
    static engine::Vector2 _Min(engine::Vector2 a, engine::Vector2 b, engine::Vector2 c);
    static engine::Vector2 _Max(engine::Vector2 a, engine::Vector2 b, engine::Vector2 c);

    void Start() override;
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    const AssetCallback& MaterialListener();
    AssetCallback m_onMaterial;
};

}  // namespace kelvo
