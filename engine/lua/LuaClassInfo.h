#pragma once
// Internal to the binding: what a C++ class looks like to the binding, and how a C++ object is held
// by the Lua userdata that stands for it. Main thread only, like the rest of the binding.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/core/Object.h"

namespace engine::detail {

// One per C++ type, process-wide. `base` and `toBase` are filled by class registration; the Lua-side
// tables of a class live in each environment's registry, keyed by the address of this record.
struct ClassInfo {
    std::string name;
    const ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;  // adjusts a pointer to this class into one to `base`
    bool tracksLife = false;           // engine objects: every member lookup checks liveness
    // Engine classes: the object as this class (null when it is not one), whatever its most-derived
    // type, so Lua can ask for components by class without every subclass being registered.
    void* (*fromObject)(Object*) = nullptr;
    bool registered = false;  // set by LuaEnv::Class; `name` is then the Lua name
};

template <class T>
ClassInfo& ClassOf() {
    static ClassInfo info = [] {
        ClassInfo made{typeid(T).name(), nullptr, nullptr, std::is_base_of_v<Object, T>};
        if constexpr (std::is_base_of_v<Object, T> && std::is_polymorphic_v<T>)
            made.fromObject = [](Object* o) -> void* { return dynamic_cast<T*>(o); };
        return made;
    }();
    return info;
}

// Registered classes by dynamic type, so that an object pushed through a base pointer gets the
// members of its most-derived registered class.
const ClassInfo* FindDynamicClass(const std::type_info& type);
void RegisterDynamicClass(const std::type_info& type, const ClassInfo* info);

// True when `derived` is `base` or inherits from it through registered bases.
inline bool DerivesFrom(const ClassInfo* derived, const ClassInfo* base) {
    for (const ClassInfo* c = derived; c; c = c->base)
        if (c == base) return true;
    return false;
}

// A C++ object ready to be pushed: the pointer as seen by `cls`, the address that identifies the
// object (its most-derived address), and what keeps it alive or tells that it is gone.
struct ObjectHandle {
    void* ptr = nullptr;
    const ClassInfo* cls = nullptr;
    const void* identity = nullptr;
    std::shared_ptr<void> owner;          // shared ownership (requests, value copies); may be null
    std::shared_ptr<ObjectLife> life;     // engine objects: reads as gone once destroyed; may be null
};

template <class T>
ObjectHandle MakeHandle(T* object) {
    using U = std::remove_cv_t<T>;
    ObjectHandle handle;
    if (!object) return handle;
    U* p = const_cast<U*>(object);
    handle.ptr = p;
    handle.cls = &ClassOf<U>();
    handle.identity = p;
    if constexpr (std::is_polymorphic_v<U>) {
        void* most = dynamic_cast<void*>(p);
        handle.identity = most;
        if (typeid(*p) != typeid(U)) {
            const ClassInfo* dynamicClass = FindDynamicClass(typeid(*p));
            if (dynamicClass && DerivesFrom(dynamicClass, handle.cls)) {
                handle.ptr = most;
                handle.cls = dynamicClass;
            }
        }
    }
    if constexpr (std::is_base_of_v<Object, U>) handle.life = static_cast<const Object*>(p)->life();
    return handle;
}

// The payload of every object userdata. Recognised by size and magic, so foreign userdata (native
// modules' own) is never mistaken for an object.
struct ObjectBox {
    static constexpr uint64_t kMagic = 0x4b4c564f4f424a31ull;
    uint64_t magic = kMagic;
    void* ptr = nullptr;
    const ClassInfo* cls = nullptr;
    std::shared_ptr<void> owner;
    std::shared_ptr<ObjectLife> life;

    bool Alive() const { return !life || life->alive; }
};

// Pointer to `target` inside the boxed object, or null when the box's class does not derive from it.
inline void* CastBox(const ObjectBox* box, const ClassInfo* target) {
    void* p = box->ptr;
    for (const ClassInfo* c = box->cls; c; c = c->base) {
        if (c == target) return p;
        if (!c->toBase) return nullptr;
        p = c->toBase(p);
    }
    return nullptr;
}

}  // namespace engine::detail
