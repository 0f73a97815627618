// The widgets that take the player's touches as Lua sees them: the recycling lists
// (`CircularScrollView.UICircularScrollView`, `CircularScrollView.DynamicCircularScrollView`, also
// reachable as the globals `UICircularScrollView` and `DynamicCircularScrollView`; their cell records
// `CircularScrollView.CellInfo`; `CircularScrollView.UIUtils.SetActive`), `EventTriggerListener` with
// the event data it hands over (`PointerEventData`, `BaseEventData`, `AxisEventData`), `GuideMask`,
// the scroll helpers (`ScrollPageControl`, `ChildScrollRect`, `ScrollNesting`, `SceneScroll`,
// `SceneScrollChild`) and the small widgets (`DropDownEx`, `ChatLinkListener`, `ButtonDOScale`,
// `ClickAnimation`, `CanvasAdapt`, `AutoSorting`, `FontGradient`, `RotateTransform`, `UIRef`,
// `UIRefRoot`, `MinMaxSliderAttribute`).
//
// Callbacks are Lua functions (nil clears them); a Lua error inside one is logged with its
// traceback and the widget goes on. Event data reaches Lua as a copy, so a script may keep it.
// Bad input raises a Lua error naming it and changes nothing: numbers that are not finite, a
// direction other than 0 or 1, a row count below 1, an ease out of range, an item or page outside
// the list, a template index outside the list.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "client/ui/AutoSorting.h"
#include "client/ui/ButtonDOScale.h"
#include "client/ui/CanvasAdapt.h"
#include "client/ui/ChatLinkListener.h"
#include "client/ui/ChildScrollRect.h"
#include "client/ui/ClickAnimation.h"
#include "client/ui/DropDownEx.h"
#include "client/ui/DynamicCircularScrollView.h"
#include "client/ui/EventTriggerListener.h"
#include "client/ui/FontGradient.h"
#include "client/ui/GuideMask.h"
#include "client/ui/MinMaxSliderAttribute.h"
#include "client/ui/RotateTransform.h"
#include "client/ui/SceneScroll.h"
#include "client/ui/SceneScrollChild.h"
#include "client/ui/ScrollNesting.h"
#include "client/ui/ScrollPageControl.h"
#include "client/ui/UICircularScrollView.h"
#include "client/ui/UIRef.h"
#include "client/ui/UIRefRoot.h"
#include "client/ui/UIUtils.h"
#include "client/ui/UiWidgets.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaValue.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"

