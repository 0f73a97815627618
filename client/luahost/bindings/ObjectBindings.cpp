// Templates and components from Lua: instantiating a loaded template or copying a live object,
// looking components up by class (the class table or its name) on an object, below it and above
// it, adding them by class, and turning objects (Euler angles, looking at a point, directions).
//
// Instantiate(original [, parent [, worldPositionStays]]):
//   - a Template builds its tree under `parent` (nil: a root of the active scene) with the
//     template's own root transform as the local one; worldPositionStays takes that transform as
//     a world one instead;
//   - a SceneObject is copied with everything below it; without a parent the copy is a root where
//     the original is in the world, under a parent it takes the original's local position,
//     rotation and scale unless worldPositionStays keeps it where the original is;
//   - a Component copies its object the same way and returns the same component on the copy.
// The new root (or component) comes back. Nil, a destroyed original, something that is neither,
// or a destroyed parent raise a Lua error and create nothing.
//
// Component classes: a class table (`Image`) or a registered class name (`"Image"`) matches the
// components of that class and of every class derived from it (`Graphic` finds an Image); a name
// that is no Lua class but a component type templates can name (`"GraphicRaycaster"`) matches that
// type exactly. Any other name, or a class that is not a component class, raises a Lua error.
#include <lua.hpp>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Template.h"
#include "engine/ui/UiFields.h"

namespace kelvo::bindings {

namespace {

using engine::Component;
using engine::LuaClassRef;
using engine::Object;
using engine::SceneObject;
using engine::Vector3;
using engine::detail::ClassInfo;

// Which components a Lua class argument selects.
struct ComponentClass {
    const ClassInfo* cls = nullptr;  // a bound class: it and its subclasses
    std::string typeName;            // else: exactly this registered component type

