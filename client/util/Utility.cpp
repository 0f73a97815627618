/*
 * Carries out the calls scripts make on the engine, from moving objects and converting screen
 * points to graying images, reading files, querying scenes and running numbered operations. A
 * typical call resolves its Object argument through NeedObject or NeedComponent, checks its
 * numbers with FiniteAll and only then touches the engine; a refused argument leaves a warning
 * naming the helper and an unchanged object or an empty or zero result. Shader lookups ask the
 * installed pack first and the engine's registry second, so the pack should be set before anything
 * is grayed. Work belonging to other parts of the client, such as gray texts, download figures or
 * Lua collection, goes through hooks that may be unset and are tested before use.
 */
#include "client/util/Utility.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>

#include "client/util/ScenePaths.h"
#include "client/util/CommonHash.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Layers.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/physics/Collider.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/text/TextGenerator.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextureImage.h"
#include "engine/ui/UiRect.h"

using engine::Camera;
using engine::Component;
using engine::Log;
using engine::Object;
using engine::SceneObject;
using engine::UiRect;
using engine::Vector2;
using engine::Vector3;

namespace kelvo {

namespace {

// The one slot that SetShaderPack writes and shaderPack() reads, null until a pack is installed.
// It is built on first use, so installing from another file's static initialiser works. Replacing
// the pack drops this owner, so a raw pointer from shaderPack() must not be kept across
// SetShaderPack.
std::shared_ptr<IShaderPack>& InstalledShaderPack() {
    static std::shared_ptr<IShaderPack> pack;
    return pack;
}

void Warn(const char* helper, const std::string& what) { Log::Warning(std::string("Utility.") + helper + ": " + what); }

// The scene object an argument stands for: itself, or the object of a component.
SceneObject* ObjectOf(Object* o) {
    // This test precedes the casts so that they only look at live objects.
    if (Object::IsNullOrDestroyed(o)) return nullptr;
    if (auto* so = dynamic_cast<SceneObject*>(o)) return so;
    // A live component whose own object is gone stands for nothing, just like a null argument.
    if (auto* c = dynamic_cast<Component*>(o)) return Object::IsNullOrDestroyed(c->sceneObject()) ? nullptr : c->sceneObject();
    return nullptr;
}

// ObjectOf with a warning on failure. The object's name is read only in the branch where it is
// known to be alive, so a null argument is not dereferenced while the text is built.
SceneObject* NeedObject(Object* o, const char* helper) {
    SceneObject* so = ObjectOf(o);
    // Lua hands a destroyed object over as nil, so the two read alike.
    if (!so) Warn(helper, Object::IsNullOrDestroyed(o) ? "the object is nil or destroyed" : "'" + o->name() + "' is not a scene object");
    return so;
}

// A component of type T: the argument itself, or the first T on the object it stands for.
template <class T>
T* NeedComponent(Object* o, const char* helper, const char* kind) {
    // An argument that already is a T wins over the search. This matters when an object carries
    // several: a script passing its second box collider changes that one, not the first. A
    // destroyed T falls through to NeedObject, which warns and gives null.
    if (auto* t = dynamic_cast<T*>(o); t && !t->IsDestroyed()) return t;
    SceneObject* so = NeedObject(o, helper);
    if (!so) return nullptr;
    T* t = so->GetComponent<T>();
    if (!t) Warn(helper, "'" + so->name() + "' has no " + kind);
    return t;
}

// Stops at the first NaN or infinity, so a call logs one warning however many numbers are bad.
// Callers test the object first and join the two with a short circuit, so a missing object does
// not also produce a warning about numbers.
bool FiniteAll(const char* helper, std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) {
            Warn(helper, "the numbers must be finite");
            return false;
        }
    return true;
}

Camera* NeedCamera(Camera* cam, const char* helper) {
    if (Object::IsNullOrDestroyed(cam)) {
        Warn(helper, "the camera is nil or destroyed");
        return nullptr;
    }
    return cam;
}

// Where the screen ray through (x, y) meets the rectangle's plane. A camera-drawn canvas sees the
// point through `cam`; an overlay canvas (nil camera) lives in screen pixels, so the line through
// (x, y) along z stands for the ray. False when the line runs along the plane (or, through a
// camera, meets it behind the camera).
bool PlanePoint(const UiRect& rect, float x, float y, Camera* cam, Vector3& world) {
    const SceneObject* o = rect.sceneObject();
    engine::Ray ray;
    if (cam) ray = cam->ScreenPointToRay({x, y, 0});
    else ray = engine::Ray{{x, y, 0}, {0, 0, 1}};
    // The rectangle's local z axis, turned into world space, is the plane's normal n, and its
    // position p lies on the plane. For a ray from a along d the meeting point is at t = n.(p - a)
    // / n.d. On an overlay canvas with an unrotated rectangle at z 5, the point (100, 40) gives
    // n.d = 1 and t = 5, hence (100, 40, 5).
    const Vector3 normal = o->rotation().Rotate({0, 0, 1});
    const float denominator = Vector3::Dot(normal, ray.direction);
    // A ray almost parallel to the plane would make the division below explode, so it counts as a
    // miss.
    if (std::fabs(denominator) < 1e-8f) return false;
    const float t = Vector3::Dot(normal, o->position() - ray.origin) / denominator;
    // Only a camera has a behind. On an overlay canvas a rectangle at z -3 gives t = -3 and is
    // still hit.
    if (cam && t < 0) return false;
    world = ray.GetPoint(t);
    return true;
}

// The widest figure passed in is a speed near -3.4e38 in plain bytes: sign, 39 digits, point, two
// decimals and unit make 46 characters, within the buffer.
std::string TwoDecimals(double value, const char* unit) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f%s", value, unit);
    return buffer;
}