namespace kelvo::bindings {

namespace {

using engine::LuaFunction;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
namespace csv = CircularScrollView;

// A Lua function as a C++ callback; its Lua errors are logged with their traceback.
template <class... A>
std::function<void(A...)> Logged(LuaFunction fn, const char* what) {
    // A nil from Lua becomes an empty std::function here, not a lambda wrapped around nothing. The
    // widget can therefore test its callback for emptiness, and assigning nil from a script really
    // does clear it.
    if (!fn) return {};
    // The closure owns the Lua function, so the callback keeps it alive for as long as the widget
    // holds the std::function or a copy of it. The label is kept as a bare pointer and read only
    // when a call fails, possibly much later, so callers must pass text that lives for the whole
    // program; the callers here pass string literals. The lambda is not mutable, so fn is const
    // inside it and Invoke has to work on a const LuaFunction.
    return [fn = std::move(fn), what](A... args) {
        try {
            // Invoke<void> discards whatever the script returns, so a callback cannot answer the
            // widget through its result. Only engine::LuaException is caught around the call;
            // another exception type would pass through to the widget that fired the callback.
            fn.Invoke<void>(args...);
        } catch (const engine::LuaException& e) {
            engine::Log::Error(std::string(what) + " failed: " + e.what() + "\n" + e.traceback());
        }
    };
}

// An event handed to Lua as a copy (nil for none), so the script may keep it after the call.
template <class E>
std::function<void(SceneObject*, E*)> LoggedEvent(LuaFunction fn, const char* what) {
    // Same nil rule as Logged. This is a separate template because the slots fire with an event
    // pointer: Logged<SceneObject*, E*> would pass that pointer straight on to Lua, and the script
    // could then hold it longer than the event lives.
    if (!fn) return {};
    return [fn = std::move(fn), what](SceneObject* go, E* e) {
        try {
            // Dereferencing is what makes the event go over by value, so the null test has to come
            // first. Because the script holds a copy, calling Use or setting used on it does not
            // mark the widget's own event. With no event the handler still gets two arguments, the
            // object and an explicit nil, so its parameter list never changes.
            if (e) fn.Invoke<void>(go, *e);
            else fn.Invoke<void>(go, engine::LuaValue());
        } catch (const engine::LuaException& e) {
            engine::Log::Error(std::string(what) + " failed: " + e.what() + "\n" + e.traceback());
        }
    };
}

// Turns a number from Lua into the enum both list classes use. The range test comes before the
// cast because casting an int such as 2 to the enum would compile and run without complaint. The
// setters assign the returned value, so when this throws the list keeps the direction it had.
csv::e_Direction Direction(int d) {
    if (d != 0 && d != 1) throw std::invalid_argument("m_Direction must be CircularScrollView.e_Direction (0 or 1)");
    return csv::e_Direction(d);
}

// Ease::Count is the number of eases and not an ease itself, so the upper bound is exclusive:
// Count - 1 is accepted, while Count and -1 throw. The what argument puts the property name in the
// message, since ButtonDownEase and ButtonUpEase share this check.
engine::Ease EaseOf(int ease, const char* what) {
    if (ease < 0 || ease >= int(engine::Ease::Count)) throw std::invalid_argument(std::string(what) + " must be an Ease value");
    return engine::Ease(ease);
}

// A component's object for the calls that take either.
SceneObject* ObjectOf(engine::Component* c) { return c ? c->sceneObject() : nullptr; }

// Registers the types that LoggedEvent hands to scripts. The base class comes first and the
// pointer and axis types name it as their parent, which is how used, Use and selectedObject are
// reached on them without being bound again.
void RegisterEventData(engine::LuaEnv& env) {
    using engine::BaseEventData;
    using engine::PointerEvent;
    // The used flag can be both read and written, while selectedObject can only be read. The
    // object is stored in a reference wrapper, so get() unwraps it to the plain pointer the
    // binding layer passes on; the object fields of PointerEventData are handled the same way.
    env.Class<BaseEventData>("BaseEventData")
        .Property("used", [](const BaseEventData& e) { return e.used; }, [](BaseEventData& e, bool u) { e.used = u; })
        .Method("Use", [](BaseEventData& e) { e.Use(); })
        .ReadOnly("selectedObject", [](const BaseEventData& e) { return e.selectedObject.get(); });
    // The C++ type is PointerEvent, but scripts see it as PointerEventData. The button enum is
    // cast to int, so scripts compare it with numbers. Of the current raycast result only the
    // target object is exposed, which makes pointerCurrentRaycast a scene object in Lua and not a
    // record with fields of its own.
    env.Class<PointerEvent, BaseEventData>("PointerEventData")
        .ReadOnly("pointerId", [](const PointerEvent& e) { return e.pointerId; })
        .ReadOnly("button", [](const PointerEvent& e) { return int(e.button); })
        .ReadOnly("position", [](const PointerEvent& e) { return e.position; })
        .ReadOnly("delta", [](const PointerEvent& e) { return e.delta; })
        .ReadOnly("pressPosition", [](const PointerEvent& e) { return e.pressPosition; })
        .ReadOnly("scrollDelta", [](const PointerEvent& e) { return e.scrollDelta; })
        .ReadOnly("clickCount", [](const PointerEvent& e) { return e.clickCount; })
        .ReadOnly("clickTime", [](const PointerEvent& e) { return e.clickTime; })
        .ReadOnly("dragging", [](const PointerEvent& e) { return e.dragging; })
        .ReadOnly("eligibleForClick", [](const PointerEvent& e) { return e.eligibleForClick; })
        .ReadOnly("pointerEnter", [](const PointerEvent& e) { return e.pointerEnter.get(); })
        .ReadOnly("pointerPress", [](const PointerEvent& e) { return e.pointerPress.get(); })
        .ReadOnly("pointerDrag", [](const PointerEvent& e) { return e.pointerDrag.get(); })
        .ReadOnly("pointerCurrentRaycast", [](const PointerEvent& e) { return e.pointerCurrentRaycast.target.get(); });
    // moveDir goes out as a plain int, so it is meant to be compared with the MoveDirection
    // numbers registered just below.
    env.Class<engine::AxisEventData, BaseEventData>("AxisEventData")
        .ReadOnly("moveVector", [](const engine::AxisEventData& e) { return e.moveVector; })
        .ReadOnly("moveDir", [](const engine::AxisEventData& e) { return int(e.moveDir); });
    // These numbers are written by hand and not taken from the engine's enum. They have to stay
    // equal to what int(e.moveDir) yields, or a script testing moveDir against MoveDirection.Left
    // would match a different direction with no error to show for it.
    env.Enum("MoveDirection", {{"Left", 0}, {"Up", 1}, {"Right", 2}, {"Down", 3}, {"None", 4}});
}

// Binds the two recycling lists and the cell record they share. They look alike from Lua but are
// not interchangeable: the first has one cell template, a row count and a cell callback taking an
// object and two ints, while the second has a list of templates and a callback taking an object,
// three ints and two floats.
void RegisterLists(engine::LuaEnv& env) {
    // Every field is read-only because GetCellInfo returns a copy of the record: writing to it
    // could not move or resize a cell in the list. The copy also shows the cell as it was at the
    // time of the call, so a script should ask again after the list has changed.
    env.Class<csv::CellInfo>("CircularScrollView.CellInfo")
        .ReadOnly("index", [](const csv::CellInfo& c) { return c.index; })
        .ReadOnly("pos", [](const csv::CellInfo& c) { return c.pos; })
        .ReadOnly("obj", [](const csv::CellInfo& c) { return c.obj.get(); })
        .ReadOnly("rect", [](const csv::CellInfo& c) { return c.rect.get(); })
        .ReadOnly("width", [](const csv::CellInfo& c) { return c.width; })
        .ReadOnly("height", [](const csv::CellInfo& c) { return c.height; });
    env.Class<csv::UIUtils>("CircularScrollView.UIUtils").Static("SetActive", &csv::UIUtils::SetActive);

    // Shared by both lists' GetCellInfo. It captures nothing, so those lambdas can hold their own
    // copy of it and keep working after RegisterLists has returned.
    auto cellAt = [](const std::vector<csv::CellInfo>& infos, int index) {
        // Items are counted from 1, as in Lua. With 5 items, 1 to 5 pass while 0 and 6 throw; with
        // an empty list every index throws. The message carries both the index asked for and the
        // size of the list.
        if (index < 1 || index > int(infos.size()))
            throw std::out_of_range("GetCellInfo: item " + std::to_string(index) + " is outside the list of " +
                                    std::to_string(infos.size()));
        // Item 1 is element 0 of the vector. The lambda's return type is deduced as a value, so
        // the caller gets a copy and not a reference into the vector, which could dangle once the
        // list rebuilds its cells.
        return infos[size_t(index - 1)];
    };

    using G = csv::UICircularScrollView;
    // The layout setters check their number and then assign the field; they do not ask the list to
    // lay itself out again. The template and the callbacks go through the widget's own setters,
    // and the callbacks arrive there already wrapped by Logged. Take care with m_isInited and
    // m_IsInited: they are two separate fields that differ only in the case of one letter, and
    // both are exposed.
    env.Class<G, engine::Component>("CircularScrollView.UICircularScrollView")
        .Property("m_Direction", [](const G& g) { return int(g.m_Direction); }, [](G& g, int d) { g.m_Direction = Direction(d); })
        .Property("m_Row", [](const G& g) { return g.m_Row; },
                  [](G& g, int r) {
                      // The test stands before the assignment, so m_Row = 0 raises an error and
                      // the previous row count stays in force. The smallest accepted value is 1.
                      if (r < 1) throw std::invalid_argument("m_Row must be 1 or more");
                      g.m_Row = r;
                  })
        .Property("m_SpacingH", [](const G& g) { return g.m_SpacingH; }, [](G& g, float v) { g.m_SpacingH = Finite(v, "m_SpacingH"); })
        .Property("m_SpacingV", [](const G& g) { return g.m_SpacingV; }, [](G& g, float v) { g.m_SpacingV = Finite(v, "m_SpacingV"); })
        .Property("m_StartX", [](const G& g) { return g.m_StartX; }, [](G& g, float v) { g.m_StartX = Finite(v, "m_StartX"); })
        .Property("m_StartY", [](const G& g) { return g.m_StartY; }, [](G& g, float v) { g.m_StartY = Finite(v, "m_StartY"); })
        .Property("m_CellGameObject", [](const G& g) { return g.m_CellGameObject(); }, [](G& g, SceneObject* o) { g.SetCellGameObject(o); })
        .Property("draggingCell", [](const G& g) { return g.draggingCell.get(); },
                  [](G& g, SceneObject* o) { g.draggingCell = engine::Ref<SceneObject>(o); })
        .Property("m_IsClearList", [](const G& g) { return g.m_IsClearList; }, [](G& g, bool v) { g.m_IsClearList = v; })
        .Property("endDrag", [](const G& g) { return g.GetEndDrag(); },
                  [](G& g, LuaFunction f) { g.SetEndDrag(Logged<>(std::move(f), "UICircularScrollView endDrag")); })
        .Property("AnginDrag", [](const G& g) { return g.GetAnginDrag(); },
                  [](G& g, LuaFunction f) { g.SetAnginDrag(Logged<>(std::move(f), "UICircularScrollView AnginDrag")); })
        .ReadOnly("rectTrans", [](const G& g) { return g.rectTrans(); })
        .ReadOnly("cellNum", [](const G& g) { return g.cellNum; })
        .ReadOnly("m_PlaneWidth", [](const G& g) { return g.m_PlaneWidth; })
        .ReadOnly("m_PlaneHeight", [](const G& g) { return g.m_PlaneHeight; })
        .ReadOnly("m_ContentWidth", [](const G& g) { return g.m_ContentWidth; })
        .ReadOnly("m_ContentHeight", [](const G& g) { return g.m_ContentHeight; })
        .ReadOnly("m_CellObjectWidth", [](const G& g) { return g.m_CellObjectWidth; })
        .ReadOnly("m_CellObjectHeight", [](const G& g) { return g.m_CellObjectHeight; })
        .ReadOnly("m_Content", [](const G& g) { return g.m_Content(); })
        .ReadOnly("m_ContentRectTrans", [](const G& g) { return g.m_ContentRectTrans(); })
        .ReadOnly("m_ScrollRect", [](const G& g) { return g.m_ScrollRect(); })
        .ReadOnly("m_isInited", [](const G& g) { return g.m_isInited; })
        .ReadOnly("isFirst", [](const G& g) { return g.isFirst; })
        .ReadOnly("m_IsInited", [](const G& g) { return g.m_IsInited; })
        .ReadOnly("m_MaxCount", [](const G& g) { return g.m_MaxCount; })
        .ReadOnly("m_MinIndex", [](const G& g) { return g.m_MinIndex; })
        .ReadOnly("m_MaxIndex", [](const G& g) { return g.m_MaxIndex; })
        .ReadOnly("cellInfoCount", [](const G& g) { return int(g.m_CellInfos().size()); })
        .Method("GetCellInfo", [cellAt](const G& g, int index) { return cellAt(g.m_CellInfos(), index); })
        .Method("Init", [](G& g, LuaFunction f) {
            // The template arguments fix what the script's function receives: the cell object and
            // two ints. They have to match the callback type of the list's Init. Whatever Init
            // returns is passed back to the script.
            return g.Init(Logged<SceneObject*, int, int>(std::move(f), "UICircularScrollView cell callback"));
        })
        .Method("ShowList", [](G& g, int num) { g.ShowList(num); })
        .Method("UpdateList", [](G& g) { g.UpdateList(); })
        .Method("UpdateCell", &G::UpdateCell)
        .Method("MoveToIndex", [](G& g, int index) { g.MoveToIndex(index); })
        .Method("MoveToIndex", [](G& g, int index, float time) { g.MoveToIndex(index, time); })
        .Method("UpdateSize", &G::UpdateSize)
        .Method("UpdateCheck", &G::UpdateCheck)
        .Method("IsOutRange", &G::IsOutRange)
        .Method("GetPoolsObj", [](G& g) { return g.GetPoolsObj(); })
        .Method("SetPoolsObj", [](G& g, SceneObject* cell) { g.SetPoolsObj(cell); })
        .Method("Func", [](G& g, LuaFunction f, SceneObject* o) {
            // The form without isUpdate does not make up a value for it; it calls the C++ Func
            // with two arguments and leaves the choice to the widget. The script's function is
            // wrapped anew on each call, with the same signature as the callback given to Init, so
            // one Lua function can serve both.
            g.Func(Logged<SceneObject*, int, int>(std::move(f), "UICircularScrollView Func"), o);
        })
        .Method("Func", [](G& g, LuaFunction f, SceneObject* o, bool isUpdate) {
            // Same wrapping as the shorter form, but the script's isUpdate is passed through. The
            // binding is chosen by the number of arguments, so the two forms must keep different
            // argument lists.
            g.Func(Logged<SceneObject*, int, int>(std::move(f), "UICircularScrollView Func"), o, isUpdate);
        })
        .Method("DisposeAll", &G::DisposeAll);

    using D = csv::DynamicCircularScrollView;
    // Follows the same pattern as the list above: checked numbers assigned straight to fields, and
    // callbacks wrapped before the widget sees them. The callback signatures differ from one
    // property to the next: m_ScrollValue and MovePos receive a float, while startDrag and endDrag
    // receive nothing.
    env.Class<D, engine::Component>("CircularScrollView.DynamicCircularScrollView")
        .Property("m_Direction", [](const D& d) { return int(d.m_Direction); }, [](D& d, int v) { d.m_Direction = Direction(v); })
        .Property("m_SpacingH", [](const D& d) { return d.m_SpacingH; }, [](D& d, float v) { d.m_SpacingH = Finite(v, "m_SpacingH"); })
        .Property("m_SpacingV", [](const D& d) { return d.m_SpacingV; }, [](D& d, float v) { d.m_SpacingV = Finite(v, "m_SpacingV"); })
        .Property("m_StartX", [](const D& d) { return d.m_StartX; }, [](D& d, float v) { d.m_StartX = Finite(v, "m_StartX"); })
        .Property("m_StartY", [](const D& d) { return d.m_StartY; }, [](D& d, float v) { d.m_StartY = Finite(v, "m_StartY"); })
        .Property("m_CellGameObjectList",
                  [](const D& d) {
                      // Builds a new list on each read by asking for templates 0 to
                      // templateCount() - 1, so with 3 templates it calls CellTemplate with 0, 1
                      // and 2. Adding to or removing from the list a script has read leaves the
                      // widget unchanged; to change the templates, assign a complete list, which
                      // goes to SetCellTemplates.
                      std::vector<SceneObject*> out;
                      for (int i = 0; i < d.templateCount(); ++i) out.push_back(d.CellTemplate(i));
                      return out;
                  },
                  [](D& d, std::vector<SceneObject*> templates) { d.SetCellTemplates(templates); })
        .Property("m_ScrollValue", [](const D& d) { return d.GetScrollValue(); },
                  [](D& d, LuaFunction f) { d.SetScrollValue(Logged<float>(std::move(f), "DynamicCircularScrollView m_ScrollValue")); })
        .Property("endDrag", [](const D& d) { return d.GetEndDrag(); },
                  [](D& d, LuaFunction f) { d.SetEndDrag(Logged<>(std::move(f), "DynamicCircularScrollView endDrag")); })
        .Property("startDrag", [](const D& d) { return d.GetStartDrag(); },
                  [](D& d, LuaFunction f) { d.SetStartDrag(Logged<>(std::move(f), "DynamicCircularScrollView startDrag")); })
        .Property("MovePos", [](const D& d) { return d.GetMovePos(); },
                  [](D& d, LuaFunction f) { d.SetMovePos(Logged<float>(std::move(f), "DynamicCircularScrollView MovePos")); })
        .ReadOnly("rectTrans", [](const D& d) { return d.rectTrans(); })
        .ReadOnly("cellNumList", [](const D& d) { return d.cellNumList(); })
        .ReadOnly("m_ContentWidth", [](const D& d) { return d.m_ContentWidth; })
        .ReadOnly("m_ContentHeight", [](const D& d) { return d.m_ContentHeight; })
        .ReadOnly("m_ScrollRect", [](const D& d) { return d.m_ScrollRect(); })
        .ReadOnly("m_Content", [](const D& d) { return d.m_Content(); })
        .ReadOnly("m_ContentRectTrans", [](const D& d) { return d.m_ContentRectTrans(); })
        .ReadOnly("m_isInited", [](const D& d) { return d.m_isInited; })
        .ReadOnly("m_MinIndex", [](const D& d) { return d.m_MinIndex; })
        .ReadOnly("m_MaxIndex", [](const D& d) { return d.m_MaxIndex; })
        .ReadOnly("cellInfoCount", [](const D& d) { return int(d.m_CellInfos().size()); })
        .Method("GetCellInfo", [cellAt](const D& d, int index) { return cellAt(d.m_CellInfos(), index); })
        .Method("Init", [](D& d, LuaFunction f) {
            // The cell callback gets six values: the object, three ints and two floats. With this
            // form no scroll-value callback is passed to the widget at all.
            return d.Init(Logged<SceneObject*, int, int, int, float, float>(std::move(f), "DynamicCircularScrollView cell callback"));
        })
        .Method("Init", [](D& d, LuaFunction f, LuaFunction value) {
            // The second function is labelled m_ScrollValue in the log, the same label the
            // property of that name uses. If a script passes nil for it, an empty callback is
            // still handed to the two-argument Init, which is not the same call as leaving the
            // argument out.
            return d.Init(Logged<SceneObject*, int, int, int, float, float>(std::move(f), "DynamicCircularScrollView cell callback"),
                          Logged<float>(std::move(value), "DynamicCircularScrollView m_ScrollValue"));
        })
        .Method("Clear", &D::Clear)
        .Method("AddTextItem", [](D& d, const std::string& text, int index) { d.AddTextItem(text, index); })
        .Method("MoveToIndex", &D::MoveToIndex)
        .Method("UpdateItem", &D::UpdateItem)
        .Method("UpdateCheck", &D::UpdateCheck)
        .Method("IsOutRange", [](const D& d, Vector2 pos, float len) { return d.IsOutRange(pos, len); })
        .Method("GetPoolsObj", [](D& d, int index) { return d.GetPoolsObj(index); })
        .Method("SetPoolsObj", [](D& d, SceneObject* cell, int index) { d.SetPoolsObj(cell, index); })
        .Method("Func", [](D& d, LuaFunction f, SceneObject* o) {
            // Uses the six-value signature of Init, so the function a script gave to Init can be
            // passed here unchanged.
            d.Func(Logged<SceneObject*, int, int, int, float, float>(std::move(f), "DynamicCircularScrollView Func"), o);
        })
        .Method("DisposeAll", &D::DisposeAll);
}

// Binds the touch listener and the guide mask. The listener has many event slots of three delegate
// types, so the accessors for the first two types are made by small factories and the properties
// are added in loops; the third type has a single slot and is written out by hand.
void RegisterPointerRouting(engine::LuaEnv& env) {
    using L = EventTriggerListener;
    using Names = std::optional<std::vector<std::string>>;
    // Turns an optional list of names into the pointer the listener's calls take. No list gives a
    // null pointer, while an empty list gives a pointer to an empty vector, so the callee can tell
    // the two apart. The pointer refers to the binding lambda's own parameter and is good only
    // until that call returns.
    auto names = [](const Names& n) { return n ? &*n : nullptr; };
    // Makes the getter and setter for one pointer event slot, with the slot chosen by a pointer to
    // member. Both lambdas capture by value because they are called long after this function has
    // returned. The label must outlive them too, as it is kept only as a pointer.
    auto voidSlot = [](L::Slot<L::VoidDelegate> L::*slot, const char* what) {
        // A slot's get() may be null, so the getter tests it before dereferencing and returns an
        // empty delegate for an unset slot. The setter calls Set with an empty delegate when the
        // script assigns nil.
        return std::make_pair(
            [slot](const L& l) { return (l.*slot).get() ? *(l.*slot).get() : L::VoidDelegate{}; },
            [slot, what](L& l, LuaFunction f) { (l.*slot).Set(LoggedEvent<engine::PointerEvent>(std::move(f), what)); });
    };
    // The same pair for slots that carry only BaseEventData. It cannot share the factory above,
    // because the slot type and the event type passed to LoggedEvent both differ.
    auto baseSlot = [](L::Slot<L::BaseDelegate> L::*slot, const char* what) {
        return std::make_pair(
            [slot](const L& l) { return (l.*slot).get() ? *(l.*slot).get() : L::BaseDelegate{}; },
            [slot, what](L& l, LuaFunction f) { (l.*slot).Set(LoggedEvent<engine::BaseEventData>(std::move(f), what)); });
    };
    // Kept in a variable because the properties from the tables are added in loops before the
    // chained calls below carry on with the same class.
    auto cls = env.Class<L, engine::EventTrigger>("EventTriggerListener");
    // Each name is both the Lua property and the label in the error log. The array is local, but
    // the names are string literals, so the pointers kept by the closures stay valid after it is
    // gone. Another pointer event with the same delegate type needs only one more entry here.
    const std::pair<const char*, L::Slot<L::VoidDelegate> L::*> voids[] = {
        {"onClick", &L::onClick}, {"onDown", &L::onDown}, {"onEnter", &L::onEnter},         {"onExit", &L::onExit},
        {"onUp", &L::onUp},       {"onDrag", &L::onDrag}, {"onBeginDrag", &L::onBeginDrag}, {"onEndDrag", &L::onEndDrag}};
    // The slot is a pointer to member and not a pointer into a listener, so the accessors made in
    // this loop work for any EventTriggerListener they are called on.
    for (auto [name, slot] : voids) {
        auto [get, set] = voidSlot(slot, name);
        cls.Property(name, get, set);
    }
    // Handlers for these two receive BaseEventData, so pointer fields such as position or
    // clickCount are not available in them.
    for (auto [name, slot] : {std::pair{"onSelect", &L::onSelect}, std::pair{"onUpdateSelect", &L::onUpdateSelect}}) {
        auto [get, set] = baseSlot(slot, name);
        cls.Property(name, get, set);
    }
    // onMove is the one slot whose handler gets AxisEventData. TestLongTime is a static, so
    // setting it changes the value for every listener at once. Get, AddClick and RemoveClick each
    // come in two forms so that a script may pass an object or one of its components; ObjectOf
    // turns the component into its object and a null component into a null object, and both forms
    // end in the same call.
    cls.Property("onMove", [](const L& l) { return l.onMove.get() ? *l.onMove.get() : L::AxisEventDelegate{}; },
                 [](L& l, LuaFunction f) { l.onMove.Set(LoggedEvent<engine::AxisEventData>(std::move(f), "onMove")); })
        .StaticProperty("TestLongTime", [] { return L::TestLongTime; }, [](float v) { L::TestLongTime = Finite(v, "TestLongTime"); })
        .Static("Get", [](SceneObject* go) { return L::Get(go); })
        .Static("Get", [](engine::Component* c) { return L::Get(ObjectOf(c)); })
        .Static("AddClick", [](SceneObject* go, LuaFunction f) { L::AddClick(go, LoggedEvent<engine::PointerEvent>(std::move(f), "AddClick")); })
        .Static("AddClick",
                [](engine::Component* c, LuaFunction f) { L::AddClick(ObjectOf(c), LoggedEvent<engine::PointerEvent>(std::move(f), "AddClick")); })
        .Static("RemoveClick", [](SceneObject* go) { L::RemoveClick(go); })
        .Static("RemoveClick", [](engine::Component* c) { L::RemoveClick(ObjectOf(c)); })
        .Method("CanClick", [names](L& l, Vector2 p, Names ignore) { return l.CanClick(p, names(ignore)); })
        .Static("CanClickGo", [names](SceneObject* target, Vector2 p, Names ignore) { return L::CanClickGo(target, p, names(ignore)); })
        .Static("GetClickUiNames", [names](Vector2 p, Names ignore) { return L::GetClickUiNames(p, names(ignore)); });

    // inputPos belongs to the class and not to one mask, so all masks share it, whereas canClick
    // and canRay are set per instance. The target and the mask image go through setters, while
    // guideRect, the points and the current target are results that can only be read.
    // targetCorners is copied into a vector, so a script holds the corners as they were when it
    // read them.
    env.Class<GuideMask, engine::Component>("GuideMask")
        .StaticReadOnly("Instance", [] { return GuideMask::Instance(); })
        .StaticProperty("inputPos", [] { return GuideMask::inputPos; }, [](Vector2 p) { GuideMask::inputPos = Finite(p, "inputPos"); })
        .Property("canClick", [](const GuideMask& g) { return g.canClick; }, [](GuideMask& g, bool v) { g.canClick = v; })
        .Property("canRay", [](const GuideMask& g) { return g.canRay; }, [](GuideMask& g, bool v) { g.canRay = v; })
        .Property("targetRect", [](const GuideMask& g) { return g.targetRect(); }, [](GuideMask& g, engine::UiRect* r) { g.SetTargetRect(r); })
        .Property("guideMask", [](const GuideMask& g) { return g.guideMask(); }, [](GuideMask& g, engine::Image* i) { g.SetGuideMask(i); })
        .ReadOnly("guideRect", [](const GuideMask& g) { return g.guideRect(); })
        .ReadOnly("point1", [](const GuideMask& g) { return g.point1(); })
        .ReadOnly("point2", [](const GuideMask& g) { return g.point2(); })
        .ReadOnly("curTarget", [](const GuideMask& g) { return g.curTarget(); })
        .ReadOnly("curCanvas", [](const GuideMask& g) { return g.curCanvas(); })
        .ReadOnly("curOffset", [](const GuideMask& g) { return g.curOffset; })
        .ReadOnly("targetCorners", [](const GuideMask& g) { return std::vector<Vector3>(g.targetCorners.begin(), g.targetCorners.end()); })
        .Method("Guide", [](GuideMask& g, engine::Canvas* canvas, SceneObject* target, Vector3 offset) {
            // The offset is checked while the arguments are being evaluated, before Guide is
            // entered. A bad offset therefore leaves the current target and canvas as they were,
            // and not half replaced.
            g.Guide(canvas, target, Finite(offset, "offsetPos"));
        })
        .Method("RefreshTarget", &GuideMask::RefreshTarget)
        .Static("WorldToScreenPoint", [](engine::Canvas* canvas, Vector3 world) {
            // The check comes before the conversion, so a bad coordinate is reported by name and
            // cannot turn up later as a screen position that is not a number.
            return GuideMask::WorldToScreenPoint(canvas, Finite(world, "world point"));
        })
        .Static("GetGuideObjPos", [](engine::Canvas* canvas, SceneObject* target, engine::Camera* camera) {
            return GuideMask::GetGuideObjPos(canvas, target, camera);
        })
        .Method("IsRaycastLocationValid", [](GuideMask& g, Vector2 sp) { return g.IsRaycastLocationValid(Finite(sp, "screen point")); })
        .Method("IsRaycastLocationValid", [](GuideMask& g, Vector2 sp, engine::Camera*) {
            // The camera is accepted so that scripts can call with either argument list, but it
            // has no name and is not used: for the same point both forms give the same answer.
            return g.IsRaycastLocationValid(Finite(sp, "screen point"));
        })
        .Method("GuideNotify", &GuideMask::GuideNotify)
        .Method("DispatchNotify", &GuideMask::DispatchNotify);
}

// Binds the paging control and the components that tie one scroll area to another. Where a
// component works with a second scroll rect, the script supplies it through a setter, while the
// rects exposed read-only can be looked at but not replaced.
void RegisterScrollHelpers(engine::LuaEnv& env) {
    using P = ScrollPageControl;
    // The paging state, such as curNum, mTargetValue and mNeedMove, is read-only. Scripts drive
    // the control through SetBtnList, the pointer calls and OnButtonClick, which keeps the page
    // number and the movement target under the control's own management. The two constants are
    // read on the class and need no instance.
    env.Class<P, engine::Component>("ScrollPageControl")
        .StaticReadOnly("MOVE_SPEED", [] { return P::MOVE_SPEED; })
        .StaticReadOnly("SMOOTH_TIME", [] { return P::SMOOTH_TIME; })
        .ReadOnly("rect", [](const P& p) { return p.rect(); })
        .ReadOnly("btnList", [](const P& p) { return p.btnList; })
        .ReadOnly("loogNum", [](const P& p) { return p.loogNum; })
        .ReadOnly("curNum", [](const P& p) { return p.curNum; })
        .ReadOnly("beginNum", [](const P& p) { return p.beginNum; })
        .ReadOnly("mNeedMove", [](const P& p) { return p.mNeedMove; })
        .ReadOnly("mTargetValue", [](const P& p) { return p.mTargetValue; })
        .ReadOnly("mMoveSpeed", [](const P& p) { return p.mMoveSpeed; })
        .Property("scrollSensitivity", [](const P& p) { return p.scrollSensitivity; },
                  [](P& p, float v) {
                      // Both tests are needed: NaN is not less than 0, so the sign test alone
                      // would let it in, and it would let in positive infinity as well. 0 is
                      // accepted and -0.5 throws.
                      if (!std::isfinite(v) || v < 0) throw std::invalid_argument("scrollSensitivity must be a finite number, 0 or more");
                      p.scrollSensitivity = v;
                  })
        .Property("ScrollUpCall", [](const P& p) { return p.GetScrollUpCall(); },
                  [](P& p, LuaFunction f) { p.SetScrollUpCall(Logged<int>(std::move(f), "ScrollPageControl ScrollUpCall")); })
        .Method("SetBtnList", &P::SetBtnList)
        .Method("OnPointerDown", &P::OnPointerDown)
        .Method("OnPointerUp", &P::OnPointerUp)
        .Method("OnButtonClick", &P::OnButtonClick);

    // BeginFunc is static, so all ChildScrollRect components share one callback and a second
    // assignment replaces the first. It is not tied to the life of any component either: the Lua
    // function stays held until a script assigns another one or nil.
    env.Class<ChildScrollRect, engine::Component>("ChildScrollRect")
        .Property("parentScrollRect", [](const ChildScrollRect& c) { return c.parentScrollRect(); },
                  [](ChildScrollRect& c, engine::ScrollRect* r) { c.SetParentScrollRect(r); })
        .ReadOnly("shouldSendEvent", [](const ChildScrollRect& c) { return c.shouldSendEvent; })
        .StaticProperty("BeginFunc", [] { return ChildScrollRect::BeginFunc; },
                        [](LuaFunction f) { ChildScrollRect::BeginFunc = Logged<>(std::move(f), "ChildScrollRect BeginFunc"); });

    // The direction flag, the cell and the other scroll rect can be set from Lua. thisScrollRect
    // and anotherCirScrollRect are read-only, so a script can see which ones are in use but cannot
    // swap them.
    env.Class<ScrollNesting, engine::Component>("ScrollNesting")
        .Property("thisIsUpAndDown", [](const ScrollNesting& n) { return n.thisIsUpAndDown; }, [](ScrollNesting& n, bool v) { n.thisIsUpAndDown = v; })
        .Property("cell", [](const ScrollNesting& n) { return n.cell(); }, [](ScrollNesting& n, SceneObject* o) { n.SetCell(o); })
        .Property("anotherScrollRect", [](const ScrollNesting& n) { return n.anotherScrollRect(); },
                  [](ScrollNesting& n, engine::ScrollRect* r) { n.SetAnotherScrollRect(r); })
        .ReadOnly("thisScrollRect", [](const ScrollNesting& n) { return n.thisScrollRect(); })
        .ReadOnly("anotherCirScrollRect", [](const ScrollNesting& n) { return n.anotherCirScrollRect(); });

    // Assigning progress only stores the number after checking that it is finite: it is not
    // limited to range here, and UpdateProgress is not called. The form of UpdateProgress without
    // an offset passes none on, and the other form checks its offset first.
    env.Class<SceneScroll, engine::Component>("SceneScroll")
        .Property("progress", [](const SceneScroll& s) { return s.progress; }, [](SceneScroll& s, float v) { s.progress = Finite(v, "progress"); })
        .ReadOnly("last", [](const SceneScroll& s) { return s.last; })
        .ReadOnly("range", [](const SceneScroll& s) { return s.range; })
        .Method("UpdateProgress", [](SceneScroll& s) { s.UpdateProgress(); })
        .Method("UpdateProgress", [](SceneScroll& s, float offset) { s.UpdateProgress(Finite(offset, "offset")); });
    // Only finiteness is checked, so a negative or zero speed is accepted. Both values are stored
    // directly in the component.
    env.Class<SceneScrollChild, engine::Component>("SceneScrollChild")
        .Property("speed", [](const SceneScrollChild& c) { return c.speed; }, [](SceneScrollChild& c, float v) { c.speed = Finite(v, "speed"); })
        .Property("pos", [](const SceneScrollChild& c) { return c.pos; }, [](SceneScrollChild& c, Vector3 p) { c.pos = Finite(p, "pos"); });
}

// These widgets have few members and no callbacks, so each is bound in one short chain. The rule
// for numbers is the same as above: floats, vectors and colours pass through Finite, and enum
// values pass through a range check.
void RegisterSmallWidgets(engine::LuaEnv& env) {
    // Names the engine's Dropdown as its parent, so only what this class adds has to be bound
    // here.
    env.Class<DropDownEx, engine::Dropdown>("DropDownEx").ReadOnly("content", [](const DropDownEx& d) { return d.content(); });

    // isDown is writable, so a script can set or reset the pressed state itself. The scroll rect
    // and the cell go through setters, while thisCirScrollRect can only be read.
    env.Class<ChatLinkListener, engine::Component>("ChatLinkListener")
        .Property("isDown", [](const ChatLinkListener& c) { return c.isDown; }, [](ChatLinkListener& c, bool v) { c.isDown = v; })
        .Property("Scroll", [](const ChatLinkListener& c) { return c.Scroll(); }, [](ChatLinkListener& c, engine::ScrollRect* r) { c.SetScroll(r); })
        .Property("cell", [](const ChatLinkListener& c) { return c.cell(); }, [](ChatLinkListener& c, SceneObject* o) { c.SetCell(o); })
        .ReadOnly("thisCirScrollRect", [](const ChatLinkListener& c) { return c.thisCirScrollRect(); });

    using B = ButtonDOScale;
    // The eases are read and written as ints, so a value read from one property can be assigned to
    // the other. The scale and the durations are checked for being finite and nothing more. The
    // setters store values and start no animation.
    env.Class<B, engine::Component>("ButtonDOScale")
        .Property("TargetGameObject", [](const B& b) { return b.TargetGameObject(); }, [](B& b, SceneObject* o) { b.SetTargetGameObject(o); })
        .Property("ScaleMultiple", [](const B& b) { return b.ScaleMultiple; }, [](B& b, float v) { b.ScaleMultiple = Finite(v, "ScaleMultiple"); })
        .Property("ButtonDownDuration", [](const B& b) { return b.ButtonDownDuration; },
                  [](B& b, float v) { b.ButtonDownDuration = Finite(v, "ButtonDownDuration"); })
        .Property("ButtonUpDuration", [](const B& b) { return b.ButtonUpDuration; },
                  [](B& b, float v) { b.ButtonUpDuration = Finite(v, "ButtonUpDuration"); })
        .Property("ButtonDownEase", [](const B& b) { return int(b.ButtonDownEase); }, [](B& b, int e) { b.ButtonDownEase = EaseOf(e, "ButtonDownEase"); })
        .Property("ButtonUpEase", [](const B& b) { return int(b.ButtonUpEase); }, [](B& b, int e) { b.ButtonUpEase = EaseOf(e, "ButtonUpEase"); });

    // Has no members of its own in Lua; registering it gives scripts the type name and what it
    // inherits from Component.
    env.Class<ClickAnimation, engine::Component>("ClickAnimation");
    // The offset is an int, which cannot be NaN or infinite, so it needs no Finite check.
    env.Class<CanvasAdapt, engine::Component>("CanvasAdapt")
        .Property("offset", [](const CanvasAdapt& c) { return c.offset; }, [](CanvasAdapt& c, int v) { c.offset = v; });
    // oldOrder can be read but not set. Assigning offset only stores it; the setter does not
    // recompute any order.
    env.Class<AutoSorting, engine::Component>("AutoSorting")
        .Property("offset", [](const AutoSorting& a) { return a.offset; }, [](AutoSorting& a, int v) { a.offset = v; })
        .ReadOnly("oldOrder", [](const AutoSorting& a) { return a.oldOrder; });
    // Unlike most widgets here, the colours are not plain field writes: they go through
    // SetTopColor and SetBottomColor, so the component learns of the change. Keep it that way when
    // adding a colour property.
    env.Class<FontGradient, engine::Component>("FontGradient")
        .Property("topColor", &FontGradient::topColor, [](FontGradient& g, engine::Color c) { g.SetTopColor(Finite(c, "topColor")); })
        .Property("bottomColor", &FontGradient::bottomColor,
                  [](FontGradient& g, engine::Color c) { g.SetBottomColor(Finite(c, "bottomColor")); });
    // The speed is a vector, and negative or zero parts pass, since only finiteness is checked.
    env.Class<RotateTransform, engine::Component>("RotateTransform")
        .Property("Speed", [](const RotateTransform& r) { return r.Speed; }, [](RotateTransform& r, Vector3 s) { r.Speed = Finite(s, "Speed"); })
        .ReadOnly("thisTransform", [](const RotateTransform& r) { return r.thisTransform(); });
    // The string setters take their argument by value and move it into the field, which saves a
    // second copy of the text.
    env.Class<UIRef, engine::Component>("UIRef")
        .Property("mUseObjName", [](const UIRef& r) { return r.mUseObjName; }, [](UIRef& r, bool v) { r.mUseObjName = v; })
        .Property("mName", [](const UIRef& r) { return r.mName; }, [](UIRef& r, std::string v) { r.mName = std::move(v); })
        .Property("mComp", [](const UIRef& r) { return r.mComp; }, [](UIRef& r, std::string v) { r.mComp = std::move(v); })
        .Property("mDesc", [](const UIRef& r) { return r.mDesc; }, [](UIRef& r, std::string v) { r.mDesc = std::move(v); })
        .Property("mOutputClipBoard", [](const UIRef& r) { return r.mOutputClipBoard; }, [](UIRef& r, bool v) { r.mOutputClipBoard = v; });
    // The objects are replaced as a whole list through SetObjects, so a script that wants to add
    // one should read the list, extend it and assign it back.
    env.Class<UIRefRoot, engine::Component>("UIRefRoot")
        .Property("Objects", [](const UIRefRoot& r) { return r.Objects(); },
                  [](UIRefRoot& r, std::vector<SceneObject*> objects) { r.SetObjects(objects); });
    // This is the one type here that scripts can construct themselves, either with no arguments or
    // with two floats. It names no parent because it is a plain value and not a component on an
    // object.
    env.Class<MinMaxSliderAttribute>("MinMaxSliderAttribute")
        .Constructor<>()
        .Constructor<float, float>()
        .Property("min", &MinMaxSliderAttribute::min)
        .Property("max", &MinMaxSliderAttribute::max);
}

}  // namespace

// The entry point for all the bindings above. It registers everything in the given environment and
// must finish the lists before it runs the alias script, since that script reads the
// CircularScrollView table they create.
void RegisterInteraction(engine::LuaEnv& env) {
    // Screens built from packs name these component types.
    RegisterUiWidgets();
    // Goes before the listener's bindings, so the event types are already known to Lua by the time
    // a handler can be attached.
    RegisterEventData(env);
    // Must stay ahead of the alias script: without it CircularScrollView would be nil, and
    // indexing nil stops the script at its first line.
    RegisterLists(env);
    RegisterPointerRouting(env);
    RegisterScrollHelpers(env);
    RegisterSmallWidgets(env);
    // The lists are also reached by their own names, as scripts written for them expect.
    engine::LuaResult aliases = env.DoString(
        "UICircularScrollView = CircularScrollView.UICircularScrollView\n"
        "DynamicCircularScrollView = CircularScrollView.DynamicCircularScrollView\n",
        "=list aliases");
    // A failed script is reported through the result, so it is logged and the function returns
    // normally, with all the registered classes still in place. Lua stops at the first error, so
    // if the first assignment fails the second is not made either. Scripts can still reach both
    // lists by their full names.
    if (!aliases.ok) engine::Log::Error("Lua list aliases: " + aliases.message);
}

}  // namespace kelvo::bindings
