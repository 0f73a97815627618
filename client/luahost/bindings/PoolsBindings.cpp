// Object pools, pool parking nodes and the frame splitter. Jobs hand Lua the job record itself
// (shared), so a script may keep it; it is recycled once it has run.
#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/pools/ObjectPool.h"
#include "client/pools/PoolRoot.h"
#include "client/pools/SplitFrame.h"
#include "client/pools/SplitFrameMgr.h"

namespace kelvo::bindings {

namespace {

using engine::LuaFunction;
using engine::LuaValue;

std::vector<PooledType>& PooledTypes() {
    static std::vector<PooledType> types;
    return types;
}

const PooledType* PooledTypeOf(const engine::LuaTable& classTable) {
    lua_State* L = classTable.state();
    if (!L) return nullptr;
    for (const PooledType& type : PooledTypes()) {
        engine::detail::PushClassPart(L, type.cls, engine::detail::ClassPart::Statics);
        classTable.Push(L);
        bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        if (same) return &type;
    }
    return nullptr;
}

const PooledType& RequirePooledType(const engine::LuaTable& classTable) {
    const PooledType* type = PooledTypeOf(classTable);
    if (!type) throw std::invalid_argument("ObjectPool: not a class registered for pooling");
    return *type;
}

void PushToPool(lua_State* L) {
    for (const PooledType& type : PooledTypes())
        if (type.push(L, 1)) return;
    throw std::invalid_argument("ObjectPool.Push: not a shared object of a class registered for pooling");
}

LuaValue PopFromPool(lua_State* L, const engine::LuaTable& classTable) {
    const PooledType& type = RequirePooledType(classTable);
    if (std::shared_ptr<void> pooled = ObjectPool::TryPop(type.type)) return type.toLua(pooled);
    std::vector<LuaValue> args;
    for (int i = 2; i <= lua_gettop(L); ++i) args.push_back(LuaValue::FromStack(L, i));
    engine::LuaResult made = LuaFunction(engine::LuaRef(classTable)).CallArray(args);
    if (!made) throw std::runtime_error(made.message);
    return made.values.empty() ? LuaValue() : made.values.front();
}

// Lua values pooled in an ObjectPool instance are kept in Lua, not behind registry references: a
// registry reference is a root, so an item that refers to its own pool would keep the pool and
// itself alive for good. They sit in an ephemeron table keyed by the pool's userdata (weak key,
// values kept only while the pool is reachable from elsewhere), which lets the collector free such
// a cycle. The native pool keeps one slot per value, in order; the slot's id finds the value.
// Values pooled through one Lua userdata live as long as that userdata.
struct LuaPoolSlot {
    lua_Integer id;
};

char kPoolValuesKey;

// Pushes the value table of the pool whose userdata is at `self`; creates it when `create`,
// else pushes nil when there is none.
void PushPoolValues(lua_State* L, int self, bool create) {
    self = lua_absindex(L, self);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kPoolValuesKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kPoolValuesKey);
    }
    lua_pushvalue(L, self);
    if (lua_rawget(L, -2) != LUA_TTABLE && create) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, self);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

// pool:PushObj(value); the pool's userdata is at 1, the value at 2.
void PushObj(ObjectPool& pool, lua_State* L) {
    static lua_Integer lastId = 0;
    auto slot = std::make_shared<LuaPoolSlot>(LuaPoolSlot{++lastId});
    lua_settop(L, 2);
    PushPoolValues(L, 1, true);
    lua_pushvalue(L, 2);
    lua_rawseti(L, 3, slot->id);
    lua_settop(L, 2);
    pool.PushObj(std::move(slot));
}

// Objects native code pooled in the instance come back when their type is registered for pooling.
LuaValue PopObj(ObjectPool& pool, lua_State* L) {
    PooledObject entry = pool.PopObj();
    if (!entry) return {};
    if (auto slot = entry.As<LuaPoolSlot>()) {
        lua_settop(L, 1);
        PushPoolValues(L, 1, false);
        if (!lua_istable(L, 2)) return {};
        lua_rawgeti(L, 2, slot->id);
        LuaValue value = LuaValue::FromStack(L, 3);
        lua_pushnil(L);
        lua_rawseti(L, 2, slot->id);
        lua_settop(L, 1);
        return value;
    }
    if (auto value = entry.As<LuaValue>()) return *value;
    for (const PooledType& type : PooledTypes())
        if (type.type == entry.type) return type.toLua(entry.object);
    return {};
}

