// The stock UI controls as Lua sees them: rectangles, canvases, groups, graphics (image, texture image,
// text), the event system and the controls (button, toggle, slider, scroll view, drop-down), with
// their callback lists as event objects (`button.onClick:AddListener(f)`). Event objects hold their
// control weakly: once the control is destroyed they do nothing. A Lua error in a listener is logged
// with its traceback and does not stop the other listeners.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaFunction.h"
#include "engine/packs/Font.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/Texture2D.h"
#include "engine/render/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/Image.h"
#include "engine/ui/TextureImage.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"

namespace kelvo::bindings {

namespace {

using namespace engine;

// A control's callback list, reached through the control so a destroyed control reads as empty.
template <class... A>
struct LuaUiEvent {
    // A weak reference, so a script that keeps the event object does not keep the control alive.
    Ref<Component> owner;
    // A plain function pointer that finds the list inside the control. As it takes a Component,
    // the struct's type depends only on the event's arguments, and controls of different classes
    // can share one Lua class.
    UiEvent<A...>* (*get)(Component*) = nullptr;

    // Looks the list up afresh on every use. The list is a member of the control, so the pointer
    // must not be kept past the current call. Null means that the control is gone, and the methods
    // below then do nothing.
    UiEvent<A...>* event() const {
        Component* c = owner.get();
        return c && get ? get(c) : nullptr;
    }

    // The function lives in the listener the control's list holds, so it is released with that
    // list (control destroyed, listener removed). The entry keeps only a weak handle to it, which
    // RemoveListener needs to find a listener by its function.
    struct Held {
        // Copies of the listener closure share this one object through its shared pointer, so the
        // weak handle expires only when the last copy is gone.
        LuaFunction fn;
    };
    // Links a Lua function to the id that the control's list gave it, since that list can remove a
    // listener only by id.
    struct Entry {
        Ref<Component> owner;
        // The address of the list, used only for comparison and never dereferenced. It is paired
        // with the owner because a later control could be placed at the same address.
        const void* event;
        std::weak_ptr<Held> held;
        typename UiEvent<A...>::Id id;
    };
    // One table for each set of argument types, as this is a static inside a template: all bool
    // events share one and all float events another. Entries of many controls therefore sit side
    // by side, and searches must compare the event as well.
    static std::vector<Entry>& Entries() {
        static std::vector<Entry> entries;
        return entries;
    }
    // Drops entries whose control is destroyed or whose listener was released by the list itself.
    // It runs when a listener is added or removed, so dead entries may stay until the next such
    // call; they hold no Lua function meanwhile.
    static void Prune() {
        std::erase_if(Entries(), [](const Entry& e) { return !e.owner || e.held.expired(); });
    }