// Measures `content` with the control's font and settings, not the text it shows now, so a script
// can learn the size before filling the control in. Refused arguments give 0.
float TextSize(Object* obj, const std::string& content, float scale, bool height, const char* helper) {
    auto* text = NeedComponent<engine::Text>(obj, helper, "text control");
    if (!text) return 0;
    // NaN compares false with 0, so the finite test is needed beside the comparison.
    if (!std::isfinite(scale) || scale <= 0) {
        Warn(helper, "the scale must be a finite number above 0");
        return 0;
    }
    // A font named by the control's fields is loaded when it first builds its mesh.
    if (!text->font()) text->Rebuild();
    // Still no font after the rebuild: the size reads as 0, without a warning from here.
    if (!text->font()) return 0;
    UiRect* rt = text->rectTransform();
    // A control without a rectangle is measured with zero extents.
    engine::TextGenerationSettings settings = text->GetGenerationSettings(rt ? rt->sizeDelta() : Vector2{});
    settings.scaleFactor = scale;
    engine::TextGenerator generator;
    return height ? generator.GetPreferredHeight(content, settings) : generator.GetPreferredWidth(content, settings);
}

// A scene the manager knows but has not finished loading reads as absent here. SetActiveScene does
// not use this filter and passes such a scene on to the manager.
engine::Scene* LoadedScene(const std::string& name) {
    if (name.empty()) return nullptr;
    engine::Scene* scene = engine::SceneManager::GetSceneByName(name);
    return scene && scene->isLoaded() ? scene : nullptr;
}

// The object OpenLog switches on and off. It is kept between calls so that the one OpenLog(false)
// deactivated can be activated again without a search by name; an empty reference makes OpenLog
// search.
engine::Ref<SceneObject>& ReportObj() {
    static engine::Ref<SceneObject> reporter;
    return reporter;
}

// The text of a MethodSet parameter, as the log line and the text-taking operations read it.
std::string Text(const Utility::MethodArg& arg) {
    // std::visit needs a match for each alternative, so a type added to MethodArg needs an
    // overload here too. A raw pointer type unrelated to Object would compile without one,
    // converting to bool and reading as "true" or "false".
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(double d) const {
            char buffer[32];
            // Whole numbers below 1e15 print without a point or exponent, so an index or key sent
            // by Lua as 3.0 reads "3". Others keep nine significant digits: 2.5 reads "2.5" and
            // 1e15 reads "1e+15". NaN and infinities fail the test and take the second form.
            if (d == std::floor(d) && std::fabs(d) < 1e15) std::snprintf(buffer, sizeof buffer, "%.0f", d);
            else std::snprintf(buffer, sizeof buffer, "%.9g", d);
            return buffer;
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(Object* o) const {
            SceneObject* so = ObjectOf(o);
            // A component reads as the name of its object, so a camera and the object carrying it
            // give the same text. Null and destroyed objects read as empty.
            return so ? so->name() : Object::IsNullOrDestroyed(o) ? std::string() : o->name();
        }
        std::string operator()(const Vector3& v) const {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "(%g, %g, %g)", v.x, v.y, v.z);
            return buffer;
        }
        std::string operator()(const Utility::Dictionary&) const { return "dictionary"; }
    };
    return std::visit(Visitor{}, arg);
}

