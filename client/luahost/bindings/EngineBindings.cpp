// The engine basics a Lua game needs: scene objects and their transforms, components, the value
// types they use, frame time, the log, application control, input and the stored player settings.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/luahost/bindings/BindingSupport.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/Input.h"
#include "engine/core/Layers.h"
#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/packs/Asset.h"
#include "engine/packs/AudioClip.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Shader.h"
#include "engine/packs/TextAsset.h"
#include "engine/packs/Texture.h"

namespace kelvo::bindings {

namespace {

using engine::Component;
using engine::Object;
using engine::SceneObject;
using engine::Vector3;

// A rotation written from Lua: finite, and not the zero quaternion (which turns everything to a point).
engine::Quaternion Rotation(engine::Quaternion q, const char* what) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        throw std::invalid_argument(std::string(what) + " must have finite x, y, z and w");
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length < 1e-6f) throw std::invalid_argument(std::string(what) + " must not be the zero quaternion");
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

void RegisterValueTypes(engine::LuaEnv& env) {
    env.Class<engine::Vector2>("Vector2")
        .Constructor<>()
        .Constructor<float, float>()
        .Property("x", &engine::Vector2::x)
        .Property("y", &engine::Vector2::y);
    env.Class<Vector3>("Vector3")
        .Constructor<>()
        .Constructor<float, float, float>()
        .Property("x", &Vector3::x)
        .Property("y", &Vector3::y)
        .Property("z", &Vector3::z)
        .ReadOnly("magnitude", [](const Vector3& v) { return v.Length(); })
        .StaticReadOnly("one", [] { return Vector3::one(); })
        .StaticReadOnly("zero", [] { return Vector3{}; });
    env.Class<engine::Quaternion>("Quaternion")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Property("x", &engine::Quaternion::x)
        .Property("y", &engine::Quaternion::y)
        .Property("z", &engine::Quaternion::z)
        .Property("w", &engine::Quaternion::w)
        .Static("Euler", [](float x, float y, float z) { return engine::Quaternion::Euler(x, y, z); })
        .StaticReadOnly("identity", [] { return engine::Quaternion{}; });
    // The value records a Lua game makes by the hundred (positions, directions) may be recycled
    // through the process-wide pool: ObjectPool.Push(v), ObjectPool.Pop(Vector3, x, y, z).
    RegisterPooledType<engine::Vector2>();
    RegisterPooledType<Vector3>();
    RegisterPooledType<engine::Quaternion>();
}

void RegisterObjects(engine::LuaEnv& env) {
    env.Class<Object>("Object")
        .Property("name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .Static("Destroy", [](Object* o) { if (o) Object::Destroy(o); })
        .Static("DestroyImmediate", [](Object* o) { if (o) Object::DestroyImmediate(o); });

    env.Class<SceneObject, Object>("SceneObject")
        .Static("Find", [](const std::string& nameOrPath) { return SceneObject::Find(nameOrPath); })
        .Static("Create", [](std::string name) { return SceneObject::Create(std::move(name)); })
        .Static("Create", [](std::string name, SceneObject* parent) { return SceneObject::Create(std::move(name), parent); })
        .Static("DontDestroyOnLoad", [](SceneObject* o) { if (o) SceneObject::DontDestroyOnLoad(o); })
        .ReadOnly("activeSelf", &SceneObject::activeSelf)
        .ReadOnly("activeInHierarchy", &SceneObject::activeInHierarchy)
        .Method("SetActive", &SceneObject::SetActive)
        .Property("parent", &SceneObject::parent, [](SceneObject& o, SceneObject* p) { o.SetParent(p, false); })
        .Method("SetParent", [](SceneObject& o, SceneObject* p) { o.SetParent(p, false); })
        .Method("SetParent", &SceneObject::SetParent)
        .ReadOnly("childCount", &SceneObject::childCount)
        .Method("GetChild", &SceneObject::GetChild)
        .Method("Find", [](const SceneObject& o, const std::string& path) { return o.FindChild(path); })
        .Method("GetPath", &SceneObject::Path)
        .Method("GetSiblingIndex", &SceneObject::GetSiblingIndex)
        .Method("SetSiblingIndex", &SceneObject::SetSiblingIndex)
        .Method("SetAsFirstSibling", &SceneObject::SetAsFirstSibling)
        .Method("SetAsLastSibling", &SceneObject::SetAsLastSibling)
        .Property("layer", [](const SceneObject& o) { return o.layer; },
                  [](SceneObject& o, int layer) {
                      if (layer < 0 || layer >= engine::Layers::kCount) throw std::invalid_argument("layer must be 0 to 31");
                      o.layer = layer;
                  })
        .Property("tag", &SceneObject::tag)
        // Transform writes must be finite: a NaN or an infinity is refused before anything changes.
        .Property("position", &SceneObject::position,
                  [](SceneObject& o, Vector3 v) { o.SetPosition(Finite(v, "SceneObject.position")); })
        .Property("localPosition", &SceneObject::localPosition,
                  [](SceneObject& o, Vector3 v) { o.localPosition = Finite(v, "SceneObject.localPosition"); })
        .Property("localRotation", &SceneObject::localRotation,
                  [](SceneObject& o, engine::Quaternion q) { o.localRotation = Rotation(q, "SceneObject.localRotation"); })
        .Property("localScale", &SceneObject::localScale,
                  [](SceneObject& o, Vector3 v) { o.localScale = Finite(v, "SceneObject.localScale"); })
        .Property("rotation", &SceneObject::rotation,
                  [](SceneObject& o, engine::Quaternion q) { o.SetRotation(Rotation(q, "SceneObject.rotation")); })
        .ReadOnly("lossyScale", &SceneObject::lossyScale)
        .Method("TransformPoint", [](const SceneObject& o, Vector3 p) { return o.TransformPoint(Finite(p, "TransformPoint")); })
        .Method("InverseTransformPoint",
                [](const SceneObject& o, Vector3 p) { return o.InverseTransformPoint(Finite(p, "InverseTransformPoint")); });

    env.Class<Component, Object>("Component")
        .ReadOnly("sceneObject", &Component::sceneObject)
        .Property("enabled", &Component::enabled, &Component::SetEnabled)
        .ReadOnly("isActiveAndEnabled", &Component::isActiveAndEnabled);

    env.Class<engine::AudioSource, Component>("AudioSource")
        .Property("volume", &engine::AudioSource::volume, &engine::AudioSource::SetVolume)
        .Property("pitch", &engine::AudioSource::pitch, &engine::AudioSource::SetPitch)
        .Property("mute", &engine::AudioSource::mute, &engine::AudioSource::SetMute)
        .Property("loop", &engine::AudioSource::loop, &engine::AudioSource::SetLoop)
        .Property("time", &engine::AudioSource::time, &engine::AudioSource::SetTime)
        .ReadOnly("isPlaying", &engine::AudioSource::isPlaying)
        .ReadOnly("clip", &engine::AudioSource::clip)
        .Method("Play", &engine::AudioSource::Play)
        .Method("PlayDelayed", &engine::AudioSource::PlayDelayed)
        .Method("Pause", &engine::AudioSource::Pause)
        .Method("UnPause", &engine::AudioSource::UnPause)
        .Method("Stop", &engine::AudioSource::Stop);

    // Loaded assets come back from requests typed by what they are.
    env.Class<engine::Asset, Object>("Asset").ReadOnly("assetType", &engine::Asset::type);
    env.Class<engine::TextAsset, engine::Asset>("TextAsset")
        .ReadOnly("text", [](const engine::TextAsset& a) { return std::string(a.text()); })
        .ReadOnly("bytes", [](const engine::TextAsset& a) { return *a.bytes(); });
    env.Class<engine::AudioClip, engine::Asset>("AudioClip");
    env.Class<engine::Shader, engine::Asset>("Shader");
    // Pictures and render targets alike: what a texture image shows.
    env.Class<engine::Texture, engine::Asset>("Texture")
        .ReadOnly("width", &engine::Texture::width)
        .ReadOnly("height", &engine::Texture::height);
    env.Class<engine::Pack>("Pack");
    env.Enum<engine::AssetType>("AssetType", {{"Object", 0}, {"TextAsset", 1}, {"Texture2D", 2}, {"Sprite", 3}, {"SpriteAtlas", 4},
                           {"AudioClip", 5}, {"Font", 6}, {"Material", 7}, {"Shader", 8}, {"Template", 9}, {"Scene", 10},
                           {"SkeletonData", 12}});
}

// Layers.GetMask("UI", "Default") or Layers.GetMask({"UI", "Default"}): the mask of the named layers;
// a name no layer has adds nothing and is logged as a warning.
int LayersGetMask(lua_State* L) {
    // Checked before any C++ object exists: a Lua error unwinds without running destructors.
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (lua_istable(L, i)) {
            const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, i));
            for (lua_Integer k = 1; k <= len; ++k) {
                const bool text = lua_rawgeti(L, i, k) == LUA_TSTRING;
                lua_pop(L, 1);
                if (!text) return luaL_error(L, "Layers.GetMask: element %d of the list is not a layer name", int(k));
            }
        } else if (lua_type(L, i) != LUA_TSTRING) {
            return luaL_error(L, "Layers.GetMask: argument %d is not a layer name", i);
        }
    }
    uint32_t mask = 0;
    {
        std::vector<std::string> names;
        for (int i = 1; i <= n; ++i) {
            if (!lua_istable(L, i)) {
                names.emplace_back(lua_tostring(L, i));
                continue;
            }
            const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, i));
            for (lua_Integer k = 1; k <= len; ++k) {
                lua_rawgeti(L, i, k);
                names.emplace_back(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        }
        std::vector<std::string> unknown;
        mask = engine::Layers::GetMask(names, &unknown);
        for (const std::string& name : unknown) engine::Log::Warning("Layers.GetMask: no layer is named '" + name + "'");
    }
    lua_pushinteger(L, static_cast<lua_Integer>(mask));
    return 1;
}

