#pragma once
// Exposes the framework's classes and the engine basics a Lua game needs to one Lua environment.
// The Lua host calls RegisterClientBindings once, right after it creates its environment and before
// any game script runs. Main thread only.
//
// Classes appear as global tables named as the classes (kelvo classes under their plain names),
// enumerations as tables of integers. Each class exposes exactly the members Lua may read, write and
// call; writing a read-only member raises a Lua error.
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "client/pools/ObjectPool.h"
#include "engine/lua/LuaEnv.h"

void RegisterClientBindings(engine::LuaEnv& env);

namespace kelvo::bindings {

// One class whose objects Lua may put into the process-wide object pool.
struct PooledType {
    const engine::detail::ClassInfo* cls;
    std::type_index type;
    // Pools the object at `index`; false when it is not an object of this type Lua shares.
    bool (*push)(lua_State* L, int index);
    // A pooled object of this type as a Lua value.
    engine::LuaValue (*toLua)(const std::shared_ptr<void>& object);
};
void AddPooledType(const PooledType& type);

// Makes the registered class T poolable from Lua: ObjectPool.Push(obj) pools obj under its runtime
// type, in the same list native code uses (ObjectPool::Push<T> / Pop<T>), and ObjectPool.Pop(T, ...)
// returns the oldest pooled T or, when there is none, calls T's Lua constructor with the arguments.
// Only objects Lua shares ownership of (made by a constructor, or handed over as shared_ptr) pool.
// Process-wide; register once, before Lua pools the type.
template <class T>
void RegisterPooledType() {
    AddPooledType(PooledType{
        &engine::detail::ClassOf<T>(), std::type_index(typeid(T)),
        [](lua_State* L, int index) {
            if (!engine::LuaStack<std::shared_ptr<T>>::Check(L, index)) return false;
            std::shared_ptr<T> object = engine::LuaStack<std::shared_ptr<T>>::Get(L, index);
            if (!object) return false;
            ObjectPool::Push(std::move(object));
            return true;
        },
        [](const std::shared_ptr<void>& object) { return engine::LuaValue(std::static_pointer_cast<T>(object)); }});
}

}  // namespace kelvo::bindings