// A number from a number or from its text; nothing from anything else.
std::optional<double> Number(const Utility::MethodArg& arg) {
    if (const double* d = std::get_if<double>(&arg)) return *d;
    if (const std::string* s = std::get_if<std::string>(&arg)) {
        try {
            size_t used = 0;
            // stod stops at the first character it cannot use, so the whole length must have been
            // consumed: "12" passes, "12px" uses 2 of 4 and is refused. Leading blanks are skipped
            // but trailing ones are not, so "12 " is refused as well. Empty text and out-of-range
            // text such as "1e999" throw and end as no value, and "inf" parses but fails the
            // finite test.
            const double d = std::stod(*s, &used);
            if (used == s->size() && std::isfinite(d)) return d;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// int(x) of a parameter: its whole part, held within what an int can take (a huge number from Lua
// must not overflow the conversion).
int64_t Whole(double d) { return static_cast<int64_t>(std::trunc(std::clamp(d, -2147483648.0, 2147483647.0))); }

// Takes the camera itself or the first camera on the object the argument stands for. It stays
// silent on failure, because the MethodSet operations log one message describing all the arguments
// they expect.
Camera* CameraArg(const Utility::MethodArg& arg) {
    Object* const* o = std::get_if<Object*>(&arg);
    if (!o || Object::IsNullOrDestroyed(*o)) return nullptr;
    if (auto* cam = dynamic_cast<Camera*>(*o)) return cam;
    SceneObject* so = ObjectOf(*o);
    return so ? so->GetComponent<Camera>() : nullptr;
}

}  // namespace

// ---- Transforms and objects ------------------------------------------------------------------

void Utility::SetLocalPosition(Object* obj, float x, float y, float z) {
    // The object is resolved first and all three numbers are checked before any is stored, so a
    // refused call leaves the transform as it was. The setters below follow the same order.
    if (SceneObject* o = NeedObject(obj, "SetLocalPosition"); o && FiniteAll("SetLocalPosition", {x, y, z})) o->localPosition = {x, y, z};
}

void Utility::SetLocalScale(Object* obj, float x, float y, float z) {
    if (SceneObject* o = NeedObject(obj, "SetLocalScale"); o && FiniteAll("SetLocalScale", {x, y, z})) o->localScale = {x, y, z};
}

void Utility::SetPosition(Object* obj, float x, float y, float z) {
    if (SceneObject* o = NeedObject(obj, "SetPosition"); o && FiniteAll("SetPosition", {x, y, z})) o->SetPosition({x, y, z});
}

void Utility::SetEulerAngles(Object* obj, float x, float y, float z) {
    if (SceneObject* o = NeedObject(obj, "SetEulerAngles"); o && FiniteAll("SetEulerAngles", {x, y, z})) o->SetEulerAngles({x, y, z});
}

void Utility::SetLocalEulerAngles(Object* obj, float x, float y, float z) {
    if (SceneObject* o = NeedObject(obj, "SetLocalEulerAngles"); o && FiniteAll("SetLocalEulerAngles", {x, y, z}))
        o->SetLocalEulerAngles({x, y, z});
}

// The two-number form sets a rectangle's anchored position, not a world position as the
// three-number form does. An object without a rectangle gets a warning and is not moved.
void Utility::SetPosition(Object* rect, float x, float y) {
    if (UiRect* r = NeedComponent<UiRect>(rect, "SetPosition", "rectangle"); r && FiniteAll("SetPosition", {x, y}))
        r->SetAnchoredPosition({x, y});
}

void Utility::SetSizeDelta(Object* rect, float x, float y) {
    if (UiRect* r = NeedComponent<UiRect>(rect, "SetSizeDelta", "rectangle"); r && FiniteAll("SetSizeDelta", {x, y}))
        r->SetSizeDelta({x, y});
}

void Utility::SetMoveTowards(Object* obj, float x, float y, float z, float maxDistance) {
    SceneObject* o = NeedObject(obj, "SetMoveTowards");
    if (!o || !FiniteAll("SetMoveTowards", {x, y, z, maxDistance})) return;
    const Vector3 from = o->position(), to{x, y, z};
    const Vector3 way = to - from;
    const float distance = way.Length();
    // Going from (0, 0, 0) to (3, 4, 0) with a limit of 2, the distance is 5, the factor 2 / 5 =
    // 0.4 and the result (1.2, 1.6, 0). Within the limit the target itself is stored, which avoids
    // overshoot and rounding. A negative limit moves away from the target, and the separate test
    // for 0 keeps that case from dividing by zero when already there.
    if (distance == 0 || distance <= maxDistance) o->SetPosition(to);
    else o->SetPosition(from + way * (maxDistance / distance));
}

void Utility::SetLookAt(Object* obj, Vector3 point) {
    if (SceneObject* o = NeedObject(obj, "SetLookAt"); o && FiniteAll("SetLookAt", {point.x, point.y, point.z})) o->LookAt(point);
}

float Utility::GetDistance(Vector3 a, Vector3 b) { return (a - b).Length(); }

void Utility::SetBoxSize(Object* box, float x, float y, float z) {
    // The collider itself refuses (and logs) a negative size.
    auto* collider = NeedComponent<engine::BoxCollider>(box, "SetBoxSize", "box collider");
    if (collider && FiniteAll("SetBoxSize", {x, y, z})) collider->SetSize({x, y, z});
}

void Utility::SetBoxCenter(Object* box, float x, float y, float z) {
    auto* collider = NeedComponent<engine::BoxCollider>(box, "SetBoxCenter", "box collider");
    if (collider && FiniteAll("SetBoxCenter", {x, y, z})) collider->SetCenter({x, y, z});
}

namespace {
// Overwrites the layer of the whole subtree, whatever layers the descendants had. A destroyed
// child still in the list is passed over together with what is below it.
void SetLayerBelow(SceneObject& o, int layer) {
    o.layer = layer;
    for (const auto& child : o.children())
        if (!child->IsDestroyed()) SetLayerBelow(*child, layer);
}
}  // namespace

void Utility::ChangeLayer(Object* obj, const std::string& layerName) {
    SceneObject* o = NeedObject(obj, "ChangeLayer");
    if (!o) return;
    // The names are those Settings::SetCurrent last installed, so a settings file with other layer
    // names changes which arguments resolve here.
    const int layer = engine::Layers::NameToLayer(layerName);
    // 0 is a valid layer, so only a negative number means the name is unknown.
    if (layer < 0) {
        Warn("ChangeLayer", "no layer is named '" + layerName + "'");
        return;
    }
    SetLayerBelow(*o, layer);
}

// Destroys all direct children and keeps the object itself. A null or destroyed argument is
// ignored without a warning, unlike in the helpers around it.
void Utility::DestroyChild(Object* obj) {
    SceneObject* o = ObjectOf(obj);
    if (!o) return;
    // Counting down keeps the remaining indices valid whether a destroyed child leaves the list at
    // once or later; counting up could skip every second child.
    for (int i = o->childCount() - 1; i >= 0; --i) Object::Destroy(o->GetChild(i));
}

std::string Utility::GetGameObjectPath(Object* obj) {
    SceneObject* o = NeedObject(obj, "GetGameObjectPath");
    // The path is given a leading slash, which getSceneRootNode strips again when it is handed
    // such a path.
    return o ? "/" + o->Path() : std::string();
}

void Utility::AddOption(Object* dropdown, const std::string& name) {
    if (auto* d = NeedComponent<engine::Dropdown>(dropdown, "AddOption", "drop-down")) d->AddOptions(std::vector<std::string>{name});
}

// ---- Screen and rectangle conversions --------------------------------------------------------

std::optional<Vector2> Utility::ScreenPointToLocalPointInRectangle(Object* rect, float x, float y, Camera* cam) {
    UiRect* r = NeedComponent<UiRect>(rect, "ScreenPointToLocalPointInRectangle", "rectangle");
    if (!r || !FiniteAll("ScreenPointToLocalPointInRectangle", {x, y})) return std::nullopt;
    Vector3 world;
    // Refused arguments give no value, while a ray that misses the plane gives (0, 0). A camera
    // that is null or destroyed selects the overlay case, not an error.
    if (!PlanePoint(*r, x, y, Object::IsNullOrDestroyed(cam) ? nullptr : cam, world)) return Vector2{};
    // The point lies in the plane through the rectangle's position, so its local z is 0 apart from
    // rounding and can be dropped.
    const Vector3 local = r->sceneObject()->InverseTransformPoint(world);
    return Vector2{local.x, local.y};
}

std::optional<Vector3> Utility::ScreenPointToWorldPointInRectangle(Object* rect, float x, float y, Camera* cam) {
    UiRect* r = NeedComponent<UiRect>(rect, "ScreenPointToWorldPointInRectangle", "rectangle");
    if (!r || !FiniteAll("ScreenPointToWorldPointInRectangle", {x, y})) return std::nullopt;
    Vector3 world;
    // As in the local conversion, a miss is a zero vector and only refused arguments give no
    // value.
    if (!PlanePoint(*r, x, y, Object::IsNullOrDestroyed(cam) ? nullptr : cam, world)) return Vector3{};
    return world;
}

bool Utility::RectangleContainsScreenPoint(Object* rect, float x, float y, Camera* cam, float offsetX, float offsetY,
                                           float offsetZ, float offsetW) {
    UiRect* r = NeedComponent<UiRect>(rect, "RectangleContainsScreenPoint", "rectangle");
    if (!r || !FiniteAll("RectangleContainsScreenPoint", {x, y, offsetX, offsetY, offsetZ, offsetW})) return false;
    Vector3 world;
    if (!PlanePoint(*r, x, y, Object::IsNullOrDestroyed(cam) ? nullptr : cam, world)) return false;
    // Comparing in the rectangle's own space lets its rotation and scale be ignored: there the box
    // is aligned with the axes.
    const Vector3 local = r->sceneObject()->InverseTransformPoint(world);
    const engine::Rect box = r->rect();
    // The offsets move the edges inwards in the order left, bottom, right, top, and negative ones
    // widen the box. With box.x = -50, a width of 100, offsetX = 10 and offsetZ = 20, local x from
    // -40 to 30 is inside, both ends included.
    return local.x >= box.x + offsetX && local.x <= box.x + box.width - offsetZ && local.y >= box.y + offsetY &&
           local.y <= box.y + box.height - offsetW;
}

std::optional<engine::Ray> Utility::ScreenPointToRay(Camera* cam, float x, float y) {
    // The camera is required here; the rectangle conversions above read a missing one as an
    // overlay canvas.
    if (!NeedCamera(cam, "ScreenPointToRay") || !FiniteAll("ScreenPointToRay", {x, y})) return std::nullopt;
    return cam->ScreenPointToRay({x, y, 0});
}

std::optional<Vector3> Utility::WorldToScreenPoint(Camera* cam, float x, float y, float z) {
    if (!NeedCamera(cam, "WorldToScreenPoint") || !FiniteAll("WorldToScreenPoint", {x, y, z})) return std::nullopt;
    return cam->WorldToScreenPoint({x, y, z});
}

// ---- Text sizes --------------------------------------------------------------------------------

float Utility::GetTextHeight(Object* text, const std::string& content, float scale) {
    return TextSize(text, content, scale, true, "GetTextHeight");
}

float Utility::GetTextWidth(Object* text, const std::string& content, float scale) {
    return TextSize(text, content, scale, false, "GetTextWidth");
}

// ---- Render textures and the pipeline -----------------------------------------------------------

namespace {
// Builds the texture completely before assigning it, so a refused size or anti-aliasing level
// leaves image and camera with what they had. Without a level, both the anti-aliasing and the
// camera's clear flags are left alone.
void ShowRenderTexture(engine::TextureImage* image, Camera* cam, int width, int height, std::optional<int> level, const char* helper) {
    std::string error;
    std::shared_ptr<engine::RenderTexture> texture = engine::RenderTexture::Make("RenderTextureCamera", width, height, 0,
                                                                                 engine::TextureFormat::RGBA8, &error);
    if (!texture) {
        Warn(helper, error);
        return;
    }
    if (level && !texture->SetAntiAliasing(*level, &error)) {
        Warn(helper, error);
        return;
    }
    image->SetTexture(texture);
    cam->targetTexture = texture;
    if (level) cam->clearFlags = engine::CameraClearFlags::SolidColor;
}
}  // namespace

void Utility::AddRenderTextureCamera(Object* image, Camera* cam, int level, float multi) {
    auto* shown = NeedComponent<engine::TextureImage>(image, "AddRenderTextureCamera", "texture image");
    if (!shown || !NeedCamera(cam, "AddRenderTextureCamera") || !FiniteAll("AddRenderTextureCamera", {multi})) return;
    const UiRect* rect = shown->rectTransform();
    const Vector2 size = rect ? rect->sizeDelta() : Vector2{};
    const Vector3 scale = shown->sceneObject()->localScale;
    // The side is scale times size times `multi`: a 200 x 100 rectangle at scale 1 with 1.5 gives
    // 300 x 150 pixels. The product is formed in double, where three finite floats cannot
    // overflow.
    const double w = double(scale.x) * size.x * multi, h = double(scale.y) * size.y * multi;
    // This has to come before the casts, since converting a NaN or an out-of-range double to int
    // is undefined. Zero and negative sides within the limit pass, and RenderTexture::Make decides
    // about them.
    if (!std::isfinite(w) || !std::isfinite(h) || std::fabs(w) > engine::RenderTexture::kMaxSide ||
        std::fabs(h) > engine::RenderTexture::kMaxSide) {
        Warn("AddRenderTextureCamera", "a side above 16384 pixels");
        return;
    }
    ShowRenderTexture(shown, cam, static_cast<int>(w), static_cast<int>(h), level, "AddRenderTextureCamera");
}

void Utility::AddRenderTextureMainCamera(Object* image, Camera* cam) {
    auto* shown = NeedComponent<engine::TextureImage>(image, "AddRenderTextureMainCamera", "texture image");
    if (!shown || !NeedCamera(cam, "AddRenderTextureMainCamera")) return;
    const UiRect* rect = shown->rectTransform();
    const Vector2 size = rect ? rect->sizeDelta() : Vector2{};
    // Here the size is the rectangle's sizeDelta alone, with no local scale or multiplier applied.
    // The finite and range tests again protect the int casts.
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || std::fabs(size.x) > engine::RenderTexture::kMaxSide ||
        std::fabs(size.y) > engine::RenderTexture::kMaxSide) {
        Warn("AddRenderTextureMainCamera", "a side above 16384 pixels");
        return;
    }
    ShowRenderTexture(shown, cam, static_cast<int>(size.x), static_cast<int>(size.y), std::nullopt, "AddRenderTextureMainCamera");
}

engine::RenderPipeline* Utility::GetRenderPipelineAsset() {
    engine::RenderSystem* system = engine::RenderSystem::Current();
    // The pipeline belongs to the render system; the pointer is borrowed, and null when no system
    // is current.
    return system ? &system->pipeline() : nullptr;
}

// ---- Shaders and materials -----------------------------------------------------------------------

void Utility::SetShaderPack(std::shared_ptr<IShaderPack> pack) { InstalledShaderPack() = std::move(pack); }

IShaderPack* Utility::shaderPack() { return InstalledShaderPack().get(); }

void Utility::PreloadShader() {
    if (IShaderPack* pack = shaderPack()) pack->Preload();
}

std::shared_ptr<engine::Shader> Utility::FindShader(const std::string& name) {
    // The pack's answer has three forms. No value means the pack leaves the name to the registry
    // below, a shader is returned as it is, and a value holding a null pointer is also final and
    // returned as null. "UIGray", when the pack gives no value, is looked up as "Custom/UIGray".
    if (IShaderPack* pack = shaderPack())
        if (std::optional<std::shared_ptr<engine::Shader>> found = pack->Find(name)) return *found;
    // The shaders the client carries itself (the engine's built-in registry).
    return engine::Shader::Find("Custom/" + name);
}

void Utility::UnloadShaderNow() {
    if (IShaderPack* pack = shaderPack()) pack->UnloadNow();
}

void Utility::SetGraying(Object* obj, bool isGraying, bool isGrayChildren) {
    if (SceneObject* o = NeedObject(obj, "SetGraying")) SetImagesGraying(*o, isGraying, isGrayChildren);
}

void Utility::SetGraying(Object* obj, bool isGraying, engine::Color color, bool isGrayChildren) {
    SceneObject* o = NeedObject(obj, "SetGraying");
    if (!o) return;
    SetImagesGraying(*o, isGraying, isGrayChildren);
    // Texts are left to the hook, which gets the root object itself, and they change only when
    // children are included. The color goes nowhere else; images take no color.
    if (isGrayChildren && grayTexts) grayTexts(o, isGraying, color);
}

void Utility::SetImagesGraying(SceneObject& root, bool isGraying, bool isGrayChildren) {
    std::vector<engine::Image*> images;
    if (auto* own = root.GetComponent<engine::Image>()) images.push_back(own);
    if (isGrayChildren)
        for (const auto& child : root.children()) {
            // The search starts at each child instead of the root, because the root's own image
            // was already taken above.
            std::vector<engine::Image*> below = child->GetComponentsInChildren<engine::Image>(false);
            images.insert(images.end(), below.begin(), below.end());
        }
    GrayImages(images, isGraying);
}

void Utility::GrayImages(const std::vector<engine::Image*>& images, bool isGraying) {
    // Clearing the material is the whole way back. What an image used before it was grayed is not
    // remembered, so a custom material has to be set again by the caller.
    if (!isGraying) {
        for (engine::Image* image : images)
            if (image) image->SetMaterial(nullptr);
        return;
    }
    // One material serves all images of this call. They are given it while it still uses
    // "UI/Default", and switching its shader afterwards reaches them all at once; without the gray
    // shader they simply stay on the default.
    auto material = std::make_shared<engine::Material>("cloneMat", "UI/Default");
    for (engine::Image* image : images)
        if (image) image->SetMaterial(material);
    if (std::shared_ptr<engine::Shader> gray = FindShader("UIGray")) {
        material->SetShader(std::move(gray));
    } else {
        // The missing shader is reported once per process, however often scripts gray something.
        static bool warned = false;
        if (!warned) Warn("SetGraying", "no shader \"UIGray\" (neither the shader pack nor the built-in \"Custom/UIGray\"); the images keep \"UI/Default\"");
        warned = true;
    }
}

void Utility::SetClipRange(Object* go, Object* trans, float x1, float y1, float x2, float y2) {
    SceneObject* root = NeedObject(go, "SetClipRange");
    // When the first object is already refused, the second is not looked at, so one call gives one
    // warning.
    UiRect* rect = root ? NeedComponent<UiRect>(trans, "SetClipRange", "rectangle") : nullptr;
    if (!rect || !FiniteAll("SetClipRange", {x1, y1, x2, y2})) return;
    const SceneObject* t = rect->sceneObject();
    const Vector3 p = t->position(), s = t->lossyScale();
    const engine::Rect r = rect->rect();
    const Vector2 pivot = rect->pivot();
    // The world-space edges in the order left, bottom, right, top, each moved inwards by its
    // inset, with the scale applied to size and inset alike. For position 100, scale 2, pivot 0.5,
    // width 40 and insets of 5, left is 100 - 2 x (20 - 5) = 70 and right is 100 + 2 x (20 - 5) =
    // 130; without insets they would be 60 and 140. Rotation plays no part.
    const engine::Material::Vector clip{p.x - s.x * (pivot.x * r.width - x1), p.y - s.y * (pivot.y * r.height - y1),
                                        p.x + s.x * ((1 - pivot.x) * r.width - x2), p.y + s.y * ((1 - pivot.y) * r.height - y2)};
    for (engine::ParticleRenderer* renderer : root->GetComponentsInChildren<engine::ParticleRenderer>(false)) {
        std::shared_ptr<engine::Material> shared = renderer->sharedMaterial();
        if (!shared) continue;
        // The material may be shared with renderers outside this subtree, and setting the range on
        // it directly would clip them too. Each renderer therefore gets its own copy, made anew on
        // each call.
        std::shared_ptr<engine::Material> copy = shared->Clone(shared->name());
        copy->SetVector("_Clip", clip);
        renderer->SetSharedMaterial(std::move(copy));
    }
}

std::vector<std::shared_ptr<engine::Material>> Utility::NewModelMaterial(Object* go) {
    std::vector<std::shared_ptr<engine::Material>> copies;
    SceneObject* root = NeedObject(go, "NewModelMaterial");
    if (!root) return copies;
    // Renderers that shared one material end up with separate copies. Those without a material are
    // skipped, so the result can be shorter than the list of renderers and its indices need not
    // match theirs.
    for (engine::Renderer* renderer : root->GetComponentsInChildren<engine::Renderer>(false)) {
        std::shared_ptr<engine::Material> shared = renderer->sharedMaterial();
        if (!shared) continue;
        std::shared_ptr<engine::Material> copy = shared->Clone(shared->name());
        // The renderer and the returned list refer to the same copy, so changing a returned
        // material changes what that renderer draws with. The pointer is moved into the list only
        // after the renderer has received it.
        renderer->SetSharedMaterial(copy);
        copies.push_back(std::move(copy));
    }
    return copies;
}

// ---- Hashing and files ---------------------------------------------------------------------------

std::string Utility::GetMD5Hash(const std::string& input) { return CommonHash::Md5Hex(input); }

std::string Utility::GetCommonHash(const std::string& input, bool isDecode) {
    if (!isDecode) return CommonHash::Encode(input);
    // Input that cannot be decoded reads as an empty string.
    return CommonHash::Decode(input).value_or(std::string());
}

std::optional<std::vector<uint8_t>> Utility::GetFileBinary(const std::string& path, int64_t size) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // status follows symbolic links, so a link to a regular file is accepted, while directories
    // and devices stop here before anything is opened.
    if (ec || !std::filesystem::is_regular_file(status)) {
        Warn("GetFileBinary", "'" + path + "' is " + (std::filesystem::exists(status) ? "not a file" : "missing"));
        return std::nullopt;
    }
    const uintmax_t length = std::filesystem::file_size(path, ec);
    if (ec) {
        Warn("GetFileBinary", "cannot read the size of '" + path + "': " + ec.message());
        return std::nullopt;
    }
    // `size` is the largest length accepted, not the amount to read: with 10, a file of 10 bytes
    // is returned whole and one of 11 gives nothing, without a warning. The negative test comes
    // first because the cast would turn -1 into a huge limit.
    if (size < 0 || length > static_cast<uintmax_t>(size)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // The read must deliver the full length measured above, so a file that shrank in between is a
    // failure, not a short result. An empty file succeeds and gives an empty vector, distinct from
    // no value.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        Warn("GetFileBinary", "cannot read '" + path + "'");
        return std::nullopt;
    }
    return bytes;
}

