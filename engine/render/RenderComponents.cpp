// Data forms of the render components, for templates and scenes.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Layers.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/packs/AssetResolver.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

namespace engine {
namespace {

// Reads exactly `n` numbers into consecutive floats at `out`. Any other count returns false with
// `out` untouched, so a colour given as three numbers leaves all four components as they were.
bool Numbers(const FieldMap& f, const char* key, size_t n, float* out) {
    std::vector<double> v = f.GetNumbers(key);
    if (v.size() != n) return false;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(v[i]);
    return true;
}

}  // namespace

void RegisterRenderComponents() {
    ComponentRegistry::Register<Camera>();
    ComponentRegistry::Register<MeshFilter>();
    ComponentRegistry::Register<MeshRenderer>();
    ComponentRegistry::Register<SpriteRenderer>();
}

void Camera::ApplyFields(const FieldMap& f) {
    // An empty string stands for a missing key and keeps the current setting silently; an unknown
    // word keeps it too, but with a warning.
    const std::string clear = f.GetString("clearFlags", "");
    if (clear == "SolidColor") clearFlags = CameraClearFlags::SolidColor;
    else if (clear == "Depth") clearFlags = CameraClearFlags::Depth;
    else if (clear == "Nothing") clearFlags = CameraClearFlags::Nothing;
    else if (!clear.empty()) Log::Warning("Camera: unknown clearFlags '" + clear + "' (SolidColor, Depth, Nothing)");
    Numbers(f, "backgroundColor", 4, &backgroundColor.r);
    Numbers(f, "rect", 4, &rect.x);
    // Here and below the current value is passed as the fallback, so a template can set some
    // fields and leave the rest.
    orthographic = f.GetBool("orthographic", orthographic);
    orthographicSize = static_cast<float>(f.GetNumber("orthographicSize", orthographicSize));
    fieldOfView = static_cast<float>(f.GetNumber("fieldOfView", fieldOfView));
    nearClipPlane = static_cast<float>(f.GetNumber("nearClipPlane", nearClipPlane));
    farClipPlane = static_cast<float>(f.GetNumber("farClipPlane", farClipPlane));
    // The mask can be written as layer names or as a number. Names win; the number is read only
    // when the list of names comes back empty.
    if (const auto names = f.GetStrings("cullingMask"); !names.empty()) {
        std::vector<std::string> unknown;
        cullingMask = Layers::GetMask(names, &unknown);
        for (const std::string& name : unknown) Log::Warning("Camera: cullingMask names the unknown layer '" + name + "'");
    } else {
        cullingMask = static_cast<uint32_t>(f.GetInt("cullingMask", cullingMask));
    }
    depth = static_cast<float>(f.GetNumber("depth", depth));
    clearDepth = f.GetBool("clearDepth", clearDepth);
    const std::string type = f.GetString("renderType", "");
    if (type == "Base") renderType = CameraRenderType::Base;
    else if (type == "Overlay") renderType = CameraRenderType::Overlay;
    else if (!type.empty()) Log::Warning("Camera: unknown renderType '" + type + "' (Base, Overlay)");
}

void MeshFilter::ApplyFields(const FieldMap& f) {
    // Triangles given without vertices are ignored, and the present mesh stays.
    if (!f.Has("vertices")) return;
    const std::vector<double> v = f.GetNumbers("vertices");
    const std::vector<double> t = f.GetNumbers("triangles");
    // Dropped before the checks, so bad data leaves no mesh rather than the previous one.
    mesh.reset();
    if (v.size() % 3 != 0 || t.size() % 3 != 0) {
        Log::Warning("MeshFilter: 'vertices' and 'triangles' must hold whole triples");
        return;
    }
    std::vector<Vector3> positions;
    for (size_t i = 0; i + 2 < v.size(); i += 3) positions.push_back({float(v[i]), float(v[i + 1]), float(v[i + 2])});
    std::vector<uint32_t> indices;
    for (double d : t) {
        // Written as a negated test so that NaN is refused too. With 3 positions, 0 to 2 pass and
        // 3 fails. It must come before the cast, which is undefined for values uint32_t cannot
        // hold.
        if (!(d >= 0) || d >= static_cast<double>(positions.size())) {
            Log::Warning("MeshFilter: a triangle names a vertex that does not exist");
            return;
        }
        indices.push_back(static_cast<uint32_t>(d));
    }
    // Builds a new mesh instead of editing the old one, which other holders may still share.
    auto m = std::make_shared<Mesh>(sceneObject() ? sceneObject()->name() : "Mesh");
    m->SetVertices(std::move(positions));
    m->SetTriangles(std::move(indices));
    mesh = std::move(m);
}

void MeshRenderer::ApplyFields(const FieldMap& f) {
    sortingOrder = static_cast<int>(f.GetInt("sortingOrder", sortingOrder));
    // A missing key keeps the current materials, while a key with an empty list clears them.
    if (!f.Has("materials")) return;
    sharedMaterials.clear();
    for (const std::string& path : f.GetStrings("materials")) {
        auto m = AssetResolver::Load<Material>(path);
        if (!m) Log::Warning("MeshRenderer: material '" + path + "' is in no open pack");
        // A material that failed to load still takes its place as null, so those after it keep
        // their positions: if the second of three fails, the third stays at index 2.
        sharedMaterials.push_back(std::move(m));
    }
}

void SpriteRenderer::ApplyFields(const FieldMap& f) {
    sortingOrder = static_cast<int>(f.GetInt("sortingOrder", sortingOrder));
    // Works on a copy so that a new colour goes through SetColor, and only when all four numbers
    // were read.
    Color c = m_color;
    if (Numbers(f, "color", 4, &c.r)) SetColor(c);
    if (f.Has("material")) {
        const std::string path = f.GetString("material");
        auto m = AssetResolver::Load<Material>(path);
        // A failed load keeps the material already set.
        if (m) SetSharedMaterial(std::move(m));
        else Log::Warning("SpriteRenderer: material '" + path + "' is in no open pack");
    }
    if (f.Has("sprite")) {
        m_spritePath = f.GetString("sprite");
        m_pathWarned = false;
        // Unlike the material above, the result is handed on even when the load finds nothing, and
        // the path stays stored in m_spritePath.
        SetSprite(AssetResolver::Load<Sprite>(m_spritePath));
    }
}

}  // namespace engine
