// The rendering effects as Lua sees them.
//  - `BlurImg`: `ShowBlur(isShow [, isReset])`, the shared request `BlurImg.canShot`, `blurObj`.
//  - `DualBlurFeature` (the component carrying a dual blur): `passMat`, `brightMat`, `downsample`,
//    `loop`, `blur`, `brightness`, `passTag`, `passEvent` (`RenderPassEvent`), `renderQueueType`
//    (`BlurRenderQueue`), `layerMask`, `renderingLayerMask`, read-only `snapshots` (blurs made) and
//    `installed`; each write reaches the pass at once.
//  - `FlareAtlas` (`New()`, `Load(path)`, `Atlas`, `AddSubTexture(x, y, z, w)`, `subTextureCount`,
//    `GetScaleOffset(i)` giving four numbers, `PixelSize`), `Flare` (every element field,
//    `DistanceAspect`, `Flare.LoadList(path)`), `FlareSource` (the authored fields, the fade state
//    read-only) and `FlareBatch` (`m_FlareCamera`, `m_SourceList`, `m_Materail`, `quadCount`).
// Bad input raises a Lua error and changes nothing: levels outside 1..16, a downsample below 1,
// non-finite numbers, a pixels-per-unit of 0 or less, unknown enumeration values, nil holes in
// lists. An asset path that loads nothing gives nil (the reason is logged).
#include <lua.hpp>

#include <cmath>
#include <string>

#include "client/effects/BlurImg.h"
#include "client/effects/DualBlurFeature.h"
#include "client/effects/EffectsComponents.h"
#include "client/effects/FlareBatch.h"
#include "client/effects/FlareSource.h"
#include "client/luahost/bindings/BindingSupport.h"
#include "engine/core/Log.h"