// ---- Download figures ----------------------------------------------------------------------------

std::string Utility::GetDisplaySpeed(float downloadSpeed) {
    // Units change at 1024 and at 1024 x 1024 = 1048576, both inclusive: 1023 reads "1023.00B/s",
    // 1024 reads "1.00KB/s" and 1536 reads "1.50KB/s".
    if (downloadSpeed >= 1048576.0f) return TwoDecimals(double(downloadSpeed) / 1048576.0, "MB/s");
    if (downloadSpeed >= 1024.0f) return TwoDecimals(double(downloadSpeed) / 1024.0, "KB/s");
    return TwoDecimals(double(downloadSpeed), "B/s");
}

std::string Utility::GetDisplaySize(int64_t downloadSize) {
    if (downloadSize >= 1048576) return TwoDecimals(double(float(downloadSize) * BYTES_2_MB), "MB");
    // This is an integer division, so the decimals are 00 in this range: 1536 reads "1.00KB". The
    // megabyte range above is computed in float and keeps its fraction.
    if (downloadSize >= 1024) return TwoDecimals(double(downloadSize / 1024), "KB");
    return TwoDecimals(double(downloadSize), "B");
}

std::string Utility::GetDownloadInfo() {
    // Both hooks are needed, one for the figures and one for the text. With either unset, or no
    // figures at the moment, the result is empty.
    if (!downloadFigures || !localizedFormat) return {};
    const std::optional<DownloadFigures> figures = downloadFigures();
    if (!figures) return {};
    // The text with this key receives its values by place: position, size, then speed, each
    // already formatted with its unit.
    return localizedFormat("921", {GetDisplaySize(figures->position), GetDisplaySize(figures->size), GetDisplaySpeed(figures->speed)});
}