    bool Matches(Component* c) const {
        if (!c || c->IsDestroyed()) return false;
        if (cls) return cls->fromObject(c) != nullptr;
        return typeName == c->TypeName();
    }
    // The registered component type AddComponent makes.
    std::string FactoryName() const { return cls ? cls->name : typeName; }
};

ComponentClass Resolve(const LuaClassRef& ref, const char* function) {
    ComponentClass out;
    if (ref.cls) {
        if (!ref.cls->fromObject || !engine::detail::DerivesFrom(ref.cls, &engine::detail::ClassOf<Component>()))
            throw std::invalid_argument(std::string(function) + ": " + ref.cls->name + " is not a component class");
        out.cls = ref.cls;
        return out;
    }
    if (!engine::ComponentRegistry::Has(ref.given))
        throw std::invalid_argument(std::string(function) + ": no component class is named '" + ref.given + "'");
    out.typeName = ref.given;
    return out;
}

Component* FirstOn(const SceneObject& o, const ComponentClass& k) {
    for (const auto& c : o.components())
        if (k.Matches(c.get())) return c.get();
    return nullptr;
}

void AllOn(const SceneObject& o, const ComponentClass& k, std::vector<Component*>& out) {
    for (const auto& c : o.components())
        if (k.Matches(c.get())) out.push_back(c.get());
}

// Depth first, the object itself first; inactive parts only when asked.
Component* FirstBelow(const SceneObject& o, const ComponentClass& k, bool includeInactive) {
    if (o.IsDestroyed() || (!includeInactive && !o.activeInHierarchy())) return nullptr;
    if (Component* c = FirstOn(o, k)) return c;
    for (const auto& child : o.children())
        if (Component* c = FirstBelow(*child, k, includeInactive)) return c;
    return nullptr;
}

void AllBelow(const SceneObject& o, const ComponentClass& k, bool includeInactive, std::vector<Component*>& out) {
    if (o.IsDestroyed() || (!includeInactive && !o.activeInHierarchy())) return;
    AllOn(o, k, out);
    for (const auto& child : o.children()) AllBelow(*child, k, includeInactive, out);
}

Component* FirstAbove(const SceneObject& o, const ComponentClass& k) {
    for (const SceneObject* p = &o; p; p = p->parent())
        if (Component* c = FirstOn(*p, k)) return c;
    return nullptr;
}

std::vector<Component*> AllAbove(const SceneObject& o, const ComponentClass& k) {
    std::vector<Component*> out;
    for (const SceneObject* p = &o; p; p = p->parent()) AllOn(*p, k, out);
    return out;
}

Component* Add(SceneObject& o, const LuaClassRef& ref) {
    const ComponentClass k = Resolve(ref, "AddComponent");
    const std::string type = k.FactoryName();
    if (!engine::ComponentRegistry::Has(type))
        throw std::invalid_argument("AddComponent: " + type + " is a class no object can be given (no component type of that name)");
    return o.AddComponent(type);
}

// ---- Instantiate ---------------------------------------------------------------------------

bool DestroyedAt(lua_State* L, int index) {
    const engine::detail::ObjectBox* box = engine::detail::ToBox(L, index);
    return box && !box->Alive();
}

void PlaceInWorld(SceneObject& copy, Vector3 position, engine::Quaternion rotation, Vector3 scale) {
    copy.SetPosition(position);
    copy.SetRotation(rotation);
    const Vector3 parentScale = copy.parent() ? copy.parent()->lossyScale() : Vector3::one();
    auto divide = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    copy.localScale = {divide(scale.x, parentScale.x), divide(scale.y, parentScale.y), divide(scale.z, parentScale.z)};
}

// `stays`: nothing for "as the form without the argument decides".
Object* Instantiate(lua_State* L, Object* original, SceneObject* parent, bool parentGiven, std::optional<bool> stays) {
    if (!original)
        throw std::invalid_argument(DestroyedAt(L, 1) ? "Instantiate: the original has been destroyed"
                                                      : "Instantiate: the original is nil");
    if (parentGiven && !parent && DestroyedAt(L, 2)) throw std::invalid_argument("Instantiate: the parent has been destroyed");

    if (auto* prefab = dynamic_cast<engine::Template*>(original)) {
        SceneObject* root = prefab->Instantiate(parent);
        if (!root) throw std::invalid_argument("Instantiate: the template could not be built");
        const engine::TemplateNode& node = prefab->root();
        if (parent && stays.value_or(false)) PlaceInWorld(*root, node.localPosition, node.localRotation, node.localScale);
        return root;
    }

    SceneObject* source = dynamic_cast<SceneObject*>(original);
    auto* component = dynamic_cast<Component*>(original);
    if (component) source = component->sceneObject();
    if (!source) {
        const std::string what = original->name().empty() ? "this object" : "'" + original->name() + "'";
        throw std::invalid_argument("Instantiate: " + what + " is neither a template nor a scene object or component");
    }
    // A parent inside the original is fine: the original is captured before the copy is built.
    const Vector3 position = source->position();
    const engine::Quaternion rotation = source->rotation();
    const Vector3 scale = source->lossyScale();
    SceneObject* copy = engine::CloneObject(source, parent);
    if (!copy) throw std::invalid_argument("Instantiate: the object could not be copied");
    if (stays.value_or(!parent)) PlaceInWorld(*copy, position, rotation, scale);
    if (!component) return copy;
    // The same component of the copy: same place among the live components of its object.
    size_t index = 0;
    for (const auto& c : source->components()) {
        if (c.get() == component) break;
        if (!c->IsDestroyed()) ++index;
    }
    size_t at = 0;
    for (const auto& c : copy->components()) {
        if (c->IsDestroyed()) continue;
        if (at++ == index) return std::string_view(c->TypeName()) == component->TypeName() ? static_cast<Object*>(c.get()) : copy;
    }
    return copy;
}

Vector3 Checked(Vector3 v, const char* what) { return Finite(v, what); }

bool SpaceIsWorld(int space, const char* function) {
    if (space != 0 && space != 1) throw std::invalid_argument(std::string(function) + ": the space must be Space.Self or Space.World");
    return space == 1;
}

}  // namespace

void RegisterObjectQueries(engine::LuaEnv& env) {
    env.Class<engine::Template, engine::Asset>("Template")
        .Method("Instantiate", [](engine::Template& t, lua_State* L) { return Instantiate(L, &t, nullptr, false, {}); })
        .Method("Instantiate", [](engine::Template& t, lua_State* L, SceneObject* parent) { return Instantiate(L, &t, parent, true, {}); })
        .Method("Instantiate",
                [](engine::Template& t, lua_State* L, SceneObject* parent, bool stays) { return Instantiate(L, &t, parent, true, stays); });

    env.Class<Object>("Object")
        .Static("Instantiate", [](lua_State* L, Object* o) { return Instantiate(L, o, nullptr, false, {}); })
        .Static("Instantiate", [](lua_State* L, Object* o, SceneObject* parent) { return Instantiate(L, o, parent, true, {}); })
        .Static("Instantiate",
                [](lua_State* L, Object* o, SceneObject* parent, bool stays) { return Instantiate(L, o, parent, true, stays); });

    env.Class<SceneObject, Object>("SceneObject")
        .Method("AddComponent", [](SceneObject& o, const LuaClassRef& k) { return Add(o, k); })
        .Method("GetComponent", [](const SceneObject& o, const LuaClassRef& k) { return FirstOn(o, Resolve(k, "GetComponent")); })
        .Method("GetComponents", [](const SceneObject& o, const LuaClassRef& k) {
            std::vector<Component*> out;
            AllOn(o, Resolve(k, "GetComponents"), out);
            return out;
        })
        .Method("GetComponentInChildren",
                [](const SceneObject& o, const LuaClassRef& k) { return FirstBelow(o, Resolve(k, "GetComponentInChildren"), false); })
        .Method("GetComponentInChildren", [](const SceneObject& o, const LuaClassRef& k, bool includeInactive) {
            return FirstBelow(o, Resolve(k, "GetComponentInChildren"), includeInactive);
        })
        .Method("GetComponentsInChildren", [](const SceneObject& o, const LuaClassRef& k) {
            std::vector<Component*> out;
            AllBelow(o, Resolve(k, "GetComponentsInChildren"), false, out);
            return out;
        })
        .Method("GetComponentsInChildren", [](const SceneObject& o, const LuaClassRef& k, bool includeInactive) {
            std::vector<Component*> out;
            AllBelow(o, Resolve(k, "GetComponentsInChildren"), includeInactive, out);
            return out;
        })
        .Method("GetComponentInParent",
                [](const SceneObject& o, const LuaClassRef& k) { return FirstAbove(o, Resolve(k, "GetComponentInParent")); })
        .Method("GetComponentsInParent",
                [](const SceneObject& o, const LuaClassRef& k) { return AllAbove(o, Resolve(k, "GetComponentsInParent")); })
        // Turning. Every vector written here must be finite; a refused one changes nothing.
        .Property("eulerAngles", &SceneObject::eulerAngles,
                  [](SceneObject& o, Vector3 e) { o.SetEulerAngles(Checked(e, "SceneObject.eulerAngles")); })
        .Property("localEulerAngles", &SceneObject::localEulerAngles,
                  [](SceneObject& o, Vector3 e) { o.SetLocalEulerAngles(Checked(e, "SceneObject.localEulerAngles")); })
        .Method("Rotate", [](SceneObject& o, float x, float y, float z) { o.Rotate(Checked({x, y, z}, "Rotate")); })
        .Method("Rotate", [](SceneObject& o, float x, float y, float z, int space) {
            o.Rotate(Checked({x, y, z}, "Rotate"), SpaceIsWorld(space, "Rotate"));
        })
        .Method("Rotate", [](SceneObject& o, Vector3 e) { o.Rotate(Checked(e, "Rotate")); })
        .Method("Rotate", [](SceneObject& o, Vector3 e, int space) { o.Rotate(Checked(e, "Rotate"), SpaceIsWorld(space, "Rotate")); })
        .Method("LookAt", [](SceneObject& o, Vector3 p) { o.LookAt(Checked(p, "LookAt: the point")); })
        .Method("LookAt", [](SceneObject& o, Vector3 p, Vector3 up) { o.LookAt(Checked(p, "LookAt: the point"), Checked(up, "LookAt: up")); })
        .Method("LookAt", [](SceneObject& o, lua_State* L, SceneObject* target) {
            if (!target) throw std::invalid_argument(DestroyedAt(L, 2) ? "LookAt: the target has been destroyed" : "LookAt: the target is nil");
            o.LookAt(target->position());
        })
        .Method("TransformDirection", [](const SceneObject& o, Vector3 d) { return o.TransformDirection(Checked(d, "TransformDirection")); })
        .Method("TransformDirection",
                [](const SceneObject& o, float x, float y, float z) { return o.TransformDirection(Checked({x, y, z}, "TransformDirection")); })
        .Method("InverseTransformDirection",
                [](const SceneObject& o, Vector3 d) { return o.InverseTransformDirection(Checked(d, "InverseTransformDirection")); })
        .Method("InverseTransformDirection", [](const SceneObject& o, float x, float y, float z) {
            return o.InverseTransformDirection(Checked({x, y, z}, "InverseTransformDirection"));
        })
        .ReadOnly("forward", [](const SceneObject& o) { return o.TransformDirection({0, 0, 1}); })
        .ReadOnly("right", [](const SceneObject& o) { return o.TransformDirection({1, 0, 0}); })
        .ReadOnly("up", [](const SceneObject& o) { return o.TransformDirection({0, 1, 0}); });
    env.Enum("Space", {{"Self", 0}, {"World", 1}});

    // A component reaches the components of its object and around it the same way.
    env.Class<Component, Object>("Component")
        .Method("GetComponent",
                [](const Component& c, const LuaClassRef& k) { return FirstOn(*c.sceneObject(), Resolve(k, "GetComponent")); })
        .Method("GetComponentInChildren", [](const Component& c, const LuaClassRef& k) {
            return FirstBelow(*c.sceneObject(), Resolve(k, "GetComponentInChildren"), false);
        })
        .Method("GetComponentInChildren", [](const Component& c, const LuaClassRef& k, bool includeInactive) {
            return FirstBelow(*c.sceneObject(), Resolve(k, "GetComponentInChildren"), includeInactive);
        })
        .Method("GetComponentsInChildren", [](const Component& c, const LuaClassRef& k, bool includeInactive) {
            std::vector<Component*> out;
            AllBelow(*c.sceneObject(), Resolve(k, "GetComponentsInChildren"), includeInactive, out);
            return out;
        })
        .Method("GetComponentInParent",
                [](const Component& c, const LuaClassRef& k) { return FirstAbove(*c.sceneObject(), Resolve(k, "GetComponentInParent")); });
}

}  // namespace kelvo::bindings