void ClearObjs(ObjectPool& pool, lua_State* L) {
    pool.Clear();
    lua_settop(L, 1);
    PushPoolValues(L, 1, false);
    if (!lua_istable(L, 2)) return;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kPoolValuesKey);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, 1);
}

std::shared_ptr<SplitFrame> AddLua(SplitFrameMgr& mgr, int index, LuaFunction fn) {
    SplitFrame* job = mgr.AddLua(index, std::move(fn));
    return job ? job->shared_from_this() : nullptr;
}

}  // namespace

void AddPooledType(const PooledType& type) {
    for (PooledType& known : PooledTypes()) {
        if (known.cls == type.cls) {
            known = type;
            return;
        }
    }
    PooledTypes().push_back(type);
}

void RegisterPools(engine::LuaEnv& env) {
    env.Class<ObjectPool>("ObjectPool")
        .Constructor<>()
        .Static("Push", [](lua_State* L, const LuaValue&) { PushToPool(L); })
        .Static("Pop", &PopFromPool)
        .Static("Remove", [](const engine::LuaTable& t) { ObjectPool::Remove(RequirePooledType(t).type); })
        .Method("PushObj", &PushObj)
        .Method("PopObj", &PopObj)
        .Method("Clear", &ClearObjs)
        .ReadOnly("Count", [](const ObjectPool& p) { return static_cast<int>(p.objs.size()); });

    env.Class<PoolRoot>("PoolRoot")
        .Static("Get", &PoolRoot::Get)
        .Static("Destroy", &PoolRoot::Destroy);

    env.Class<SplitFrame>("SplitFrame")
        .Property("intParam1", &SplitFrame::intParam1)
        .Property("floatParam1", &SplitFrame::floatParam1)
        .Property("doubleParam1", &SplitFrame::doubleParam1)
        .Property("strParam1", &SplitFrame::strParam1)
        .Property(
            "objParam1",
            [](const SplitFrame& f) {
                const LuaValue* value = std::any_cast<LuaValue>(&f.objParam1);
                return value ? *value : LuaValue();
            },
            [](SplitFrame& f, LuaValue v) {
                if (v.IsNil()) f.objParam1.reset();
                else f.objParam1 = std::move(v);
            })
        .Property("goParam1", &SplitFrame::goParam1)
        .Property("audioSource", &SplitFrame::audioSource)
        .Property(
            "callParam1",
            [](const SplitFrame& f) -> std::function<void(float, LuaValue)> {
                if (!f.callParam1) return {};
                auto call = f.callParam1;
                return [call](float value, LuaValue object) { call(value, std::any(std::move(object))); };
            },
            [](SplitFrame& f, LuaFunction fn) {
                if (!fn) {
                    f.callParam1 = nullptr;
                    return;
                }
                f.callParam1 = [fn](float value, const std::any& object) {
                    const LuaValue* lua = std::any_cast<LuaValue>(&object);
                    fn.Invoke<void>(value, lua ? *lua : LuaValue());
                };
            })
        .Property("splitFrameLuaCall", &SplitFrame::splitFrameLuaCall)
        .Method("Clear", &SplitFrame::Clear);

    env.Class<SplitFrameMgr>("SplitFrameMgr")
        .StaticReadOnly("Inst", [] { return &SplitFrameMgr::Inst(); })
        .Method("Init", [](SplitFrameMgr& m, int len, const engine::LuaTable& define, float sumMaxTime) { m.Init(len, define, sumMaxTime); })
        .Method("AddLua", &AddLua)
        .Method("OnUpdate", &SplitFrameMgr::OnUpdate)
        .ReadOnly("queueCount", &SplitFrameMgr::queueCount);
}

}  // namespace kelvo::bindings
