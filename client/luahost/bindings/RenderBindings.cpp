// Rendering as Lua sees it: cameras (projection, culling mask, target texture, the screen and world
// conversions and `ScreenPointToRay`), renderers (shared material, sorting order) and render
// textures (size, depth, anti-aliasing). Bad input raises a Lua error and changes nothing.
#include <string>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "engine/packs/Material.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"

namespace kelvo::bindings {

namespace {

using engine::Camera;
using engine::RenderTexture;
using engine::Vector3;

// Stricter than a check for 0 or more: zero is refused too. NaN needs the isfinite test, because
// NaN <= 0 is false. Returning the value lets the check sit on the right of an assignment, so a
// throw comes before the field is written and the old value stays.
float Positive(float v, const char* what) {
    if (!std::isfinite(v) || v <= 0) throw std::invalid_argument(std::string(what) + " must be a finite number above 0");
    return v;
}

}  // namespace

// Many camera and renderer properties here are plain fields, so for scripts the checks in these
// lambdas are the only ones before the write. Where a native function does the checking, as with
// Make and SetAntiAliasing, its own error text is passed on.
void RegisterRender(engine::LuaEnv& env) {
    engine::RegisterRenderComponents();
    env.Class<RenderTexture, engine::Texture>("RenderTexture")
        .Static("New", [](int width, int height, int depth) {
            std::string error;
            // Textures made from Lua share this name and the RGBA8 format; a script chooses only
            // the size and the depth.
            auto rt = RenderTexture::Make("RenderTexture", width, height, depth, engine::TextureFormat::RGBA8, &error);
            // A null result means the request was refused, and Make's reason becomes the Lua error
            // word for word.
            if (!rt) throw std::invalid_argument(error);
            return rt;
        })
        .ReadOnly("width", &RenderTexture::width)
        .ReadOnly("height", &RenderTexture::height)
        .ReadOnly("depth", &RenderTexture::depth)
        .Property("antiAliasing", &RenderTexture::antiAliasing, [](RenderTexture& rt, int samples) {
            // Which sample counts are valid is decided by SetAntiAliasing and not repeated here,
            // so the two cannot drift apart.
            std::string error;
            if (!rt.SetAntiAliasing(samples, &error)) throw std::invalid_argument(error);
        })
        .Method("Create", &RenderTexture::Create)
        .Method("Release", &RenderTexture::Release)
        .ReadOnly("isCreated", &RenderTexture::IsCreated);

    // The culling mask leaves as a 64-bit integer and comes back cut to its low 32 bits. Writing
    // -1 therefore sets every layer bit and reads back as 4294967295, not as -1.
    env.Class<Camera, engine::Component>("Camera")
        .StaticReadOnly("main", [] { return Camera::main(); })
        .Property("orthographic", [](const Camera& c) { return c.orthographic; }, [](Camera& c, bool v) { c.orthographic = v; })
        .Property("orthographicSize", [](const Camera& c) { return c.orthographicSize; },
                  [](Camera& c, float v) { c.orthographicSize = Positive(v, "Camera.orthographicSize"); })
        .Property("fieldOfView", [](const Camera& c) { return c.fieldOfView; },
                  [](Camera& c, float v) { c.fieldOfView = Positive(v, "Camera.fieldOfView"); })
        .Property("depth", [](const Camera& c) { return c.depth; }, [](Camera& c, float v) { c.depth = Finite(v, "Camera.depth"); })
        .Property("cullingMask", [](const Camera& c) { return int64_t{c.cullingMask}; },
                  [](Camera& c, int64_t mask) { c.cullingMask = static_cast<uint32_t>(mask); })
        .Property("backgroundColor", [](const Camera& c) { return c.backgroundColor; },
                  [](Camera& c, engine::Color v) { c.backgroundColor = Finite(v, "Camera.backgroundColor"); })
        .Property("clearFlags", [](const Camera& c) { return int(c.clearFlags); },
                  [](Camera& c, int v) {
                      // The range must be tested before the cast, which would accept other
                      // integers too. It mirrors the CameraClearFlags table below: 0 to 2 pass, 3
                      // throws.
                      if (v < 0 || v > 2) throw std::invalid_argument("Camera.clearFlags is CameraClearFlags.SolidColor, Depth or Nothing");
                      c.clearFlags = static_cast<engine::CameraClearFlags>(v);
                  })
        .Property("targetTexture", [](const Camera& c) { return c.targetTexture; },
                  [](Camera& c, std::shared_ptr<RenderTexture> t) { c.targetTexture = std::move(t); })
        .Property("cameraStack",
                  [](const Camera& c) {
                      // Builds a new list on each read, so changing the result does not change the
                      // camera; a script has to assign it back. An overlay whose reference gives
                      // null still takes its place, which keeps the positions of the others.
                      std::vector<Camera*> stack;
                      for (const engine::Ref<Camera>& overlay : c.cameraStack) stack.push_back(overlay.get());
                      return stack;
                  },
                  [](Camera& c, std::vector<Camera*> stack) {
                      // The overlays drawn into this camera's picture, in order; each must be another camera.
                      for (size_t i = 0; i < stack.size(); ++i) {
                          // Lua counts from 1, so the index is shifted for the message: a bad
                          // entry at i = 1 is reported as element 2.
                          if (!stack[i]) throw std::invalid_argument("Camera.cameraStack: element " + std::to_string(i + 1) + " is nil or destroyed");
                          // Only the camera itself is barred. A camera listed twice is accepted
                          // and kept twice, in the order given.
                          if (stack[i] == &c) throw std::invalid_argument("Camera.cameraStack: a camera cannot draw over itself");
                      }
                      // Reached only after each element has passed, so one bad entry leaves the
                      // old stack untouched. An empty list removes all overlays.
                      c.cameraStack.assign(stack.begin(), stack.end());
                  })
        .ReadOnly("pixelWidth", &Camera::pixelWidth)
        .ReadOnly("pixelHeight", &Camera::pixelHeight)
        .Method("ScreenPointToRay", [](const Camera& c, float x, float y) {
            // The two-number form is shorthand for a point with z = 0. Each coordinate has its own
            // label, so the error tells which one was not finite.
            return c.ScreenPointToRay({Finite(x, "Camera:ScreenPointToRay: x"), Finite(y, "Camera:ScreenPointToRay: y"), 0});
        })
        .Method("ScreenPointToRay", [](const Camera& c, Vector3 p) { return c.ScreenPointToRay(Finite(p, "Camera:ScreenPointToRay: the point")); })
        .Method("WorldToScreenPoint", [](const Camera& c, Vector3 p) { return c.WorldToScreenPoint(Finite(p, "Camera:WorldToScreenPoint: the point")); })
        .Method("ScreenToWorldPoint", [](const Camera& c, Vector3 p) { return c.ScreenToWorldPoint(Finite(p, "Camera:ScreenToWorldPoint: the point")); })
        .Method("WorldToViewportPoint", [](const Camera& c, Vector3 p) {
            return c.WorldToViewportPoint(Finite(p, "Camera:WorldToViewportPoint: the point"));
        });
    // These numbers must match the native enumerators, since the clearFlags setter casts the
    // integer directly.
    env.Enum<engine::CameraClearFlags>("CameraClearFlags", {{"SolidColor", 0}, {"Depth", 1}, {"Nothing", 2}});

    // A single material goes through SetSharedMaterial, while the list replaces the whole
    // sharedMaterials vector at once. An empty list therefore leaves that vector empty.
    env.Class<engine::Renderer, engine::Component>("Renderer")
        .Property("sortingOrder", [](const engine::Renderer& r) { return r.sortingOrder; },
                  [](engine::Renderer& r, int order) { r.sortingOrder = order; })
        .Property("sharedMaterial", &engine::Renderer::sharedMaterial,
                  [](engine::Renderer& r, std::shared_ptr<engine::Material> m) { r.SetSharedMaterial(std::move(m)); })
        .Property("sharedMaterials", [](const engine::Renderer& r) { return r.sharedMaterials; },
                  [](engine::Renderer& r, std::vector<std::shared_ptr<engine::Material>> list) { r.sharedMaterials = std::move(list); });
    // Adds nothing of its own. The registration gives Lua the type's name and its link to
    // Renderer, from which its members come.
    env.Class<engine::MeshRenderer, engine::Renderer>("MeshRenderer");
    // The running renderer's features (Utility.GetRenderPipelineAsset), by name.
    env.Class<engine::RenderPipeline>("RenderPipeline")
        .Method("GetFeatureNames", [](const engine::RenderPipeline& p) {
            // Inactive features are listed as well, in the pipeline's own order, so each name
            // found here can be passed to the two methods below.
            std::vector<std::string> names;
            for (const auto& f : p.features()) names.push_back(f->name);
            return names;
        })
        .Method("IsFeatureActive", [](const engine::RenderPipeline& p, const std::string& name) {
            // Takes the first feature whose name matches exactly, including case. False means that
            // the feature exists and is switched off.
            for (const auto& f : p.features())
                if (f->name == name) return f->isActive;
            // An unknown name is an error and not false, so a misspelled name is not mistaken for
            // a feature that is off.
            throw std::invalid_argument("RenderPipeline: no feature is named '" + name + "'");
        })
        .Method("SetFeatureActive", [](engine::RenderPipeline& p, const std::string& name, bool active) {
            // The const applies to the handle and not to the feature behind it, so isActive can
            // still be written. The search runs in the same order as in IsFeatureActive, so both
            // methods settle on the same feature if a name occurs twice.
            for (const auto& f : p.features())
                if (f->name == name) {
                    f->isActive = active;
                    return;
                }
            // Reached only when no name matched, so no feature has been changed.
            throw std::invalid_argument("RenderPipeline: no feature is named '" + name + "'");
        });
    env.Class<engine::SpriteRenderer, engine::Renderer>("SpriteRenderer");
}

}  // namespace kelvo::bindings
