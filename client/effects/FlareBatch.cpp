/*
 * Rebuilds one combined mesh of flare quads from the visible sources. Start resolves the recorded
 * paths, sets up the renderer and creates the mesh; until then Rebuild returns at once. For each
 * visible source AddQuads takes the viewport position and alpha that the source worked out in its
 * own update, converts them to the flare camera's units and fills helpers from a pool, which
 * CombineAndFillMesh then joins. m_quads ties these steps together: it says how many pooled
 * helpers belong to the current build.
 */
#include "client/effects/FlareBatch.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/AssetResolver.h"
#include "engine/ui/UiFields.h"

namespace kelvo {
namespace {

using engine::Vector2;
using engine::Vector3;

constexpr float kRadToDeg = 57.29578f;

float Lerp(float a, float b, float t) {
    // Comparisons with NaN are false, so a NaN fraction becomes 0. The ends may run downwards:
    // Lerp(1, 0, 0.25) is 0.75.
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    return a + (b - a) * t;
}

Vector3 RotateZ(Vector3 v, float degrees) {
    const float r = degrees / kRadToDeg;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

// Why an element draws nothing; empty when it can draw.
std::string Problem(const Flare& flare) {
    if (!flare.Atlas) return "has no atlas";
    if (!flare.Atlas->Atlas) return "uses the atlas '" + flare.Atlas->name + "', which has no texture";
    if (!flare.Texture())
        return "names picture " + std::to_string(flare.Index) + " of the atlas '" + flare.Atlas->name + "', which has " +
               std::to_string(flare.Atlas->SubTextures.size());
    return {};
}

}  // namespace

// A camera already set takes precedence over its path, and the sources found are appended to those
// already in m_SourceList.
void FlareBatch::ResolvePaths() {
    if (!m_flareCameraPath.empty() && !m_FlareCamera) {
        if (engine::SceneObject* o = engine::uifields::FindRelative(sceneObject(), m_flareCameraPath))
            m_FlareCamera = o->GetComponent<engine::Camera>();
        if (!m_FlareCamera) engine::Log::Warning("FlareBatch: no camera at '" + m_flareCameraPath + "'");
    }
    for (const std::string& path : m_sourcePaths) {
        engine::SceneObject* o = engine::uifields::FindRelative(sceneObject(), path);
        FlareSource* source = o ? o->GetComponent<FlareSource>() : nullptr;
        if (source) m_SourceList.emplace_back(source);
        else engine::Log::Warning("FlareBatch: no flare source at '" + path + "'");
    }
    // Emptied so that a second call cannot append the same sources again. A path that found
    // nothing is dropped as well and not retried.
    m_sourcePaths.clear();
}

void FlareBatch::Start() {
    ResolvePaths();
    engine::SceneObject* self = sceneObject();
    m_MeshRenderer = self->GetComponent<engine::MeshRenderer>();
    if (!m_MeshRenderer) m_MeshRenderer = self->AddComponent<engine::MeshRenderer>();
    m_MeshFilter = self->GetComponent<engine::MeshFilter>();
    if (!m_MeshFilter) m_MeshFilter = self->AddComponent<engine::MeshFilter>();
    // A material loaded by ApplyFields before the renderer was known reaches it here.
    m_MeshRenderer->SetSharedMaterial(m_Materail);
    if (engine::Camera* camera = m_FlareCamera.get()) {
        engine::SceneObject* eye = camera->sceneObject();
        const Vector3 forward = eye->rotation().Rotate({0, 0, 1});
        self->SetPosition(eye->position() + forward);
    }
    self->localRotation = {};
    self->localScale = Vector3::one();
    m_Mesh = std::make_shared<engine::Mesh>("FlareMesh");
    m_MeshFilter->mesh = m_Mesh;
}

// Growing the pool may move its helpers, so the returned reference holds only until the next call.
Vertexhelper& FlareBatch::NextQuad() {
    if (m_quads == m_TempMeshes.size()) m_TempMeshes.emplace_back(4, 6, 4, 4);
    return m_TempMeshes[m_quads++];
}

void FlareBatch::AddQuads(FlareSource& source) {
    engine::Camera* camera = m_FlareCamera.get();
    if (!camera) return;
    const Vector3 vp = source.m_ViewportPosition;
    if (vp.z < 0) return;
    const float size = camera->orthographicSize;
    // Viewport 0..1 becomes flare camera units around the screen centre. With orthographic size 5
    // and aspect 2, the viewport point (0.75, 0.5) gives p = (5, 0).
    const Vector2 p{(vp.x - 0.5f) * camera->aspect() * size * 2, (vp.y - 0.5f) * size * 2};
    const Vector2 d = p - source.Center;
    const float angle = std::atan2(p.y, p.x);
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // A maximum of 0 would divide by zero, so it counts as fully spread. Otherwise a length of 2.5
    // with a maximum of 5 gives 0.5, and lengths past the maximum stay at 1.
    const float spread = source.SpreadMaximum == 0 ? 1.0f : Lerp(0, 1, length / source.SpreadMaximum);
    const float scaleBlend = source.ScaleCurve.Evaluate(spread);
    const float alphaDrop = Lerp(1, 0, source.AlphaCurve.Evaluate(spread));

    for (size_t i = 0; i < source.Flares.size(); ++i) {
        const Flare* flare = source.Flares[i].get();
        if (!flare || !flare->IsActive) continue;
        const FlareTexture* texture = flare->Texture();
        // The flag is kept on the flare, so the warning is not repeated every frame. The element
        // still goes on to take its quad.
        if (!source.Flares[i]->reported)
            if (const std::string problem = Problem(*flare); !problem.empty()) {
                source.Flares[i]->reported = true;
                engine::Log::Warning("FlareSource '" + source.sceneObject()->name() + "': element " + std::to_string(i) +
                                     (flare->Comment.empty() ? "" : " (" + flare->Comment + ")") + " " + problem +
                                     "; it draws nothing");
            }
        const Vector2 pixels = texture ? texture->PixelSize() : Vector2{};
        const float ppu = flare->OverridePixelPerUnit && flare->PixelPerUnit > 0 ? flare->PixelPerUnit : source.PixelPerUnit;
        // Half extents in world units before scaling: 200 pixels at 100 pixels per unit give a =
        // 1. Without a usable texture both are 0 and the quad collapses.
        const float a = ppu > 0 ? pixels.x / ppu / 2 : 0, b = ppu > 0 ? pixels.y / ppu / 2 : 0;
        const float s = Lerp(flare->ScaleRange.x, flare->ScaleRange.y, scaleBlend);
        const float alpha = alphaDrop * flare->Color.a * source.m_AlphaBase;
        // The index counts inactive elements too, so switching one off does not shift the depth of
        // the others. This z is part of the corner and is multiplied by `s` with it.
        const float z = -0.01f * static_cast<float>(i);
        // The product places the element on the line through the source and Center: 0 leaves it on
        // the source, 1 puts it on Center and 2 mirrors it. With p = (5, 0) and Center (0, 0), 2
        // gives (-5, 0).
        const Vector2 c = p - d * (flare->DistanceAspect() * source.SpreadAmount);
        const engine::Vector4 so = texture ? texture->ScaleOffset : engine::Vector4{};

        Vertexhelper& q = NextQuad();
        // The fixed indices below need exactly these sizes, whatever the reused helper held
        // before.
        q.Resize(4, 6, 4, 4);
        const Vector3 corners[4] = {{-a, -b, z}, {-a, b, z}, {a, b, z}, {a, -b, z}};
        const Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const engine::Color32 color = engine::Color32::From({flare->Color.r, flare->Color.g, flare->Color.b, alpha});
        for (int k = 0; k < 4; ++k) {
            Vector3 v = RotateZ(corners[k] * s, flare->Rotation);
            // Added to the element's own rotation. The angle is that of the source as seen from
            // the screen centre, not from Center.
            if (flare->RotateWith) v = RotateZ(v, angle * kRadToDeg);
            q.vertices[k] = {v.x + c.x, v.y + c.y, v.z};
            // The unit corner is scaled, then offset: with the scale-offset (0.5, 0.5, 0.5, 0) the
            // corner (1, 1) reads the atlas at (1, 0.5).
            q.uv[k] = {uvs[k].x * so.x + so.z, uvs[k].y * so.y + so.w};
            q.color[k] = color;
        }
        // Two triangles share the diagonal from corner 0 to corner 2, and both run clockwise with
        // x to the right and y up.
        const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) q.triangles[k] = tris[k];
    }
}

void FlareBatch::Rebuild() {
    if (!m_Mesh) return;
    // Resets the count but keeps the pool, so the helpers are overwritten in place.
    m_quads = 0;
    if (!m_FlareCamera) {
        if (!m_reportedNoCamera) engine::Log::Warning("FlareBatch '" + sceneObject()->name() + "': no flare camera; nothing is drawn");
        m_reportedNoCamera = true;
    } else {
        m_reportedNoCamera = false;
        for (const auto& ref : m_SourceList)
            if (FlareSource* source = ref.get(); source && source->IsVisible) AddQuads(*source);
    }
    // Also runs without a camera: zero quads empty the mesh, so the last picture does not stay on
    // screen.
    Vertexhelper::CombineAndFillMesh(m_TempMeshes, m_quads, m_combined, *m_Mesh);
    if (m_MeshFilter && m_MeshFilter->mesh != m_Mesh) m_MeshFilter->mesh = m_Mesh;
}

void FlareBatch::LateUpdate() { Rebuild(); }

// Object paths are only recorded here and looked up in Start. The material is loaded at once, and
// one that is not found leaves the current one in place.
void FlareBatch::ApplyFields(const engine::FieldMap& f) {
    m_flareCameraPath = f.GetString("m_FlareCamera", m_flareCameraPath);
    if (f.Has("m_SourceList")) m_sourcePaths = f.GetStrings("m_SourceList");
    if (f.Has("m_Materail")) {
        const std::string path = f.GetString("m_Materail");
        auto material = engine::AssetResolver::Load<engine::Material>(path);
        if (material) m_Materail = std::move(material);
        else engine::Log::Warning("FlareBatch: the material '" + path + "' is in no open pack");
        if (m_MeshRenderer) m_MeshRenderer->SetSharedMaterial(m_Materail);
    }
}

}  // namespace kelvo
