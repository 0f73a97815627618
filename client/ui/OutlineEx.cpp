/*
 * Enlarges a text's triangles so that a shader has room to draw an outline, and manages the one
 * material such texts draw with. Start either takes the finished material or waits on the shared
 * load request, whose listener ends in loadMat; both ways finish in SetGraphic, which opens the
 * canvas channels and marks the mesh dirty. Each later mesh build runs ModifyMesh, which pulls the
 * vertices into the shared list, has _ProcessVertices rewrite them and puts them back. The setters
 * only store a value and ask for such a rebuild.
 */
#include "client/ui/OutlineEx.h"

#include <algorithm>
#include <cmath>

#include "client/assets/Assets.h"
#include "client/ui/AuthoredTweens.h"
#include "client/ui/WidgetShaders.h"
#include "client/util/Utility.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/ui/Canvas.h"
#include "engine/tween/TweenAnimation.h"
#include "engine/ui/Text.h"

namespace kelvo {

using engine::Vector2;

namespace {

Vector2 Sub(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
float Length(Vector2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
// |dot(normalised v, x axis)|; 0 for a zero-length edge.
float XAlignment(Vector2 v) {
    const float length = Length(v);
    return length > 0 ? std::fabs(v.x / length) : 0.0f;
}

}  // namespace

float OutlineEx::_Min(float a, float b, float c) { return std::min(a, std::min(b, c)); }
float OutlineEx::_Max(float a, float b, float c) { return std::max(a, std::max(b, c)); }
Vector2 OutlineEx::_Min(Vector2 a, Vector2 b, Vector2 c) { return {_Min(a.x, b.x, c.x), _Min(a.y, b.y, c.y)}; }
Vector2 OutlineEx::_Max(Vector2 a, Vector2 b, Vector2 c) { return {_Max(a.x, b.x, c.x), _Max(a.y, b.y, c.y)}; }

// Null when the effect's graphic is missing or is not a Text, so callers test the result before
// using it.
engine::Text* OutlineEx::text() const { return dynamic_cast<engine::Text*>(graphic()); }

void OutlineEx::SetColor(engine::Color value) {
    OutlineColor = value;
    _Refresh();
}

void OutlineEx::SetWidth(int value) {
    if (value < 0 || value > kMaxWidth) {
        // Out-of-range values are corrected, not refused: -3 is stored as 0 and 20 as 16.
        const int taken = std::clamp(value, 0, kMaxWidth);
        engine::Log::Warning("OutlineEx: width " + std::to_string(value) + " is taken as " + std::to_string(taken));
        value = taken;
    }
    OutlineWidth = value;
    _Refresh();
}

void OutlineEx::_Refresh() {
    if (engine::Text* t = text()) t->SetVerticesDirty();
}

// Built on first use and kept, so this component hands out the same callback each time. The
// callback holds a Ref instead of a bare `this`, because the load may finish after the component
// is gone; the Ref is tested before loadMat is called.
const AssetCallback& OutlineEx::MaterialListener() {
    if (!m_onMaterial) {
        engine::Ref<OutlineEx> self(this);
        m_onMaterial = std::make_shared<const AssetCallbackFn>([self](AssetRequest& loaded) {
            if (OutlineEx* effect = self.get()) effect->loadMat(&loaded);
        });
    }
    return m_onMaterial;
}

void OutlineEx::Start() {
    engine::MeshEffect::Start();
    engine::Text* t = text();
    if (!t) return;
    if (!outlineMat) {
        // One request for every outlined text waiting for the material: a second request would add
        // a reference that nothing ever releases.
        if (!outlineMatRequest) outlineMatRequest = Assets::LoadAsset(kMaterialPath, engine::AssetType::Material, true, 1);
        if (outlineMatRequest) {
            outlineMatRequest->AddListener(MaterialListener());
            // Nothing more to do here: the listener calls loadMat, which sets the material and
            // calls SetGraphic.
            return;
        }
        // No request could be had, and the null argument sends loadMat straight to the built-in
        // shader.
        loadMat(nullptr);
        return;
    }
    t->SetMaterial(outlineMat);
    SetGraphic();
}

void OutlineEx::loadMat(AssetRequest* request) {
    engine::Text* t = text();
    if (!t || IsDestroyed()) return;
    // Several texts can wait on one request. The first one called back creates the material and
    // the others find it here and reuse it.
    if (!outlineMat) {
        // A null request, an empty asset and an asset of another type all give null and so lead to
        // the fallback.
        auto asset = request ? std::dynamic_pointer_cast<engine::Material>(request->asset) : nullptr;
        if (asset && !asset->IsDestroyed()) {
            // The texts share a clone, so ClearOutlineMat destroys that copy and not the loaded
            // asset.
            outlineMat = asset->Clone(asset->name());
        } else {
            // Without the asset the grown quads would show their atlas neighbours through the default
            // material: the built-in outline shader stands in.
            engine::Log::Warning(std::string("OutlineEx: no material ") + kMaterialPath + "; outlines use the built-in shader");
            std::shared_ptr<engine::Shader> shader = Utility::FindShader("OutlineEx");
            if (!shader) shader = engine::Shader::Find(kOutlineShaderName);
            outlineMat = shader ? std::make_shared<engine::Material>("OutlineEx", shader)
                                : std::make_shared<engine::Material>("OutlineEx", kOutlineShaderName);
        }
    }
    t->SetMaterial(outlineMat);
    SetGraphic();
}

// Leaves both statics empty, so the next outlined text to start makes a new request and a new
// material.
void OutlineEx::ClearOutlineMat(bool isNow) {
    if (outlineMat) {
        engine::Object::DestroyImmediate(outlineMat.get());
        outlineMat.reset();
    }
    if (outlineMatRequest) {
        // The static is emptied before the unload calls, so code they reach already sees no
        // pending request.
        std::shared_ptr<AssetRequest> held = std::move(outlineMatRequest);
        outlineMatRequest.reset();
        if (isNow) {
            Assets::UnloadAssetNow(held);
            if (Assets* assets = Assets::TryInstance()) assets->UnloadUnusedAssetsNow();
        } else {
            Assets::UnloadAsset(held);
        }
    }
}

void OutlineEx::SetGraphic() {
    engine::Text* t = text();
    if (!t) return;
    // Authored colour tweens that follow their text pick up the new material.
    RecreateAuthoredTweens(sceneObject(), [](const engine::TweenAnimation& tween) {
        return tween.kind == engine::TweenAnimation::Kind::Color && tween.option2 &&
               dynamic_cast<engine::Text*>(tween.targetComponent()) != nullptr;
    });
    // uv1, uv2, normal and tangent carry the outline data to the shader, so the canvas has to pass
    // these channels on. Channels already enabled are kept, and the canvas is touched only when a
    // wanted one is missing.
    if (engine::Canvas* canvas = t->canvas()) {
        const uint32_t wanted = engine::kChannelTexCoord1 | engine::kChannelTexCoord2 | engine::kChannelTexCoord3 |
                                engine::kChannelNormal | engine::kChannelTangent;
        const uint32_t channels = canvas->additionalShaderChannels();
        if ((channels & wanted) != wanted) canvas->SetAdditionalShaderChannels(channels | wanted);
    }
    _Refresh();
}

void OutlineEx::ModifyMesh(engine::VertexHelper& vh) {
    if (!isActiveAndEnabled()) return;
    // m_VetexList is shared by all outlined texts, so its contents belong to this text only until
    // the call ends.
    vh.GetUIVertexStream(m_VetexList);
    _ProcessVertices();
    vh.Clear();
    vh.AddUIVertexTriangleStream(m_VetexList);
}

void OutlineEx::_ProcessVertices() {
    const engine::Vector3 colour{OutlineColor.r, OutlineColor.g, OutlineColor.b};
    const float w = float(OutlineWidth);
    // Three vertices make a triangle, and an incomplete one at the end is left alone: with 7
    // vertices the loop runs for i = 0 and 3.
    for (size_t i = 0; i + 3 <= m_VetexList.size(); i += 3) {
        engine::UiVertex& v1 = m_VetexList[i];
        engine::UiVertex& v2 = m_VetexList[i + 1];
        engine::UiVertex& v3 = m_VetexList[i + 2];
        // Positions and texture coordinates are copied before anything is written, because v1 to
        // v3 are references and all three must be measured against the triangle as it was.
        const Vector2 p1{v1.position.x, v1.position.y}, p2{v2.position.x, v2.position.y}, p3{v3.position.x, v3.position.y};
        const Vector2 t1 = v1.uv0, t2 = v2.uv0, t3 = v3.uv0;
        const Vector2 minPos = _Min(p1, p2, p3), maxPos = _Max(p1, p2, p3);
        // The middle of the bounding box, not the average of the corners: in half of an upright
        // glyph quad each corner then lies clearly to one side on both axes.
        const Vector2 center{(minPos.x + maxPos.x) * 0.5f, (minPos.y + maxPos.y) * 0.5f};
        const Vector2 edgeA = Sub(p2, p1), edgeB = Sub(p3, p2);
        Vector2 triangleX, triangleY, uvX, uvY;
        // Finds which of the two edges runs more along x, and takes the texture step of that same
        // edge. For (0,0), (0,10), (10,10) edge A is (0,10) with alignment 0 and edge B is (10,0)
        // with alignment 1, so B becomes triangleX.
        if (XAlignment(edgeA) > XAlignment(edgeB)) {
            triangleX = edgeA;
            triangleY = edgeB;
            uvX = Sub(t2, t1);
            uvY = Sub(t3, t2);
        } else {
            triangleX = edgeB;
            triangleY = edgeA;
            uvX = Sub(t3, t2);
            uvY = Sub(t2, t1);
        }
        const Vector2 uvMin = _Min(t1, t2, t3), uvMax = _Max(t1, t2, t3);
        for (engine::UiVertex* v : {&v1, &v2, &v3}) {
            _SetNewPosAndUV(*v, OutlineWidth, center, triangleX, triangleY, uvX, uvY, uvMin, uvMax);
            v->normal = colour;
            v->tangent = {w, w, 0, 0};
        }
    }
}

// Pushes the vertex away from the centre by the width on both axes, then moves its texture
// coordinates in proportion. With width 2, a horizontal edge (10,0) and a texture step (0.1,0), a
// vertex right of the centre moves by +2 and its u by 0.1 / 10 * 2 = 0.02. A coordinate equal to
// the centre's counts as the lower side.
void OutlineEx::_SetNewPosAndUV(engine::UiVertex& pVertex, int pOutLineWidth, Vector2 pPosCenter, Vector2 pTriangleX,
                                Vector2 pTriangleY, Vector2 pUVX, Vector2 pUVY, Vector2 pUVOriginMin, Vector2 pUVOriginMax) {
    const float width = float(pOutLineWidth);
    const float dx = pVertex.position.x > pPosCenter.x ? width : -width;
    const float dy = pVertex.position.y > pPosCenter.y ? width : -width;
    pVertex.position.x += dx;
    pVertex.position.y += dy;
    // A zero-length edge (the empty quad of a character merged into its neighbour's glyph) has no
    // texture direction: its coordinates stay.
    const float lengthX = Length(pTriangleX), lengthY = Length(pTriangleY);
    Vector2 uv = pVertex.uv0;
    if (lengthX > 0) {
        // The edge may run right to left, and the sign makes its texture step count toward +x:
        // edge (-10,0) with step (-0.1,0) still gives +0.02 for dx = 2.
        const float sign = pTriangleX.x > 0 ? 1.0f : -1.0f;
        uv.x += pUVX.x / lengthX * dx * sign;
        uv.y += pUVX.y / lengthX * dx * sign;
    }
    if (lengthY > 0) {
        const float sign = pTriangleY.y > 0 ? 1.0f : -1.0f;
        uv.x += pUVY.x / lengthY * dy * sign;
        uv.y += pUVY.y / lengthY * dy * sign;
    }
    pVertex.uv0 = uv;
    pVertex.uv1 = pUVOriginMin;
    pVertex.uv2 = pUVOriginMax;
}

void OutlineEx::ApplyFields(const engine::FieldMap& fields) {
    OutlineColor = engine::uifields::GetColor(fields, "OutlineColor", OutlineColor);
    if (fields.Has("OutlineWidth")) {
        const double w = fields.GetNumber("OutlineWidth", OutlineWidth);
        // Clamping to -1..17 first keeps the cast to int in range, yet leaves a bad value outside
        // the limits so that SetWidth still logs it: 1e12 becomes 17 and is then taken as 16. A
        // value that is not finite keeps the current width.
        if (std::isfinite(w)) SetWidth(int(std::clamp(w, -1.0, double(kMaxWidth) + 1)));
        else engine::Log::Warning("OutlineEx: width must be a finite number");
    }
}

void OutlineEx::WriteFields(engine::FieldMap& fields) const {
    engine::uifields::Put(fields, "OutlineColor", OutlineColor);
    engine::uifields::Put(fields, "OutlineWidth", int64_t(OutlineWidth));
}

}  // namespace kelvo