    void AddListener(LuaFunction fn) const {
        // Checked before the control is looked up, so a nil function raises even on a destroyed
        // control.
        if (!fn) throw std::invalid_argument("AddListener expects a function");
        UiEvent<A...>* ev = event();
        // With the control gone the function is simply let go, without an error.
        if (!ev) return;
        Prune();
        // This local strong reference ends with the method. From then on the closure in the
        // control's list is the one that keeps the function alive.
        auto held = std::make_shared<Held>(Held{std::move(fn)});
        // The shared pointer is captured by value. Capturing it by reference would leave the
        // listener with a dangling local once this method returns.
        auto id = ev->AddListener([held](A... args) {
            try {
                held->fn.template Invoke<void>(args...);
            } catch (const LuaException& e) {
                // Returning normally after the log lets the list go on to its next listener. Only
                // Lua errors are caught here.
                Log::Error(std::string("UI listener failed: ") + e.what() + "\n" + e.traceback());
            }
        });
        // Recorded last because the id exists only once the list has accepted the listener. The
        // shared pointer becomes a weak one in the entry. Adding the same function twice gives two
        // listeners and two entries.
        Entries().push_back({owner, ev, held, id});
    }
    // Removes one listener per call. A function that was never added to this event is ignored
    // without an error.
    void RemoveListener(const LuaFunction& fn) const {
        UiEvent<A...>* ev = event();
        if (!ev) return;
        Prune();
        auto& entries = Entries();
        // Searches from the newest entry back, so if a function was added twice, the first call
        // removes the later listener and a second call the earlier one.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->event != ev || !it->owner) continue;
            // The lock also keeps the function alive through the removal below, when the list may
            // release its own last reference to it.
            std::shared_ptr<Held> held = it->held.lock();
            if (held && held->fn == fn) {
                // Must come before the erase, since the id is read from the entry.
                ev->RemoveListener(it->id);
                // A reverse iterator's base lies one past its element, so it is advanced first.
                // With the match at index 1, it.base() is index 2 and std::next(it).base() is
                // index 1, the one to erase. Erasing invalidates the loop's iterator, hence the
                // return that follows.
                entries.erase(std::next(it).base());
                return;
            }
        }
    }
    // Empties the control's own list, so listeners added from C++ go as well as those added from
    // Lua.
    void RemoveAllListeners() const {
        if (UiEvent<A...>* ev = event()) {
            ev->RemoveAllListeners();
            // Matches on the list's address, so entries of other controls with the same argument
            // types stay in the shared table.
            std::erase_if(Entries(), [ev](const Entry& e) { return e.event == ev; });
        }
    }
    // Runs the control's list itself, so a script can fire the event by hand and reach native
    // listeners too.
    void Invoke(A... args) const {
        if (UiEvent<A...>* ev = event()) ev->Invoke(args...);
    }
    // Counts what the control's list holds and not the entries here, so native listeners are
    // included. A destroyed control reports 0.
    int listenerCount() const {
        UiEvent<A...>* ev = event();
        return ev ? int(ev->listenerCount()) : 0;
    }
};

// Registers one Lua class for one set of argument types. With no types given, Invoke takes no
// arguments.
template <class... A>
void RegisterEvent(LuaEnv& env, const char* name) {
    using E = LuaUiEvent<A...>;
    // The wrappers give Lua a nil function the same path as any other: AddListener itself raises
    // the error, while RemoveListener just looks for a match.
    env.Class<E>(name)
        .Method("AddListener", [](const E& e, LuaFunction fn) { e.AddListener(std::move(fn)); })
        .Method("RemoveListener", [](const E& e, LuaFunction fn) { e.RemoveListener(fn); })
        .Method("RemoveAllListeners", [](const E& e) { e.RemoveAllListeners(); })
        .Method("Invoke", [](const E& e, A... args) { e.Invoke(args...); })
        .ReadOnly("listenerCount", [](const E& e) { return e.listenerCount(); });
}

// The argument types are deduced from the getter. That works only with a real function pointer,
// which is why the callers put a plus sign before their lambdas: it converts a lambda without
// captures to a pointer.
template <class C, class... A>
LuaUiEvent<A...> EventOf(C& control, UiEvent<A...>* (*get)(Component*)) {
    // Each read of an event property builds a new small handle. Two handles to one control reach
    // the same list, so a listener added through one can be removed through the other.
    return LuaUiEvent<A...>{Ref<Component>(&control), get};
}

// Tells whether a Lua global of this name is set to anything but nil.
bool HasGlobal(LuaEnv& env, const char* name) {
    lua_State* L = env.state();
    // lua_getglobal pushes a value even when the name is unset, in which case it is nil, and
    // returns its type.
    bool has = lua_getglobal(L, name) != LUA_TNIL;
    // Popped in both cases, to leave the Lua stack as it was found.
    lua_pop(L, 1);
    return has;
}

// Value and asset classes the stock controls take; registered here unless the engine bindings
// already made them in this environment.
void RegisterAssetTypes(LuaEnv& env) {
    // Each class is tested separately, so an environment that already has some of them gets only
    // the rest. The test looks at the name alone, not at what the global holds.
    if (!HasGlobal(env, "Color"))
        env.Class<Color>("Color")
            .Constructor<>()
            .Constructor<float, float, float, float>()
            .Property("r", &Color::r)
            .Property("g", &Color::g)
            .Property("b", &Color::b)
            .Property("a", &Color::a);
    if (!HasGlobal(env, "Texture2D"))
        env.Class<Texture2D, Texture>("Texture2D").ReadOnly("width", &Texture2D::width).ReadOnly("height", &Texture2D::height);
    // The rect gives only width and height, as a Vector2; the sprite's offset is not passed on.
    // UiRect.rect below gives four numbers instead.
    if (!HasGlobal(env, "Sprite"))
        env.Class<Sprite, Asset>("Sprite")
            .ReadOnly("texture", &Sprite::texture)
            .ReadOnly("rect", [](const Sprite& s) { return Vector2{s.rect().width, s.rect().height}; })
            .ReadOnly("pivot", &Sprite::pivot)
            .ReadOnly("pixelsPerUnit", &Sprite::pixelsPerUnit);
    // Numbers and colours pass through Finite before they reach the material, so a refused value
    // leaves the property as it was.
    if (!HasGlobal(env, "Material"))
        env.Class<Material, Asset>("Material")
            .Constructor<std::string, std::string>()
            .Property("shaderName", [](const Material& m) { return m.shaderName(); },
                      [](Material& m, std::string s) { m.SetShaderName(std::move(s)); })
            .ReadOnly("shader", &Material::shader)
            .Method("SetFloat", [](Material& m, const std::string& p, float v) { m.SetFloat(p, Finite(v, "Material:SetFloat")); })
            .Method("SetColor", [](Material& m, const std::string& p, Color c) { m.SetColor(p, Finite(c, "Material:SetColor")); })
            .Method("SetVector", [](Material& m, const std::string& p, float x, float y, float z, float w) {
                // All four are checked before the vector is set, so one bad component cannot leave
                // it partly written.
                for (float v : {x, y, z, w}) Finite(v, "Material:SetVector");
                m.SetVector(p, {x, y, z, w});
            })
            .Method("GetFloat", &Material::GetFloat)
            .Method("GetColor", &Material::GetColor)
            // {x, y, z, w}, or nil when the material has no such vector.
            .Method("GetVector", [](const Material& m, const std::string& p) -> std::optional<std::vector<float>> {
                std::optional<Material::Vector> v = m.GetVector(p);
                // An absent vector is thus told apart from one that is all zeros.
                if (!v) return std::nullopt;
                // Copied to a vector so that Lua receives a list: x is at index 1 and w at index
                // 4.
                return std::vector<float>(v->begin(), v->end());
            });
    // The class has no members of its own here; scripts need it only to pass a font on, as to
    // Text:SetFont.
    if (!HasGlobal(env, "Font")) env.Class<Font, Asset>("Font");
}

void RegisterLayout(LuaEnv& env) {
    // The setters go through the UiRect methods and not its fields. Size and rect are read-only; a
    // script changes them through the anchors, sizeDelta or SetSizeWithCurrentAnchors.
    env.Class<UiRect, Component>("UiRect")
        // Anchors, pivot, size and position must be finite; a refused write changes nothing.
        .Property("anchorMin", &UiRect::anchorMin, [](UiRect& r, Vector2 v) { r.SetAnchorMin(Finite(v, "UiRect.anchorMin")); })
        .Property("anchorMax", &UiRect::anchorMax, [](UiRect& r, Vector2 v) { r.SetAnchorMax(Finite(v, "UiRect.anchorMax")); })
        .Property("pivot", &UiRect::pivot, [](UiRect& r, Vector2 v) { r.SetPivot(Finite(v, "UiRect.pivot")); })
        .Property("sizeDelta", &UiRect::sizeDelta, [](UiRect& r, Vector2 v) { r.SetSizeDelta(Finite(v, "UiRect.sizeDelta")); })
        .Property("anchoredPosition", &UiRect::anchoredPosition,
                  [](UiRect& r, Vector2 v) { r.SetAnchoredPosition(Finite(v, "UiRect.anchoredPosition")); })
        .ReadOnly("size", &UiRect::size)
        .ReadOnly("rect", [](const UiRect& r) {
            // Lua gets {x, y, width, height} as a copy, so changing the table does not move the
            // rectangle.
            Rect x = r.rect();
            return std::vector<float>{x.x, x.y, x.width, x.height};
        })
        .Method("SetSizeWithCurrentAnchors",
                [](UiRect& r, int axis, float size) {
                    // The check is needed because the choice below maps anything but 1 to
                    // horizontal; without it an axis of 2 would silently resize the width.
                    if (axis != 0 && axis != 1) throw std::invalid_argument("SetSizeWithCurrentAnchors: the axis must be RectAxis.Horizontal or RectAxis.Vertical");
                    r.SetSizeWithCurrentAnchors(axis == 1 ? RectAxis::Vertical : RectAxis::Horizontal,
                                                Finite(size, "SetSizeWithCurrentAnchors: the size"));
                })
        .Method("GetWorldCorners", [](const UiRect& r) {
            // The fixed set of corners is copied to a vector, so the result is a snapshot that
            // does not follow later moves.
            auto c = r.GetWorldCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        })
        .Method("GetLocalCorners", [](const UiRect& r) {
            auto c = r.GetLocalCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        });
    // The numbers must stay in step with the axis test in SetSizeWithCurrentAnchors.
    env.Enum<engine::RectAxis>("RectAxis", {{"Horizontal", 0}, {"Vertical", 1}});

    // Out-of-range modes are clamped and not refused: 7 becomes 2 (WorldSpace) and -1 becomes 0.
    // Shader channels are masked with 31, the sum of the five flags 1, 2, 4, 8 and 16, so 33 is
    // stored as 1. They are read as a 64-bit integer, which holds any unsigned 32-bit value
    // without a sign change.
    env.Class<Canvas, Component>("Canvas")
        .Property("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder)
        .Property("overrideSorting", &Canvas::overrideSorting, &Canvas::SetOverrideSorting)
        .Property("scaleFactor", &Canvas::scaleFactor, &Canvas::SetScaleFactor)
        .Property("renderMode", [](const Canvas& c) { return int(c.renderMode()); },
                  [](Canvas& c, int m) { c.SetRenderMode(RenderMode(std::clamp(m, 0, 2))); })
        .Property("additionalShaderChannels", [](const Canvas& c) { return int64_t(c.additionalShaderChannels()); },
                  [](Canvas& c, int64_t v) { c.SetAdditionalShaderChannels(uint32_t(v) & 31u); })
        .ReadOnly("isRootCanvas", &Canvas::isRootCanvas)
        .ReadOnly("rootCanvas", [](Canvas& c) { return c.rootCanvas(); })
        // Camera mode: the camera that draws the canvas, at planeDistance in front of it.
        .Property("worldCamera", [](const Canvas& c) { return c.worldCamera(); }, [](Canvas& c, engine::Camera* cam) { c.SetWorldCamera(cam); })
        .Property("planeDistance", &Canvas::planeDistance, [](Canvas& c, float d) {
            // Only NaN and infinities are refused; zero and negative distances pass on to the
            // canvas.
            if (!std::isfinite(d)) throw std::invalid_argument("Canvas.planeDistance must be a finite number");
            c.SetPlaneDistance(d);
        });
    // The last value, 2, is also the upper limit of the clamp in renderMode; a new mode would need
    // both changed.
    env.Enum<engine::RenderMode>("RenderMode", {{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}, {"WorldSpace", 2}});
    // These are bit flags, so scripts combine them by adding: TexCoord1 and Normal together are 9.
    // A new flag would also need the mask in additionalShaderChannels widened.
    env.Enum("AdditionalCanvasShaderChannels",
             {{"None", 0}, {"TexCoord1", 1}, {"TexCoord2", 2}, {"TexCoord3", 4}, {"Normal", 8}, {"Tangent", 16}});

    // The first two properties are bound straight to the fields, so a write runs no setter. The
    // scale mode is clamped to 0 through 2, so 5 is stored as 2.
    env.Class<CanvasScaler, Component>("CanvasScaler")
        .Property("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Property("referenceResolution", &CanvasScaler::referenceResolution)
        .Property("uiScaleMode", [](const CanvasScaler& s) { return int(s.uiScaleMode); },
                  [](CanvasScaler& s, int m) { s.uiScaleMode = CanvasScaler::ScaleMode(std::clamp(m, 0, 2)); });

    // Alpha must be finite but is not limited to the range 0 to 1 here. The three flags are bound
    // straight to their fields.
    env.Class<CanvasGroup, Component>("CanvasGroup")
        .Property("alpha", &CanvasGroup::alpha, [](CanvasGroup& g, float a) { g.alpha = Finite(a, "CanvasGroup.alpha"); })
        .Property("interactable", &CanvasGroup::interactable)
        .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Property("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

void RegisterGraphics(LuaEnv& env) {
    // The base of Image, TextureImage and Text, so the members registered here are shared by all
    // three and are not repeated below.
    env.Class<Graphic, Component>("Graphic")
        .Property("color", &Graphic::color, [](Graphic& g, Color c) { g.SetColor(Finite(c, "Graphic.color")); })
        .Property("raycastTarget", &Graphic::raycastTarget, &Graphic::SetRaycastTarget)
        .Property("material", [](const Graphic& g) { return g.material(); },
                  [](Graphic& g, std::shared_ptr<Material> m) { g.SetMaterial(std::move(m)); })
        .ReadOnly("rectTransform", &Graphic::rectTransform)
        .ReadOnly("canvas", &Graphic::canvas)
        .Method("SetNativeSize", [](Graphic& g) { g.SetNativeSize(); })
        .Method("SetAllDirty", &Graphic::SetAllDirty)
        .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
        .Method("CrossFadeColor", [](Graphic& g, Color c, float d, bool ignoreTimeScale, bool useAlpha) {
            // Passed on as given; this method has one form, and scripts supply all four arguments.
            g.CrossFadeColor(c, d, ignoreTimeScale, useAlpha);
        });

    // Type and fill method travel as ints and are cast directly to the engine's enums, without a
    // clamp, so scripts should use the ImageType and FillMethod tables.
    env.Class<Image, Graphic>("Image")
        .Property("sprite", [](const Image& i) { return i.sprite(); },
                  [](Image& i, std::shared_ptr<Sprite> s) { i.SetSprite(std::move(s)); })
        .Property("type", [](const Image& i) { return int(i.type()); }, [](Image& i, int t) { i.SetType(Image::Type(t)); })
        .Property("fillMethod", [](const Image& i) { return int(i.fillMethod()); },
                  [](Image& i, int m) { i.SetFillMethod(Image::FillMethod(m)); })
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin)
        .Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)
        .Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter)
        .Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect);
    // Filled is 3 and not 2. The number is cast as it stands, so closing the gap would select a
    // different image type.
    env.Enum("ImageType", {{"Simple", 0}, {"Sliced", 1}, {"Filled", 3}});
    // Cast directly in fillMethod as well, so these numbers must equal the engine's own.
    env.Enum("FillMethod", {{"Horizontal", 0}, {"Vertical", 1}, {"Radial90", 2}, {"Radial180", 3}, {"Radial360", 4}});

    // The uvRect getter returns a copy. Writing uvRect[1] in Lua changes only that table; the
    // whole table has to be assigned back to take effect.
    env.Class<TextureImage, Graphic>("TextureImage")
        .Property("texture", [](const TextureImage& r) { return r.texture(); },
                  [](TextureImage& r, std::shared_ptr<Texture> t) { r.SetTexture(std::move(t)); })
        .Property("uvRect", [](const TextureImage& r) { Rect u = r.uvRect(); return std::vector<float>{u.x, u.y, u.width, u.height}; },
                  [](TextureImage& r, std::vector<float> v) {
                      // Tested before any element is read, since a shorter table would make v[3]
                      // read past the end.
                      if (v.size() != 4) throw std::invalid_argument("uvRect takes {x, y, width, height}");
                      r.SetUvRect({v[0], v[1], v[2], v[3]});
                  });

    // Alignment is cast as given, while the font style is clamped to 0 through 3. For the two
    // overflow modes 1 means Overflow, and any other number falls back to Wrap or Truncate.
    env.Class<Text, Graphic>("Text")
        // Set through one reused buffer: a cell callback that sets texts while a list scrolls
        // allocates nothing once the buffer and the texts have grown to the longest text.
        .Property("text", [](Text& t) { return t.text(); },
                  [](Text& t, std::string_view s) {
                      // One buffer serves all Text objects, so its content lasts only until the
                      // next text is set.
                      static std::string scratch;
                      // Assigning keeps the buffer's capacity: after a text of 200 characters, one
                      // of 20 needs no new memory.
                      scratch.assign(s);
                      t.SetText(scratch);
                  })
        .Property("fontSize", &Text::fontSize, &Text::SetFontSize)
        .Property("lineSpacing", &Text::lineSpacing, &Text::SetLineSpacing)
        .Property("supportRichText", &Text::supportRichText, &Text::SetSupportRichText)
        .Property("resizeTextForBestFit", &Text::resizeTextForBestFit, &Text::SetResizeTextForBestFit)
        .Property("resizeTextMinSize", &Text::resizeTextMinSize, &Text::SetResizeTextMinSize)
        .Property("resizeTextMaxSize", &Text::resizeTextMaxSize, &Text::SetResizeTextMaxSize)
        .Property("alignment", [](const Text& t) { return int(t.alignment()); }, [](Text& t, int a) { t.SetAlignment(TextAnchor(a)); })
        .Property("fontStyle", [](const Text& t) { return int(t.fontStyle()); },
                  [](Text& t, int s) { t.SetFontStyle(FontStyle(std::clamp(s, 0, 3))); })
        .Property("horizontalOverflow", [](const Text& t) { return int(t.horizontalOverflow()); },
                  [](Text& t, int m) { t.SetHorizontalOverflow(m == 1 ? HorizontalWrapMode::Overflow : HorizontalWrapMode::Wrap); })
        .Property("verticalOverflow", [](const Text& t) { return int(t.verticalOverflow()); },
                  [](Text& t, int m) { t.SetVerticalOverflow(m == 1 ? VerticalWrapMode::Overflow : VerticalWrapMode::Truncate); })
        .Method("SetFont", [](Text& t, std::shared_ptr<Font> f) {
            // Nil is refused, so a script cannot take the font away from a text.
            if (!f) throw std::invalid_argument("SetFont expects a font");
            // The asset is first turned into the form that Text draws with. This comes back null
            // if the asset cannot be used, and the text then keeps its present font.
            auto font = Text::FontFromAsset(f);
            if (!font) throw std::invalid_argument("'" + f->name() + "' is not a readable font");
            t.SetFont(font);
        })
        .ReadOnly("preferredWidth", [](Text& t) { return t.preferredWidth(); })
        .ReadOnly("preferredHeight", [](Text& t) { return t.preferredHeight(); })
        .ReadOnly("lineCount", [](const Text& t) { return int(t.cachedTextGenerator().lines().size()); });
    // The numbers run row by row, so a value is row times 3 plus column: MiddleRight is 1 * 3 + 2
    // = 5. They are cast directly in the alignment setter.
    env.Enum<engine::TextAnchor>("TextAnchor", {{"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3}, {"MiddleCenter", 4},
                            {"MiddleRight", 5}, {"LowerLeft", 6}, {"LowerCenter", 7}, {"LowerRight", 8}});
}

void RegisterControls(LuaEnv& env) {
    // One class for each argument list, registered before the controls whose properties return
    // them. A control event with another argument list would need its own line here.
    RegisterEvent<>(env, "UiEvent");
    RegisterEvent<bool>(env, "UiEventBool");
    RegisterEvent<float>(env, "UiEventFloat");
    RegisterEvent<int>(env, "UiEventInt");
    RegisterEvent<Vector2>(env, "UiEventVector2");

    // IsPointerOverObject without an argument passes -1 as the pointer id. The current system is
    // looked up on each read, so scripts see a change of system.
    env.Class<EventSystem, Component>("EventSystem")
        .StaticReadOnly("current", [] { return EventSystem::current(); })
        .Property("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .ReadOnly("currentSelectedObject", &EventSystem::currentSelectedObject)
        .Method("SetSelectedObject", &EventSystem::SetSelectedObject)
        .Method("IsPointerOverObject", [](const EventSystem& e) { return e.IsPointerOverObject(-1); })
        .Method("IsPointerOverObject", [](const EventSystem& e, int id) { return e.IsPointerOverObject(id); });

    // Derived triggers (the pointer-event router) register on top of this one.
    env.Class<EventTrigger, Component>("EventTrigger");

    // The base of Button, Toggle, Slider and Dropdown, which get interactable and targetGraphic
    // from here.
    env.Class<Selectable, Component>("Selectable")
        .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
        .Method("IsInteractable", &Selectable::IsInteractable)
        .Property("targetGraphic", &Selectable::targetGraphic, &Selectable::SetTargetGraphic);

    env.Class<Button, Selectable>("Button").ReadOnly("onClick", [](Button& b) {
        // The cast is unchecked and holds because EventOf stored this very Button as the owner. It
        // returns the address of a member, valid only while the button lives, which is why the
        // handle resolves it on each call.
        return EventOf(b, +[](Component* c) { return &static_cast<Button*>(c)->onClick; });
    });

    env.Class<Toggle, Selectable>("Toggle")
        .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
        .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .ReadOnly("onValueChanged", [](Toggle& t) {
            // When such a property is copied to another control, the cast must name the class it
            // is registered on; the pointer arrives as a Component, so the compiler would not
            // notice a wrong one.
            return EventOf(t, +[](Component* c) { return &static_cast<Toggle*>(c)->onValueChanged; });
        });

    env.Class<Slider, Selectable>("Slider")
        .Property("value", &Slider::value, &Slider::SetValue)
        .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
        .Property("minValue", &Slider::minValue, &Slider::SetMinValue)
        .Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
        .ReadOnly("onValueChanged", [](Slider& s) {
            // The handle's type follows from the arguments of this list, not from Slider.
            return EventOf(s, +[](Component* c) { return &static_cast<Slider*>(c)->onValueChanged; });
        });

    // Derives from Component and not Selectable, so it has no interactable property. Content and
    // viewport go through setters, while switches such as horizontal and inertia are bound
    // straight to the fields. Normalized positions must be finite, and a refused write leaves the
    // scroll position alone.
    env.Class<ScrollRect, Component>("ScrollRect")
        .Property("content", &ScrollRect::content, &ScrollRect::SetContent)
        .Property("viewport", &ScrollRect::viewport, &ScrollRect::SetViewport)
        .Property("horizontal", &ScrollRect::horizontal)
        .Property("vertical", &ScrollRect::vertical)
        .Property("inertia", &ScrollRect::inertia)
        .Property("decelerationRate", &ScrollRect::decelerationRate)
        .Property("elasticity", &ScrollRect::elasticity)
        .Property("movementType", [](const ScrollRect& s) { return int(s.movementType); },
                  [](ScrollRect& s, int m) { s.movementType = ScrollRect::MovementType(std::clamp(m, 0, 2)); })
        .Property("velocity", &ScrollRect::velocity, &ScrollRect::SetVelocity)
        .Property("normalizedPosition", [](ScrollRect& s) { return s.normalizedPosition(); },
                  [](ScrollRect& s, Vector2 v) { s.SetNormalizedPosition(Finite(v, "normalizedPosition")); })
        .Property("horizontalNormalizedPosition", [](ScrollRect& s) { return s.horizontalNormalizedPosition(); },
                  [](ScrollRect& s, float v) { s.SetHorizontalNormalizedPosition(Finite(v, "horizontalNormalizedPosition")); })
        .Property("verticalNormalizedPosition", [](ScrollRect& s) { return s.verticalNormalizedPosition(); },
                  [](ScrollRect& s, float v) { s.SetVerticalNormalizedPosition(Finite(v, "verticalNormalizedPosition")); })
        .Method("StopMovement", &ScrollRect::StopMovement)
        .ReadOnly("onValueChanged", [](ScrollRect& s) {
            // Read anew for each access, like the other events; scripts need not keep the handle
            // to keep their listener.
            return EventOf(s, +[](Component* c) { return &static_cast<ScrollRect*>(c)->onValueChanged; });
        });
    // The movementType setter clamps to this range, so a value of 5 ends up as Clamped.
    env.Enum("MovementType", {{"Unrestricted", 0}, {"Elastic", 1}, {"Clamped", 2}});

    // AddOptions takes a list of texts only, so options added from a script through it carry no
    // image.
    env.Class<Dropdown, Selectable>("Dropdown")
        .Property("value", &Dropdown::value, &Dropdown::SetValue)
        .Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
        .Method("AddOptions", [](Dropdown& d, std::vector<std::string> texts) { d.AddOptions(texts); })
        .Method("ClearOptions", &Dropdown::ClearOptions)
        .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
        .ReadOnly("options", [](const Dropdown& d) {
            std::vector<std::string> out;
            // Only the texts are copied, in the list's order. The result is a snapshot: adding to
            // it in Lua does not add an option, which is what AddOptions is for.
            for (auto& o : d.options()) out.push_back(o.text);
            return out;
        })
        // A drop-down added from a script is given its parts here before it can open.
        .Property("template", &Dropdown::templateRect, &Dropdown::SetTemplate)
        .Property("captionText", &Dropdown::captionText, &Dropdown::SetCaptionText)
        .Property("captionImage", &Dropdown::captionImage, &Dropdown::SetCaptionImage)
        .Property("itemText", &Dropdown::itemText, &Dropdown::SetItemText)
        .Property("itemImage", &Dropdown::itemImage, &Dropdown::SetItemImage)
        .Method("Show", &Dropdown::Show)
        .Method("Hide", &Dropdown::Hide)
        .ReadOnly("isExpanded", &Dropdown::IsExpanded)
        .ReadOnly("onValueChanged", [](Dropdown& d) {
            // The same unchecked cast as for the other controls, valid because the owner is this
            // Dropdown.
            return EventOf(d, +[](Component* c) { return &static_cast<Dropdown*>(c)->onValueChanged; });
        });
}

}  // namespace

// Registers everything for one Lua environment. The steps go from the types that others use to
// those that use them, with each base class ahead of the classes derived from it.
void RegisterUi(engine::LuaEnv& env) {
    // Screens built from packs need the UI component types before the first template loads.
    engine::RegisterUiComponents();
    // Comes first because the later groups take these types: Graphic uses Color and Material,
    // Image uses Sprite, and Text uses Font.
    RegisterAssetTypes(env);
    RegisterLayout(env);
    // Comes before the controls, which refer to graphics, such as targetGraphic on Selectable and
    // captionText on Dropdown.
    RegisterGraphics(env);
    RegisterControls(env);
}

}  // namespace kelvo::bindings