void RegisterLayers(engine::LuaEnv& env) {
    using engine::Layers;
    env.Class<Layers>("Layers")
        .Static("NameToLayer", [](const std::string& name) { return Layers::NameToLayer(name); })
        .Static("LayerToName", [](int layer) { return Layers::LayerToName(layer); });
    RawMethod<Layers>(env, "GetMask", &LayersGetMask, "(string... | {string}): integer", true);
}

// The three classes here get static members only and no constructor, so scripts use them as
// Time.deltaTime or Log.Info(text), without an instance.
void RegisterTimeLogApplication(engine::LuaEnv& env) {
    using engine::Time;
    // Only timeScale and fixedDeltaTime can be assigned, each through its setter; the other clocks
    // and the frame count are read-only to scripts.
    env.Class<Time>("Time")
        .StaticReadOnly("time", &Time::time)
        .StaticReadOnly("deltaTime", &Time::deltaTime)
        .StaticReadOnly("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticReadOnly("unscaledTime", &Time::unscaledTime)
        .StaticReadOnly("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticReadOnly("frameCount", &Time::frameCount)
        .StaticReadOnly("fixedTime", &Time::fixedTime)
        .StaticReadOnly("timeSinceLevelLoad", &Time::timeSinceLevelLoad)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
        .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime, &Time::SetFixedDeltaTime);

    // Each function takes exactly one text, so a script joins or formats its values before the
    // call.
    env.Class<engine::Log>("Log")
        .Static("Info", [](const std::string& m) { engine::Log::Info(m); })
        .Static("Warning", [](const std::string& m) { engine::Log::Warning(m); })
        .Static("Error", [](const std::string& m) { engine::Log::Error(m); });

    using engine::Application;
    // Quit without an argument means exit code 0; the second overload passes the script's own
    // code. platform is turned into its name, so scripts compare it with a text and not with a
    // number, whereas internetReachability is passed on just as the engine returns it.
    env.Class<Application>("Application")
        .Static("Quit", [] { Application::Quit(0); })
        .Static("Quit", [](int exitCode) { Application::Quit(exitCode); })
        .StaticReadOnly("isQuitting", &Application::isQuitting)
        .StaticReadOnly("platform", [] { return std::string(Application::PlatformName(Application::platform())); })
        .StaticReadOnly("isEditor", &Application::isEditor)
        .StaticReadOnly("isMobilePlatform", &Application::isMobilePlatform)
        .StaticReadOnly("persistentDataPath", [] { return Application::persistentDataPath(); })
        .StaticReadOnly("streamingAssetsPath", &Application::streamingAssetsPath)
        .StaticReadOnly("version", &Application::version)
        .StaticReadOnly("internetReachability", &Application::internetReachability)
        .StaticProperty("runInBackground", &Application::runInBackground, &Application::SetRunInBackground)
        .StaticProperty("clipboard", &Application::clipboard, [](const std::string& t) { Application::SetClipboard(t); });
}

// Keys by the numbers of KeyCode; a number that names no key is a Lua error.
engine::KeyCode Key(int code) {
    if (code <= int(engine::KeyCode::None) || code > int(engine::KeyCode::S))
        throw std::invalid_argument("not a KeyCode: " + std::to_string(code));
    return engine::KeyCode(code);
}

void RegisterInputAndSettings(engine::LuaEnv& env) {
    using K = engine::KeyCode;
    env.Enum<K>("KeyCode", {{"None", int(K::None)}, {"Escape", int(K::Escape)}, {"Return", int(K::Return)}, {"Space", int(K::Space)},
                            {"Backspace", int(K::Backspace)}, {"Tab", int(K::Tab)}, {"Up", int(K::Up)}, {"Down", int(K::Down)},
                            {"Left", int(K::Left)}, {"Right", int(K::Right)}, {"F1", int(K::F1)}, {"F2", int(K::F2)},
                            {"F3", int(K::F3)}, {"F4", int(K::F4)}, {"A", int(K::A)}, {"B", int(K::B)}, {"C", int(K::C)},
                            {"D", int(K::D)}, {"Q", int(K::Q)}, {"W", int(K::W)}, {"S", int(K::S)}});
    using engine::Input;
    env.Class<Input>("Input")
        .Static("GetKey", [](int key) { return Input::GetKey(Key(key)); })
        .Static("GetKeyDown", [](int key) { return Input::GetKeyDown(Key(key)); })
        .Static("GetKeyUp", [](int key) { return Input::GetKeyUp(Key(key)); })
        .StaticReadOnly("touchCount", &Input::touchCount)
        .StaticReadOnly("mousePosition", &Input::mousePosition);

    // Integers, numbers and texts under keys, kept in the writable directory; Save writes them
    // now (they are written at exit anyway).
    using engine::PlayerSettings;
    env.Class<PlayerSettings>("PlayerSettings")
        .Static("GetInt", [](const std::string& key) { return PlayerSettings::GetInt(key); })
        .Static("GetInt", [](const std::string& key, int fallback) { return PlayerSettings::GetInt(key, fallback); })
        .Static("GetFloat", [](const std::string& key) { return PlayerSettings::GetFloat(key); })
        .Static("GetFloat", [](const std::string& key, float fallback) { return PlayerSettings::GetFloat(key, fallback); })
        .Static("GetString", [](const std::string& key) { return PlayerSettings::GetString(key); })
        .Static("GetString", [](const std::string& key, const std::string& fallback) { return PlayerSettings::GetString(key, fallback); })
        .Static("SetInt", [](const std::string& key, int value) { PlayerSettings::SetInt(key, value); })
        .Static("SetFloat", [](const std::string& key, float value) {
            if (!std::isfinite(value)) throw std::invalid_argument("PlayerSettings.SetFloat: the value must be finite");
            PlayerSettings::SetFloat(key, value);
        })
        .Static("SetString", [](const std::string& key, const std::string& value) { PlayerSettings::SetString(key, value); })
        .Static("HasKey", [](const std::string& key) { return PlayerSettings::HasKey(key); })
        .Static("DeleteKey", [](const std::string& key) { PlayerSettings::DeleteKey(key); })
        .Static("Save", [] { return PlayerSettings::Save(); });
}

}  // namespace

void RegisterEngine(engine::LuaEnv& env) {
    RegisterValueTypes(env);
    RegisterObjects(env);
    RegisterObjectQueries(env);
    RegisterLayers(env);
    RegisterTimeLogApplication(env);
    RegisterInputAndSettings(env);
}

}  // namespace kelvo::bindings