void Utility::SetSaveDownloadParam(int64_t len, int32_t num) {
    if (saveDownloadParam) saveDownloadParam(len, num);
    else Warn("SetSaveDownloadParam", "the update is not part of this client");
}

// ---- Scenes --------------------------------------------------------------------------------------

void Utility::SceneDestory(const std::string& sceneName) {
    // The scene calls here turn exceptions into log errors, so the caller sees an ordinary empty
    // result. A name that is empty, unknown or not yet loaded is ignored silently.
    try {
        if (engine::Scene* scene = LoadedScene(sceneName)) engine::SceneManager::UnloadSceneAsync(scene);
    } catch (const std::exception& e) {
        Log::Error(std::string("scene unload error:") + e.what());
    }
}

int Utility::SceneState(const std::string& sceneName) { return LoadedScene(sceneName) ? 1 : 0; }

std::optional<std::vector<SceneObject*>> Utility::getSceneRoots(const std::string& sceneName) {
    try {
        // A loaded scene without objects gives an empty list; no value means the scene is not
        // loaded or the call failed.
        if (engine::Scene* scene = LoadedScene(sceneName)) return scene->GetRootObjects();
    } catch (const std::exception& e) {
        Log::Error(std::string("getSceneRoots error:") + e.what());
    }
    return std::nullopt;
}