namespace kelvo::bindings {

namespace {

using engine::Vector2;

// Every DualBlurFeature accessor below goes through this reference into the feature's own setting,
// so feature must be non-null by the time Lua touches a property. It takes a non-const component,
// which is why the getters do too.
DualBlur::mysetting& Settings(DualBlurFeature& f) { return f.feature->setting; }

// A setter of one setting that hands the change to the pass at once.
template <class V, class Set>
auto Write(Set set) {
    // V is named at each use because a lambda's parameter type cannot be deduced through Set. The
    // returned lambda is the property setter: Lua's value arrives as V and is moved into the small
    // setter it captured by copy.
    return [set](DualBlurFeature& f, V value) {
        set(Settings(f), std::move(value));
        // Runs only when set returned normally. A setter that rejects its value throws before
        // assigning, so a refused write leaves the setting as it was and Apply is not called:
        // after loop = 0 raises, the pass still runs with the old loop.
        f.Apply();
    };
}

// Stricter than Finite, which lets zero and negative numbers through. The value is returned
// unchanged so that the check can sit inside the assignment, and a throw then happens before the
// field is written.
float Positive(float v, const char* what) {
    // The finite test is needed beside the comparison: NaN <= 0 is false, so NaN would otherwise
    // pass, as would positive infinity.
    if (!std::isfinite(v) || v <= 0) throw std::invalid_argument(std::string(what) + " must be a finite number above 0");
    return v;
}

// A raw Lua function because it returns several values. Stack slot 1 is the atlas the method was
// called on and slot 2 the sub-texture index, so atlas:GetScaleOffset(0) reads its 0 from slot 2.
int GetScaleOffset(lua_State* L) {
    auto atlas = engine::LuaStack<std::shared_ptr<FlareAtlas>>::Get(L, 1);
    if (!atlas) return luaL_error(L, "FlareAtlas:GetScaleOffset: the atlas is nil");
    const engine::Vector4 v = atlas->GetScaleOffset(static_cast<int>(luaL_checkinteger(L, 2)));
    // Pushed in the order x, y, z, w, which is the order Lua receives them. The returned 4 tells
    // Lua how many values on top of the stack are results, so it must match the pushes here and
    // the signature text given to RawMethod.
    for (float x : {v.x, v.y, v.z, v.w}) lua_pushnumber(L, x);
    return 4;
}

}  // namespace

// Must run after the engine classes, cameras, curves and materials are registered, since the
// classes here derive from engine::Component and take those types as property values.
// RegisterClientBindings therefore calls it last.
void RegisterEffects(engine::LuaEnv& env) {
    RegisterEffectsComponents();

    // canShot is static, so a write through the class table is seen by every BlurImg. ShowBlur is
    // registered once per argument count; the short form leaves isReset to ShowBlur's own handling
    // instead of choosing a value here.
    env.Class<BlurImg, engine::Component>("BlurImg")
        .StaticProperty("canShot", [] { return BlurImg::canShot; }, [](bool v) { BlurImg::canShot = v; })
        .Property("blurObj", &BlurImg::blurObj)
        .Method("ShowBlur", [](BlurImg& b, bool isShow) { b.ShowBlur(isShow); })
        .Method("ShowBlur", [](BlurImg& b, bool isShow, bool isReset) { b.ShowBlur(isShow, isReset); });

    using engine::RenderPassEvent;
    // Lua sees plain integers, and the passEvent setter checks its argument by arithmetic, not
    // against this table. A new entry whose value is not a multiple of 100 from 100 to 500 would
    // be listed here yet refused there.
    env.Enum("RenderPassEvent", {{"BeforeRenderingOpaques", int(RenderPassEvent::BeforeRenderingOpaques)},
                                 {"AfterRenderingOpaques", int(RenderPassEvent::AfterRenderingOpaques)},
                                 {"BeforeRenderingTransparents", int(RenderPassEvent::BeforeRenderingTransparents)},
                                 {"AfterRenderingTransparents", int(RenderPassEvent::AfterRenderingTransparents)},
                                 {"AfterRenderingPostProcessing", int(RenderPassEvent::AfterRenderingPostProcessing)}});
    // These literals are tied to the 0 or 1 check in the renderQueueType setter and to its cast to
    // DualBlur::RenderQueueType. Change all three together.
    env.Enum("BlurRenderQueue", {{"Opaque", 0}, {"Transparent", 1}});
    using S = DualBlur::mysetting;
    // Setters wrapped in Write change the setting and then call Apply, so a script that sets five
    // properties applies five times. snapshots reads 0 while the feature has no pass yet, which
    // keeps it readable at any time.
    env.Class<DualBlurFeature, engine::Component>("DualBlurFeature")
        .Property("passMat", [](DualBlurFeature& f) { return Settings(f).passMat; },
                  Write<std::shared_ptr<engine::Material>>([](S& s, std::shared_ptr<engine::Material> m) { s.passMat = std::move(m); }))
        .Property("brightMat", [](DualBlurFeature& f) { return Settings(f).brightMat; },
                  Write<std::shared_ptr<engine::Material>>([](S& s, std::shared_ptr<engine::Material> m) { s.brightMat = std::move(m); }))
        .Property("downsample", [](DualBlurFeature& f) { return Settings(f).downsample; }, Write<int>([](S& s, int v) {
                      // The check comes before the assignment, so 0 or a negative number raises
                      // and the previous downsample stays. 1 is the smallest accepted value.
                      if (v < 1) throw std::invalid_argument("DualBlurFeature.downsample must be at least 1");
                      s.downsample = v;
                  }))
        .Property("loop", [](DualBlurFeature& f) { return Settings(f).loop; }, Write<int>([](S& s, int v) {
                      // The upper bound is taken from DualBlur::kMaxLevel while the message spells
                      // out 16, so a change to the constant needs the text changed too.
                      if (v < 1 || v > DualBlur::kMaxLevel) throw std::invalid_argument("DualBlurFeature.loop must be 1 to 16");
                      s.loop = v;
                  }))
        .Property("blur", [](DualBlurFeature& f) { return Settings(f).blur; },
                  Write<float>([](S& s, float v) { s.blur = Finite(v, "DualBlurFeature.blur"); }))
        .Property("brightness", [](DualBlurFeature& f) { return Settings(f).brightness; },
                  Write<float>([](S& s, float v) { s.brightness = Finite(v, "DualBlurFeature.brightness"); }))
        .Property("passTag", [](DualBlurFeature& f) { return Settings(f).passTag; },
                  Write<std::string>([](S& s, std::string v) { s.passTag = std::move(v); }))
        .Property("passEvent", [](DualBlurFeature& f) { return int(Settings(f).passEvent); }, Write<int>([](S& s, int v) {
                      // Two tests together: the remainder refuses values between steps and the
                      // range refuses the rest. 300 passes, 250 fails on the remainder, and 0 and
                      // 600 are multiples of 100 but fail on the range.
                      if (v % 100 != 0 || v < 100 || v > 500)
                          throw std::invalid_argument("DualBlurFeature.passEvent must be a RenderPassEvent");
                      s.passEvent = static_cast<RenderPassEvent>(v);
                  }))
        .Property("renderQueueType", [](DualBlurFeature& f) { return int(Settings(f).filterSettings.renderQueueType); },
                  Write<int>([](S& s, int v) {
                      // Refusing everything but the two known values keeps the cast below from
                      // storing an enumerator that does not exist.
                      if (v != 0 && v != 1) throw std::invalid_argument("DualBlurFeature.renderQueueType must be BlurRenderQueue.Opaque or Transparent");
                      s.filterSettings.renderQueueType = static_cast<DualBlur::RenderQueueType>(v);
                  }))
        .Property("layerMask", [](DualBlurFeature& f) { return int64_t{Settings(f).filterSettings.layerMask}; },
                  Write<int64_t>([](S& s, int64_t v) { s.filterSettings.layerMask = static_cast<uint32_t>(v); }))
        .Property("renderingLayerMask", [](DualBlurFeature& f) { return Settings(f).filterSettings.renderingLayerMask; },
                  Write<int>([](S& s, int v) { s.filterSettings.renderingLayerMask = v; }))
        .ReadOnly("snapshots", [](const DualBlurFeature& f) { return f.feature->mypass ? f.feature->mypass->count : 0; })
        .ReadOnly("installed", &DualBlurFeature::isInstalled);

    // New and Load both hand out shared_ptr, so Lua shares ownership of an atlas with the flares
    // that use it, and GetScaleOffset can fetch it back from the stack as a shared_ptr.
    env.Class<FlareAtlas>("FlareAtlas")
        .Static("New", [] { return std::make_shared<FlareAtlas>(); })
        .Static("Load", [](const std::string& path) {
            std::string error;
            auto atlas = FlareAtlas::Load(path, &error);
            // The reason goes to the log and the null pointer is still returned, so a script can
            // test the result instead of catching an error.
            if (!atlas) engine::Log::Warning("FlareAtlas.Load: " + error);
            return atlas;
        })
        .Property("Atlas", [](const FlareAtlas& a) { return a.Atlas; },
                  [](FlareAtlas& a, std::shared_ptr<engine::Texture> t) { a.Atlas = std::move(t); })
        .Method("AddSubTexture", [](FlareAtlas& a, float x, float y, float z, float w) {
            // All four numbers are checked while the argument is being built, before AddSubTexture
            // is entered. If only z is infinite, the error names z and no sub-texture is added.
            a.AddSubTexture({Finite(x, "FlareAtlas:AddSubTexture: x"), Finite(y, "FlareAtlas:AddSubTexture: y"),
                             Finite(z, "FlareAtlas:AddSubTexture: z"), Finite(w, "FlareAtlas:AddSubTexture: w")});
        })
        .ReadOnly("subTextureCount", [](const FlareAtlas& a) { return static_cast<int>(a.SubTextures.size()); })
        .ReadOnly("PixelSize", &FlareAtlas::PixelSize);
    // Adds the function to the method table of the class registered just above. The signature
    // string only describes it for the API reference and checks nothing at run time.
    RawMethod<FlareAtlas>(env, "GetScaleOffset", &GetScaleOffset, "(integer): number, number, number, number");

    env.Class<Flare>("Flare")
        .Constructor<>()
        .Static("LoadList", [](const std::string& path) {
            std::string error;
            auto list = Flare::LoadList(path, &error);
            // The warning depends on the error text, not on the list, and the list is returned
            // either way.
            if (!error.empty()) engine::Log::Warning("Flare.LoadList: " + error);
            return list;
        })
        .Property("Comment", &Flare::Comment)
        .Property("IsActive", &Flare::IsActive)
        .Property("Atlas", [](const Flare& f) { return f.Atlas; }, [](Flare& f, std::shared_ptr<FlareAtlas> a) {
            f.Atlas = std::move(a);
            // Atlas and Index together pick the image, so changing either one clears reported and
            // the new pair starts afresh. This is why both use setters instead of exposing the
            // field directly, as Comment and IsActive do.
            f.reported = false;
        })
        .Property("Index", [](const Flare& f) { return f.Index; }, [](Flare& f, int i) {
            f.Index = i;
            f.reported = false;
        })
        .Property("ScaleRange", [](const Flare& f) { return f.ScaleRange; },
                  [](Flare& f, Vector2 v) { f.ScaleRange = Finite(v, "Flare.ScaleRange"); })
        .Property("Color", [](const Flare& f) { return f.Color; }, [](Flare& f, engine::Color c) { f.Color = Finite(c, "Flare.Color"); })
        .Property("Rotation", [](const Flare& f) { return f.Rotation; }, [](Flare& f, float v) { f.Rotation = Finite(v, "Flare.Rotation"); })
        .Property("RotateWith", &Flare::RotateWith)
        .Property("OverridePixelPerUnit", &Flare::OverridePixelPerUnit)
        .Property("PixelPerUnit", [](const Flare& f) { return f.PixelPerUnit; },
                  [](Flare& f, float v) { f.PixelPerUnit = Finite(v, "Flare.PixelPerUnit"); })
        .Property("Distance", [](const Flare& f) { return f.Distance; }, [](Flare& f, float v) { f.Distance = Finite(v, "Flare.Distance"); })
        .ReadOnly("DistanceAspect", &Flare::DistanceAspect);

    // The curve setters take a pointer so that nil is allowed and means a default curve. Getters
    // return curves by value, so a script that edits one has to assign it back. The fade state is
    // read-only because the source maintains it itself.
    env.Class<FlareSource, engine::Component>("FlareSource")
        .Property("m_GameCamera", [](const FlareSource& s) { return s.m_GameCamera.get(); },
                  [](FlareSource& s, engine::Camera* c) { s.m_GameCamera = c; })
        .Property("m_FlareCamera", [](const FlareSource& s) { return s.m_FlareCamera.get(); },
                  [](FlareSource& s, engine::Camera* c) { s.m_FlareCamera = c; })
        .Property("PixelPerUnit", [](const FlareSource& s) { return s.PixelPerUnit; },
                  [](FlareSource& s, float v) { s.PixelPerUnit = Positive(v, "FlareSource.PixelPerUnit"); })
        .Property("FadeCurve", [](const FlareSource& s) { return s.FadeCurve; },
                  [](FlareSource& s, const engine::AnimationCurve* c) {
                      // nil restores a linear curve here, whereas ScaleCurve and AlphaCurve fall
                      // back to a default-constructed one.
                      s.FadeCurve = c ? *c : engine::AnimationCurve::Linear(0, 0, 1, 1);
                  })
        .Property("ScaleCurve", [](const FlareSource& s) { return s.ScaleCurve; },
                  [](FlareSource& s, const engine::AnimationCurve* c) { s.ScaleCurve = c ? *c : engine::AnimationCurve(); })
        .Property("AlphaCurve", [](const FlareSource& s) { return s.AlphaCurve; },
                  [](FlareSource& s, const engine::AnimationCurve* c) { s.AlphaCurve = c ? *c : engine::AnimationCurve(); })
        .Property("FadeDuration", [](const FlareSource& s) { return s.FadeDuration; },
                  [](FlareSource& s, float v) { s.FadeDuration = Finite(v, "FlareSource.FadeDuration"); })
        .Property("SpreadAmount", [](const FlareSource& s) { return s.SpreadAmount; },
                  [](FlareSource& s, float v) { s.SpreadAmount = Finite(v, "FlareSource.SpreadAmount"); })
        .Property("SpreadMaximum", [](const FlareSource& s) { return s.SpreadMaximum; },
                  [](FlareSource& s, float v) { s.SpreadMaximum = Finite(v, "FlareSource.SpreadMaximum"); })
        .Property("Center", [](const FlareSource& s) { return s.Center; },
                  [](FlareSource& s, Vector2 v) { s.Center = Finite(v, "FlareSource.Center"); })
        .Property("Comment", &FlareSource::Comment)
        .Property("Flares", [](const FlareSource& s) { return s.Flares; },
                  [](FlareSource& s, std::vector<std::shared_ptr<Flare>> list) {
                      // The whole list is checked before anything is replaced, so one hole leaves
                      // the old Flares in place. The message counts from 1 as Lua does: a nil at i
                      // = 2 is reported as element 3. An empty list passes and clears the flares.
                      for (size_t i = 0; i < list.size(); ++i)
                          if (!list[i]) throw std::invalid_argument("FlareSource.Flares: element " + std::to_string(i + 1) + " is nil");
                      // Only the list is replaced; the Flare objects are shared, so later edits
                      // from Lua to a flare show up in this source.
                      s.Flares = std::move(list);
                  })
        .ReadOnly("m_ViewportPosition", [](const FlareSource& s) { return s.m_ViewportPosition; })
        .ReadOnly("m_AlphaBase", [](const FlareSource& s) { return s.m_AlphaBase; })
        .ReadOnly("m_FadeTime", [](const FlareSource& s) { return s.m_FadeTime; })
        .ReadOnly("IsVisible", [](const FlareSource& s) { return s.IsVisible; })
        .ReadOnly("IsHitLast", [](const FlareSource& s) { return s.IsHitLast; });

    env.Class<FlareBatch, engine::Component>("FlareBatch")
        .Property("m_FlareCamera", [](const FlareBatch& b) { return b.m_FlareCamera.get(); },
                  [](FlareBatch& b, engine::Camera* c) { b.m_FlareCamera = c; })
        .Property("m_SourceList",
                  [](const FlareBatch& b) {
                      // Sources whose reference no longer resolves are left out, so positions can
                      // shift: of three sources with the second gone, Lua gets two, and the third
                      // becomes element 2. The stored list itself is not pruned.
                      std::vector<FlareSource*> list;
                      for (const auto& ref : b.m_SourceList)
                          if (FlareSource* s = ref.get()) list.push_back(s);
                      return list;
                  },
                  [](FlareBatch& b, std::vector<FlareSource*> list) {
                      // Checked in full before the assign below, so a bad element keeps the old
                      // list. The getter never yields nil elements, so a list read from one batch
                      // can be handed straight to another.
                      for (size_t i = 0; i < list.size(); ++i)
                          if (!list[i]) throw std::invalid_argument("FlareBatch.m_SourceList: element " + std::to_string(i + 1) + " is nil or destroyed");
                      b.m_SourceList.assign(list.begin(), list.end());
                  })
        .Property("m_Materail", [](const FlareBatch& b) { return b.m_Materail; },
                  [](FlareBatch& b, std::shared_ptr<engine::Material> m) {
                      b.m_Materail = std::move(m);
                      // The renderer may not exist yet, in which case the material is only stored.
                      // The member is passed because m was moved from on the line above and is now
                      // empty.
                      if (b.m_MeshRenderer) b.m_MeshRenderer->SetSharedMaterial(b.m_Materail);
                  })
        .ReadOnly("quadCount", [](const FlareBatch& b) { return static_cast<int>(b.quadCount()); });
}

}  // namespace kelvo::bindings