SceneObject* Utility::getSceneRootNode(const std::string& sceneName, const std::string& rootName) {
    try {
        engine::Scene* scene = LoadedScene(sceneName);
        if (!scene) return nullptr;
        std::string_view name = rootName;
        if (!name.empty() && name.front() == '/') name.remove_prefix(1);
        std::string_view below;
        // Splits a path into the root's name and the rest: "/World/Npc/Head" becomes "World" and
        // "Npc/Head". "World/" leaves an empty rest and so gives the root itself. A slash still in
        // front after one was stripped is not a separator, so "//World" is compared as the name
        // "/World". The views point into rootName, which outlives them.
        if (const size_t slash = name.find('/'); slash != std::string_view::npos && slash > 0) {
            below = name.substr(slash + 1);
            name = name.substr(0, slash);
        }
        // The first root with the name decides. If the rest of the path is not found below it, the
        // result is null even when a later root of the same name has such a child.
        for (SceneObject* root : scene->GetRootObjects())
            if (root->name() == name) return below.empty() ? root : root->FindChild(below);
    } catch (const std::exception& e) {
        Log::Error(std::string("getSceneRoots error:") + e.what());
    }
    return nullptr;
}

void Utility::SetActiveScene(const std::string& sceneName) {
    if (sceneName.empty()) return;
    try {
        if (engine::Scene* scene = engine::SceneManager::GetSceneByName(sceneName)) engine::SceneManager::SetActiveScene(scene);
    } catch (const std::exception& e) {
        Log::Error(std::string("SetActiveScene error:") + e.what());
    }
}

// ---- System --------------------------------------------------------------------------------------

void Utility::ClearMemory() {
    // Lua is collected first, because script objects that are garbage may still hold assets, which
    // could not be unloaded as unused before they are released.
    if (luaFullGc) luaFullGc();
    if (unloadUnusedAssets) unloadUnusedAssets();
}

void Utility::OpenLog(bool isOpenLog) {
    Log::SetEnabled(isOpenLog);
    engine::Ref<SceneObject>& reporter = ReportObj();
    if (!reporter) reporter = engine::Ref<SceneObject>(SceneObject::Find("Reporter"));
    SceneObject* o = reporter.get();
    // Without a reporter object only the log switch above takes effect; EnvConfig's debug flag is
    // left alone too.
    if (!o) return;
    // Switching on enables each live component before the object is activated at the end.
    // Switching off does not disable them one by one; deactivating the object is enough.
    if (isOpenLog)
        for (const auto& c : o->components())
            if (!c->IsDestroyed()) c->SetEnabled(true);
    if (EnvConfig* config = EnvConfig::Instance()) config->isDebug = isOpenLog;
    o->SetActive(isOpenLog);
}

SceneObject* Utility::reportObj() { return ReportObj().get(); }

void Utility::CopyWord(const std::string& value) { engine::Application::SetClipboard(value); }

void Utility::CopyToClipBoard(const std::string& str) { engine::Application::SetClipboard(str); }

std::string Utility::GetCopyWord() { return engine::Application::clipboard(); }

std::string Utility::GetI18NTexturePath(const std::string& name) { return i18nTexturePath ? i18nTexturePath(name) : std::string(); }

bool Utility::IsI18NTexturePath(const std::string& path) { return isI18nTexturePath && isI18nTexturePath(path); }

// More than a query: after reading the address it deletes the update's "version" and "ver" files
// and asks the application to quit, whether or not an address was found. Call it only where that
// is wanted.
std::string Utility::GetMacAddress() {
    std::string address;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface is listed once per address it has, and an entry may have none. Only the
            // AF_PACKET entries carry the hardware address that the cast below relies on.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET) continue;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            std::string text;
            // An address of zeros (the loopback's) identifies nothing: it reads as none.
            const bool zeros = std::all_of(link->sll_addr, link->sll_addr + link->sll_halen, [](unsigned char b) { return b == 0; });
            // Two uppercase digits per byte with no separators: the bytes 0A 1B become "0A1B".
            for (int b = 0; !zeros && b < link->sll_halen; ++b) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", link->sll_addr[b]);
                text += hex;
            }
            // The first interface with a usable address wins. One named "en0" ends the search even
            // if its address is empty, and the result is then empty as well.
            if (std::string_view(i->ifa_name ? i->ifa_name : "") == "en0" || !text.empty()) {
                address = text;
                break;
            }
        }
        freeifaddrs(list);
    } else {
        Warn("GetMacAddress", "the network interfaces cannot be listed");
    }
    std::string dir = updatePath ? updatePath() : engine::Application::persistentDataPath() + "/";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (const char* name : {"version", "ver"}) {
        const std::filesystem::path file = dir + name;
        std::error_code ec;
        // symlink_status looks at the link itself, as remove does: a link is deleted and its
        // target kept, and a link whose target is missing is still found.
        const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
        if (!std::filesystem::exists(status)) continue;
        // remove would also delete an empty directory, so directories are kept out here.
        if (std::filesystem::is_directory(status)) {
            Log::Error("Utility.GetMacAddress: " + file.string() + " is a directory, not a version file; left as it is");
            continue;
        }
        if (!std::filesystem::remove(file, ec)) Log::Error("Utility.GetMacAddress: cannot delete " + file.string() + ": " + ec.message());
    }
    engine::Application::Quit(0);
    return address;
}

float Utility::ResizeWindow() {
    SceneObject* root = SceneObject::Find(kelvo::ScenePaths::UIRoot);
    SceneObject* canvasObject = root ? root->FindChild(kelvo::ScenePaths::RootCanvas) : nullptr;
    UiRect* canvas = canvasObject ? canvasObject->GetComponent<UiRect>() : nullptr;
    // Without the canvas no bar is touched, and the caller gets a neutral scale.
    if (!canvas) {
        Log::Error("ResizeWindow: no UIRoot/RootCanvas rectangle in the scene; the update window keeps scale 1");
        return 1.0f;
    }
    const Vector2 size = canvas->sizeDelta();
    const float w = std::floor(size.x), h = std::floor(size.y);
    // Shows one border bar at the given size or hides it. A hidden bar keeps its old size, since
    // it is sized again before it is next shown. A missing bar is logged and does not stop the
    // others.
    auto bar = [&](const char* path, bool show, Vector2 barSize) {
        SceneObject* o = canvasObject->FindChild(path);
        UiRect* r = o ? o->GetComponent<UiRect>() : nullptr;
        if (!r) {
            Log::Error(std::string("ResizeWindow: no bar UIRoot/RootCanvas/") + path);
            return;
        }
        if (show) r->SetSizeDelta(barSize);
        o->SetActive(show);
    };
    // The area left free of bars is at most 1600 x 810, and each pair shares the excess equally. A
    // canvas of 2000 x 1000 gets bars 200 wide at the sides and 95 high above and below; at
    // exactly 1600 x 810 all four are hidden.
    const bool tall = h > 810, wide = w > 1600;
    bar("OutArea/up", tall, {0, (h - 810) * 0.5f});
    bar("OutArea/down", tall, {0, (h - 810) * 0.5f});
    bar("OutArea/left", wide, {(w - 1600) * 0.5f, 0});
    bar("OutArea/right", wide, {(w - 1600) * 0.5f, 0});
    // The scale follows the height up to the 810 limit: 648 gives 0.9, 720 gives 1, and 810 or
    // more gives 1.125.
    return std::min(h, 810.0f) / 720.0f;
}

// ---- MethodSet -----------------------------------------------------------------------------------

Utility::MethodResult Utility::MethodSet(int index, const MethodArg& param1, const MethodArg& param2, const MethodArg& param3,
                                         const MethodArg& param4) {
    // Each call is logged before it is dispatched, refused ones included. The parts run together
    // without separators, so index 4 with a distance of 100 reads "4100".
    Log::Info(std::to_string(index) + Text(param1) + Text(param2) + Text(param3) + Text(param4));
    // The numbers are the contract with the scripts, so a case must not be renumbered. An index
    // without an operation gives an empty result and no warning.
    switch (index) {
        case 1: {
            EnvConfig* config = EnvConfig::Instance();
            // Without a configuration the answer is 0, not an empty result.
            return int64_t(config ? config->enableHDR : 0);
        }
        case 2: {
            Camera* stackOwner = CameraArg(param1);
            Camera* added = CameraArg(param3);
            const std::optional<double> at = Number(param2);
            if (!stackOwner || !added || !at) {
                Warn("MethodSet", "2 takes a camera, a position and a camera");
                return {};
            }
            // The position must be that of an existing entry; the new camera goes in front of it
            // and the rest move up. With two cameras in the stack, 0 and 1 insert, while 2 or a
            // negative whole part changes nothing and logs nothing.
            const int64_t position = Whole(*at);
            if (position >= 0 && position < static_cast<int64_t>(stackOwner->cameraStack.size()))
                stackOwner->cameraStack.insert(stackOwner->cameraStack.begin() + position, engine::Ref<Camera>(added));
            return {};
        }
        case 3: {
            Camera* stackOwner = CameraArg(param1);
            if (!stackOwner) {
                Warn("MethodSet", "3 takes a camera and a camera object's name");
                return {};
            }
            // Text accepts the camera or its object as well as a name, since all of them read as
            // the object's name.
            const std::string name = Text(param2);
            auto& stack = stackOwner->cameraStack;
            // Empty references in the stack are stepped over, and only the first camera with the
            // name is removed.
            auto it = std::find_if(stack.begin(), stack.end(), [&](const engine::Ref<Camera>& c) {
                return c && c->sceneObject() && c->sceneObject()->name() == name;
            });
            if (it != stack.end()) stack.erase(it);
            return {};
        }
        case 4: {
            Camera* cam = Camera::main();
            const std::optional<double> distance = Number(param1);
            if (!cam || !distance) {
                if (!cam) Warn("MethodSet", "4 needs a main camera");
                else Warn("MethodSet", "4 takes a distance");
                return {};
            }
            const Vector2 pointer = engine::Input::mousePosition();
            engine::RaycastHit hit;
            std::string error;
            // The distance loses its fraction, so 10.9 casts a ray of 10. A plain miss gives an
            // empty result silently; a warning follows only when Raycast supplies an error text.
            if (engine::Physics::Raycast(cam->ScreenPointToRay({pointer.x, pointer.y, 0}), &hit,
                                         static_cast<float>(Whole(*distance)), engine::Physics::kAllLayers, &error))
                return hit.point;
            if (!error.empty()) Warn("MethodSet", error);
            return {};
        }
        case 5: {
            const Vector3* centre = std::get_if<Vector3>(&param1);
            const std::optional<double> radius = Number(param2), distance = Number(param3);
            if (!centre || !radius || !distance || !centre->IsFinite()) {
                Warn("MethodSet", "5 takes a centre, a radius and a distance");
                return {};
            }
            // Seeded once and kept between calls, so successive calls continue one sequence
            // instead of starting over.
            static std::mt19937 random{std::random_device{}()};
            std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
            for (int attempt = 0; attempt < 30; ++attempt) {
                Vector3 inside;
                // Points are drawn in a cube and those outside the unit sphere thrown away, which
                // spreads the rest evenly through the ball; stretching directions to random
                // lengths would crowd the centre. About 52 percent of draws are kept, so the loop
                // ends quickly.
                do inside = {unit(random), unit(random), unit(random)};
                while (inside.Length() > 1.0f);
                engine::NavMeshHit hit;
                std::string error;
                // The radius keeps its fraction while the search distance is cut to whole units,
                // so 0.9 becomes 0.
                if (engine::NavMesh::SamplePosition(*centre + inside * static_cast<float>(*radius), &hit,
                                                    static_cast<float>(Whole(*distance)), engine::NavMesh::kAllAreas,
                                                    &error))
                    return hit.position;
                // An error is not a matter of an unlucky point, so the remaining tries are given
                // up. Thirty plain misses end in an empty result without a warning.
                if (!error.empty()) {
                    Warn("MethodSet", error);
                    return {};
                }
            }
            return {};
        }
        case 6: return {};
        case 7: {
            const Dictionary* set = std::get_if<Dictionary>(&param1);
            // The variant may hold a dictionary that is itself empty and cannot be called, so both
            // are tested. Key and value are passed on as text: the number 5 arrives as "5" and
            // true as "true".
            if (!set || !*set) {
                Warn("MethodSet", "7 takes a dictionary, a key and a value");
                return {};
            }
            (*set)(Text(param2), Text(param3));
            return {};
        }
        default: return {};
    }
}

}  // namespace kelvo
