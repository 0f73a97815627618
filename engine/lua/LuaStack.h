#pragma once
// Conversions between C++ values and the Lua stack, and the machinery behind bound C++ functions.
//
// LuaStack<T> converts one type: Check(L, i) tells whether slot i converts, Get(L, i) converts a
// slot that passed Check, Push(L, v) pushes and returns the number of values pushed. Registered
// classes (any other class type) travel as userdata: by pointer, shared_ptr or engine::Ref they keep
// their identity (the same object is the same userdata); by value they are copied into Lua.
//
// Lua raises errors with longjmp, which would skip C++ destructors. Bound functions therefore do
// all C++ work (and catch every exception) in an inner scope that leaves an error message on the
// stack, and raise the Lua error only after that scope has closed.
#include <lua.hpp>

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaClassInfo.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaTable.h"
#include "engine/lua/LuaValue.h"
#include "engine/patch/PatchPoint.h"

namespace engine {

template <class T, class Enable = void>
struct LuaStack;

// Types that travel as registered-class userdata (the catch-all of LuaStack).
template <class T>
concept LuaObjectType = requires { LuaStack<T>::isObject; };

namespace detail {

inline ObjectBox* ToBox(lua_State* L, int index) {
    // Light userdata has no length, so it never passes the size test.
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, index));
    if (!box || lua_rawlen(L, index) != sizeof(ObjectBox)) return nullptr;
    return box->magic == ObjectBox::kMagic ? box : nullptr;
}

// Live object of class T (or derived) at `index`, else null.
template <class T>
T* ObjectAt(lua_State* L, int index) {
    ObjectBox* box = ToBox(L, index);
    if (!box || !box->Alive()) return nullptr;
    return static_cast<T*>(CastBox(box, &ClassOf<T>()));
}

// Pushes the userdata standing for `handle` (nil for a null pointer). Cacheable handles reuse the
// userdata already standing for the same object, so identity holds in Lua.
void PushObject(lua_State* L, ObjectHandle handle, bool cacheable);
// Pushes the metatable of `cls` in this environment, creating an empty class when it is unknown.
void PushClassMetatable(lua_State* L, const ClassInfo* cls);
// What the value at `index` is, for error messages (class names for objects).
const char* TypeNameAt(lua_State* L, int index);

// Error helpers of bound functions: push a message and return -1. `detail`, when not empty, says
// what is wrong inside a value of the right Lua type (an element of a table).
int PushSelfError(lua_State* L, const char* function, const ClassInfo* cls);
int PushArgError(lua_State* L, const char* function, int argument, const char* expected, int slot,
                 const std::string& detail = {});

// Arrays convert only from sequences: values at 1..n without a nil among them, and no positive
// integer key beyond n. A nil inside a table constructor ({a, nil, b}) leaves a hole that Lua's
// length may or may not count, so a hole is refused rather than read as a null element or a list
// cut short. Returns 0 for a sequence, else the first missing index. The table is at `index`.
lua_Integer SequenceHole(lua_State* L, int index);
// "[k]" for the key on the top of the stack, for element messages.
std::string KeyText(lua_State* L, int index);
// Prefixes the message on the top with the calling Lua position and raises it.
int RaiseError(lua_State* L);

// Message handler for protected calls: the error text followed by "\nstack traceback:...".
int TracebackHandler(lua_State* L);
// Splits the handler's text (at `index`) into message and traceback.
void ReadError(lua_State* L, int index, LuaResult& result);
// Pushes the function value of `function`, after the traceback handler; returns the handler's
// index, or 0 (with nothing pushed) when the function's environment is gone.
int BeginCall(const LuaFunction& function, lua_State*& L, int extraSlots);
LuaResult FinishCall(lua_State* L, int status, int handler);

// A piece of C++ callable from Lua. Lives in a userdata owned by Lua (an upvalue of the closure),
// destroyed by the collector. The BoundFn base sits at the start of that userdata.
struct BoundFn {
    virtual ~BoundFn() = default;
    int (*run)(lua_State*, BoundFn*) = nullptr;         // results pushed, or -1 with a message
    bool (*accepts)(lua_State*, const BoundFn*) = nullptr;  // overload selection
    std::string name;
    // Methods and static functions bound through class registration: the patch point of
    // "Class.Method", asked before the C++ body runs. Null for everything else (callbacks, globals).
    const PatchPoint* patch = nullptr;
};

// How a bound call reaches an installed replacement. The hot-patch platform, which sits above the
// binding, fills these in when it first runs; until then no point can hold a replacement.
struct BindingPatchHooks {
    const LuaFunction* (*function)(const PatchReplacement&) = nullptr;
    void (*enter)() = nullptr;  // call-depth bookkeeping around the replacement
    void (*leave)() = nullptr;
    void (*failed)(const PatchReplacement&, const std::string& error) = nullptr;  // logs; the body runs
};
BindingPatchHooks& PatchHooks();
// A translation unit may define this as 0 before including the binding to build its bound calls
// without the check (the benchmark's baseline; bind lambdas of its own there, so no template is
// instantiated both ways).
#ifndef KELVO_LUA_BINDING_PATCH_CHECK
#define KELVO_LUA_BINDING_PATCH_CHECK 1
#endif
// True while any replacement is installed (the platform keeps it), so a bound call asks its own
// point only then: with nothing loaded the check is this one load and its branch.
inline std::atomic<bool> bindingPatchesInstalled{false};
// The closure on the top of the stack (a bound function) asks the point `qualifiedName`.
void AttachPatchPoint(lua_State* L, const std::string& qualifiedName);

// A parameter taken by reference to a registered class goes to a replacement as the object itself
// (by pointer), as callbacks pass it; every other value as it was converted.
template <class P, class V>
decltype(auto) PatchArg(V&& value) {
    if constexpr (LuaObjectType<std::remove_cvref_t<P>> && std::is_lvalue_reference_v<P>) return &value;
    else return static_cast<const std::remove_reference_t<V>&>(value);
}
void SetBoundMetatable(lua_State* L);
int OverloadEntry(lua_State* L);

template <class U>
concept HasTryGet = requires(lua_State* L, U& out) { LuaStack<U>::TryGet(L, 1, out); };
// Conversions that can say which part of a value failed (containers name the element).
template <class U>
concept HasExplain = requires(lua_State* L) { { LuaStack<U>::Explain(L, 1) } -> std::convertible_to<std::string>; };
template <class U>
std::string ExplainAt(lua_State* L, int i) {
    if constexpr (HasExplain<U>) return LuaStack<U>::Explain(L, i);
    else return {};
}

// How one parameter is read. Scalars are converted once, while checking (`Fetch` keeps the value
// in `Stored`); other types are checked first and converted at the call (`Use`).
template <class P>
struct Arg {
    using U = std::remove_cvref_t<P>;
    static constexpr bool kState = std::is_same_v<U, lua_State*>;
    static constexpr bool kEager = !kState && HasTryGet<U>;
    struct Deferred {};
    using Stored = std::conditional_t<kEager, U, Deferred>;

    static bool Check(lua_State* L, int i) {
        if constexpr (kState) return true;
        else return LuaStack<U>::Check(L, i);
    }
    static bool Fetch(lua_State* L, int i, Stored& stored) {
        if constexpr (kEager) return LuaStack<U>::TryGet(L, i, stored);
        else return Check(L, i);
    }
    static const char* Expected() {
        if constexpr (kState) return "";
        else return LuaStack<U>::Expected();
    }
    static std::string Explain(lua_State* L, int i) {
        if constexpr (kState) return {};
        else return ExplainAt<U>(L, i);
    }
    static decltype(auto) Use(lua_State* L, int i, Stored& stored) {
        if constexpr (kState) return L;
        else if constexpr (kEager) return static_cast<U&&>(stored);
        else if constexpr (LuaObjectType<U> && std::is_lvalue_reference_v<P>) return LuaStack<U>::Ref(L, i);
        else return LuaStack<U>::Get(L, i);
    }
};

template <class... P>
constexpr std::array<int, sizeof...(P)> MakeSlots(int first) {
    std::array<int, sizeof...(P)> slots{};
    [[maybe_unused]] int next = first;
    [[maybe_unused]] size_t k = 0;
    ((slots[k++] = Arg<P>::kState ? 0 : next++), ...);
    return slots;
}

template <class R, class F>
int PushReturn(lua_State* L, F&& call) {
    using U = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<R>) {
        call();
        return 0;
    } else if constexpr (std::is_lvalue_reference_v<R> && LuaObjectType<U>) {
        auto& object = call();
        return LuaStack<U*>::Push(L, &object);
    } else {
        return LuaStack<U>::Push(L, call());
    }
}

// Callback parameters taken by reference to a registered class go to Lua as the object itself (by
// pointer), not as a copy.
template <class A, class V>
decltype(auto) Pushable(V& value) {
    if constexpr (std::is_lvalue_reference_v<A> && LuaObjectType<std::remove_cvref_t<A>>) return &value;
    else return (value);
}

template <class S, class T>
decltype(auto) AdaptSelf(T* object) {
    if constexpr (std::is_pointer_v<S>) return static_cast<S>(object);
    else return (*object);
}

// Self: the registered class of a method's receiver (void for plain functions). SelfParam: how the
// callable takes it (T&, const T&, T*). P: the parameters read from the Lua stack.
template <class Self, class SelfParam, class Fn, class R, class... P>
struct Bound final : BoundFn {
    static constexpr bool kMethod = !std::is_void_v<Self>;
    static constexpr int kFirst = kMethod ? 2 : 1;
    static constexpr std::array<int, sizeof...(P)> kSlots = MakeSlots<P...>(kFirst);
    static constexpr int kArity = (0 + ... + (Arg<P>::kState ? 0 : 1));
    using Seq = std::index_sequence_for<P...>;

    Fn fn;

    Bound(Fn f, std::string functionName) : fn(std::move(f)) {
        name = std::move(functionName);
        run = &Run;
        accepts = &Accepts;
    }

    static bool Accepts(lua_State* L, const BoundFn*) {
        if (lua_gettop(L) != kFirst - 1 + kArity) return false;
        if constexpr (kMethod)
            if (!ObjectAt<Self>(L, 1)) return false;
        return CheckAll(L, Seq{});
    }

    static int Run(lua_State* L, BoundFn* base) noexcept {
        auto& bound = *static_cast<Bound*>(base);
        try {
            Self* object = nullptr;
            if constexpr (kMethod) {
                object = ObjectAt<Self>(L, 1);
                if (!object) return PushSelfError(L, bound.name.c_str(), &ClassOf<Self>());
            }
            std::tuple<typename Arg<P>::Stored...> stored;
            if constexpr (sizeof...(P) > 0) {
                int bad = FetchAll(L, stored, Seq{});
                if (bad >= 0) {
                    static constexpr const char* (*kExpected[])() = {&Arg<P>::Expected...};
                    static constexpr std::string (*kExplain[])(lua_State*, int) = {&Arg<P>::Explain...};
                    return PushArgError(L, bound.name.c_str(), kSlots[bad] - (kFirst - 1), kExpected[bad](),
                                        kSlots[bad], kExplain[bad](L, kSlots[bad]));
                }
            }
            if constexpr (kPatchable && KELVO_LUA_BINDING_PATCH_CHECK) {
                if (bindingPatchesInstalled.load(std::memory_order_acquire)) [[unlikely]]
                    if (const PatchPoint* point = bound.patch)
                        if (const PatchReplacement* r = point->replacement())
                            if (int results = RunReplacement(L, *r, object, stored, Seq{}); results >= 0) return results;
            }
            return Invoke(L, bound, object, stored, Seq{});
        } catch (const std::exception& e) {
            lua_pushstring(L, e.what());
            return -1;
        } catch (...) {
            lua_pushliteral(L, "C++ exception of unknown type");
            return -1;
        }
    }

private:
    using Ret = std::remove_cvref_t<R>;
    // Signatures that take the raw state, return a reference or several results always run
    // their body.
    static constexpr bool ResultComesBack() {
        if constexpr (std::is_void_v<R>) return true;
        else if constexpr (std::is_reference_v<R>) return false;
        else return requires(lua_State* L) { LuaStack<Ret>::Get(L, 1); };
    }
    // Each argument must go to Lua: some conversions only read from it (a list Lua hands in).
    template <class Q>
    static constexpr bool ParamGoesToLua() {
        using U = std::remove_cvref_t<Q>;
        if constexpr (Arg<Q>::kState) return false;
        else if constexpr (LuaObjectType<U> && std::is_lvalue_reference_v<Q>) return true;  // by pointer
        else return requires(lua_State* L, const U& v) { LuaStack<U>::Push(L, v); };
    }
    static constexpr bool kPatchable = ResultComesBack() && (... && ParamGoesToLua<P>());

    // Runs the replacement with the receiver (methods) and the converted arguments. The results
    // pushed, or -1 when it raised or returned what does not convert: then the body runs.
    // Out of line and cold: the hot path of a bound call stays as small as without the check.
    template <size_t... I>
    [[gnu::cold, gnu::noinline]] static int RunReplacement(lua_State* L, const PatchReplacement& r, [[maybe_unused]] Self* object,
                              [[maybe_unused]] std::tuple<typename Arg<P>::Stored...>& stored, std::index_sequence<I...>) {
        BindingPatchHooks& hooks = PatchHooks();
        const LuaFunction* function = hooks.function ? hooks.function(r) : nullptr;
        if (!function) return -1;
        struct Depth {
            BindingPatchHooks& hooks;
            explicit Depth(BindingPatchHooks& h) : hooks(h) { if (hooks.enter) hooks.enter(); }
            ~Depth() { if (hooks.leave) hooks.leave(); }
        } depth(hooks);
        auto call = [&](auto&&... receiver) -> int {
            if constexpr (std::is_void_v<R>) {
                LuaResult result = function->Call(receiver..., PatchArg<P>(Arg<P>::Use(L, kSlots[I], std::get<I>(stored)))...);
                if (result.ok) return 0;
                if (hooks.failed) hooks.failed(r, result.ErrorText());
                return -1;
            } else {
                try {
                    Ret value = function->template Invoke<Ret>(
                        receiver..., PatchArg<P>(Arg<P>::Use(L, kSlots[I], std::get<I>(stored)))...);
                    return LuaStack<Ret>::Push(L, value);
                } catch (const LuaException& e) {
                    if (hooks.failed) hooks.failed(r, std::string(e.what()) + "\n" + e.traceback());
                } catch (const std::exception& e) {
                    if (hooks.failed) hooks.failed(r, e.what());
                }
                return -1;
            }
        };
        if constexpr (kMethod)
            return call(object);
        else
            return call();
    }

    template <size_t... I>
    static bool CheckAll([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
        return (Arg<P>::Check(L, kSlots[I]) && ...);
    }
    template <size_t... I>
    static int FetchAll([[maybe_unused]] lua_State* L, [[maybe_unused]] std::tuple<typename Arg<P>::Stored...>& stored,
                        std::index_sequence<I...>) {
        int bad = -1;
        ((bad < 0 && !Arg<P>::Fetch(L, kSlots[I], std::get<I>(stored)) ? (bad = static_cast<int>(I)) : 0), ...);
        return bad;
    }
    template <size_t... I>
    static int Invoke([[maybe_unused]] lua_State* L, Bound& bound, [[maybe_unused]] Self* object,
                      [[maybe_unused]] std::tuple<typename Arg<P>::Stored...>& stored, std::index_sequence<I...>) {
        if constexpr (kMethod) {
            return PushReturn<R>(L, [&]() -> decltype(auto) {
                return std::invoke(bound.fn, AdaptSelf<SelfParam>(object), Arg<P>::Use(L, kSlots[I], std::get<I>(stored))...);
            });
        } else {
            return PushReturn<R>(L, [&]() -> decltype(auto) {
                return std::invoke(bound.fn, Arg<P>::Use(L, kSlots[I], std::get<I>(stored))...);
            });
        }
    }
};

template <class B>
int SingleEntry(lua_State* L) {
    auto* bound = static_cast<B*>(lua_touserdata(L, lua_upvalueindex(1)));
    int results = B::Run(L, bound);
    if (results < 0) return RaiseError(L);
    return results;
}

// Pushes a Lua closure over a new B.
template <class B, class... A>
void PushBound(lua_State* L, A&&... args) {
    static_assert(alignof(B) <= alignof(void*), "Lua userdata is only pointer-aligned");
    void* memory = lua_newuserdatauv(L, sizeof(B), 0);
    new (memory) B(std::forward<A>(args)...);
    SetBoundMetatable(L);
    lua_pushcclosure(L, &SingleEntry<B>, 1);
}

// Signatures of callables: R and parameters.
template <class... A>
struct TypeList {};

template <class F>
struct Signature : Signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Ret = R;
    using Args = TypeList<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (*)(A...)> {};

template <class Fn, class R, class List>
struct FreeBound;
template <class Fn, class R, class... A>
struct FreeBound<Fn, R, TypeList<A...>> {
    using Type = Bound<void, void, Fn, R, A...>;
};

// Plain function (no receiver).
template <class F>
void PushFunction(lua_State* L, F&& fn, std::string name) {
    using Fn = std::decay_t<F>;
    using Sig = Signature<Fn>;
    using B = typename FreeBound<Fn, typename Sig::Ret, typename Sig::Args>::Type;
    PushBound<B>(L, Fn(std::forward<F>(fn)), std::move(name));
}

template <class T, class Fn, class R, class List>
struct MethodBound;
// Callables whose first parameter is the receiver (T&, const T&, T*).
template <class T, class Fn, class R, class S, class... A>
struct MethodBound<T, Fn, R, TypeList<S, A...>> {
    using Type = Bound<T, S, Fn, R, A...>;
};

template <class T, class Fn, class R, class List>
struct MemberBound;
template <class T, class Fn, class R, class... A>
struct MemberBound<T, Fn, R, TypeList<A...>> {
    using Type = Bound<T, T&, Fn, R, A...>;
};

// A method of T: a member function pointer of T (or of a base), or a callable taking the receiver
// first.
template <class T, class F>
void PushMethod(lua_State* L, F&& fn, std::string name) {
    using Fn = std::decay_t<F>;
    using Sig = Signature<Fn>;
    if constexpr (std::is_member_function_pointer_v<Fn>) {
        using B = typename MemberBound<T, Fn, typename Sig::Ret, typename Sig::Args>::Type;
        PushBound<B>(L, Fn(fn), std::move(name));
    } else {
        using B = typename MethodBound<T, Fn, typename Sig::Ret, typename Sig::Args>::Type;
        PushBound<B>(L, Fn(std::forward<F>(fn)), std::move(name));
    }
}

}  // namespace detail

// ---- Registered classes ---------------------------------------------------------------------

// By value (and, through Arg, by reference): any class type without a conversion of its own.
template <class T, class Enable>
struct LuaStack {
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static constexpr bool isObject = true;
    static const char* Expected() { return detail::ClassOf<T>().name.c_str(); }
    static bool Check(lua_State* L, int i) { return detail::ObjectAt<T>(L, i) != nullptr; }
    static T& Ref(lua_State* L, int i) { return *detail::ObjectAt<T>(L, i); }
    static T Get(lua_State* L, int i) { return *detail::ObjectAt<T>(L, i); }
    // A copy owned by Lua; no identity with the original.
    template <class V>
    static int Push(lua_State* L, V&& value) {
        auto owner = std::make_shared<T>(std::forward<V>(value));
        detail::ObjectHandle handle;
        handle.ptr = owner.get();
        handle.cls = &detail::ClassOf<T>();
        handle.identity = owner.get();
        if constexpr (std::is_base_of_v<Object, T>) handle.life = owner->life();
        handle.owner = std::move(owner);
        detail::PushObject(L, std::move(handle), false);
        return 1;
    }
};

// Pointers: nil is null, a destroyed engine object reads as null. The pointee is not owned: engine
// objects are tracked through their liveness, anything else must outlive every Lua use.
template <class T>
struct LuaStack<T*, std::enable_if_t<std::is_class_v<T>>> {
    using U = std::remove_cv_t<T>;
    static const char* Expected() { return detail::ClassOf<U>().name.c_str(); }
    static bool Check(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return true;
        detail::ObjectBox* box = detail::ToBox(L, i);
        return box && detail::CastBox(box, &detail::ClassOf<U>());
    }
    static T* Get(lua_State* L, int i) { return detail::ObjectAt<U>(L, i); }
    static int Push(lua_State* L, T* object) {
        detail::ObjectHandle handle = detail::MakeHandle(object);
        if (handle.life && !handle.life->alive) handle.ptr = nullptr;
        detail::PushObject(L, std::move(handle), true);
        return 1;
    }
};

template <class T>
struct LuaStack<std::shared_ptr<T>> {
    using U = std::remove_cv_t<T>;
    static const char* Expected() { return detail::ClassOf<U>().name.c_str(); }
    static bool Check(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return true;
        detail::ObjectBox* box = detail::ToBox(L, i);
        return box && box->owner && detail::CastBox(box, &detail::ClassOf<U>());
    }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        detail::ObjectBox* box = detail::ToBox(L, i);
        if (!box || !box->owner || !box->Alive()) return nullptr;
        return std::shared_ptr<T>(box->owner, static_cast<U*>(detail::CastBox(box, &detail::ClassOf<U>())));
    }
    static int Push(lua_State* L, const std::shared_ptr<T>& object) {
        detail::ObjectHandle handle = detail::MakeHandle(object.get());
        if (handle.ptr) handle.owner = std::const_pointer_cast<U>(object);
        detail::PushObject(L, std::move(handle), true);
        return 1;
    }
};

template <class T>
struct LuaStack<Ref<T>> {
    static const char* Expected() { return detail::ClassOf<T>().name.c_str(); }
    static bool Check(lua_State* L, int i) { return LuaStack<T*>::Check(L, i); }
    static Ref<T> Get(lua_State* L, int i) { return Ref<T>(LuaStack<T*>::Get(L, i)); }
    static int Push(lua_State* L, const Ref<T>& object) { return LuaStack<T*>::Push(L, object.get()); }
};

// ---- Scalars ----------------------------------------------------------------------------------

template <>
struct LuaStack<bool> {
    static const char* Expected() { return "boolean"; }
    static bool Check(lua_State* L, int i) { return lua_isboolean(L, i) || lua_isnoneornil(L, i); }
    static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static int Push(lua_State* L, bool b) {
        lua_pushboolean(L, b);
        return 1;
    }
};

// Integers keep Lua's integer subtype; floats with an exact integer value and numeric strings
// convert, other numbers and values out of the type's range do not.
template <class T>
struct LuaStack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static const char* Expected() { return "integer"; }
    static bool InRange(lua_Integer v) {
        if constexpr (sizeof(T) >= sizeof(lua_Integer)) return true;
        else
            return v >= static_cast<lua_Integer>(std::numeric_limits<T>::min()) &&
                   v <= static_cast<lua_Integer>(std::numeric_limits<T>::max());
    }
    static bool Check(lua_State* L, int i) {
        int ok = 0;
        lua_Integer v = lua_tointegerx(L, i, &ok);
        return ok && InRange(v);
    }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tointegerx(L, i, nullptr)); }
    // Check and Get in one conversion, for results.
    static bool TryGet(lua_State* L, int i, T& out) {
        int ok = 0;
        lua_Integer v = lua_tointegerx(L, i, &ok);
        if (!ok || !InRange(v)) return false;
        out = static_cast<T>(v);
        return true;
    }
    static int Push(lua_State* L, T v) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
        return 1;
    }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using Base = LuaStack<std::underlying_type_t<T>>;
    static const char* Expected() { return "integer"; }
    static bool Check(lua_State* L, int i) { return Base::Check(L, i); }
    static T Get(lua_State* L, int i) { return static_cast<T>(Base::Get(L, i)); }
    static int Push(lua_State* L, T v) { return Base::Push(L, static_cast<std::underlying_type_t<T>>(v)); }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static const char* Expected() { return "number"; }
    static bool Check(lua_State* L, int i) {
        int ok = 0;
        lua_tonumberx(L, i, &ok);
        return ok != 0;
    }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumberx(L, i, nullptr)); }
    static bool TryGet(lua_State* L, int i, T& out) {
        int ok = 0;
        lua_Number v = lua_tonumberx(L, i, &ok);
        out = static_cast<T>(v);
        return ok != 0;
    }
    static int Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return 1;
    }
};

// ---- Strings and bytes --------------------------------------------------------------------------

namespace detail {
inline bool IsStringLike(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}
// Bytes of a string, or of a number's text without converting the slot in place.
inline std::string CopyString(lua_State* L, int i) {
    size_t length = 0;
    if (lua_type(L, i) == LUA_TSTRING) {
        const char* s = lua_tolstring(L, i, &length);
        return std::string(s, length);
    }
    lua_pushvalue(L, i);
    const char* s = lua_tolstring(L, -1, &length);
    std::string copy(s ? s : "", s ? length : 0);
    lua_pop(L, 1);
    return copy;
}
}  // namespace detail

template <>
struct LuaStack<std::string> {
    static const char* Expected() { return "string"; }
    static bool Check(lua_State* L, int i) { return detail::IsStringLike(L, i); }
    static std::string Get(lua_State* L, int i) { return detail::CopyString(L, i); }
    static int Push(lua_State* L, const std::string& s) {
        lua_pushlstring(L, s.data(), s.size());
        return 1;
    }
};

// Views into the Lua string, valid while the slot stays on the stack (the call's duration). A
// number argument is converted to a string in its slot.
template <>
struct LuaStack<std::string_view> {
    static const char* Expected() { return "string"; }
    static bool Check(lua_State* L, int i) { return detail::IsStringLike(L, i); }
    static std::string_view Get(lua_State* L, int i) {
        size_t length = 0;
        const char* s = lua_tolstring(L, i, &length);
        return std::string_view(s, length);
    }
    static int Push(lua_State* L, std::string_view s) {
        lua_pushlstring(L, s.data(), s.size());
        return 1;
    }
};

template <>
struct LuaStack<const char*> {
    static const char* Expected() { return "string"; }
    static bool Check(lua_State* L, int i) { return detail::IsStringLike(L, i); }
    static const char* Get(lua_State* L, int i) { return lua_tostring(L, i); }
    static int Push(lua_State* L, const char* s) {
        if (s) lua_pushstring(L, s);
        else lua_pushnil(L);
        return 1;
    }
};

template <>
struct LuaStack<char*> : LuaStack<const char*> {};

// Byte arrays are Lua strings, embedded zeros included.
template <>
struct LuaStack<std::vector<uint8_t>> {
    static const char* Expected() { return "string"; }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::vector<uint8_t> Get(lua_State* L, int i) {
        size_t length = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(lua_tolstring(L, i, &length));
        return std::vector<uint8_t>(s, s + length);
    }
    static int Push(lua_State* L, const std::vector<uint8_t>& bytes) {
        lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return 1;
    }
};

// ---- Containers -------------------------------------------------------------------------------

// Arrays: sequences 1..#t without holes (see SequenceHole).
template <class T, class A>
struct LuaStack<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static const char* Expected() { return "table"; }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE && BadElement(L, i) == 0; }
    // What breaks the array: a hole or the first element that does not convert.
    static std::string Explain(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) return {};
        i = lua_absindex(L, i);
        if (lua_Integer hole = detail::SequenceHole(L, i))
            return "[" + std::to_string(hole) + "] is nil, an array has no holes";
        lua_Integer bad = BadElement(L, i);
        if (bad == 0) return {};
        lua_rawgeti(L, i, bad);
        std::string inner = detail::ExplainAt<T>(L, -1);
        std::string text = "[" + std::to_string(bad) + "] is " + detail::TypeNameAt(L, -1) + ", " +
                           LuaStack<T>::Expected() + " expected" + (inner.empty() ? "" : " (" + inner + ")");
        lua_pop(L, 1);
        return text;
    }
    static std::vector<T, A> Get(lua_State* L, int i) {
        i = lua_absindex(L, i);
        lua_Unsigned n = lua_rawlen(L, i);
        std::vector<T, A> out;
        out.reserve(n);
        for (lua_Unsigned k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, static_cast<lua_Integer>(k));
            out.push_back(LuaStack<T>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static int Push(lua_State* L, const std::vector<T, A>& values) {
        lua_createtable(L, static_cast<int>(values.size()), 0);
        lua_Integer k = 0;
        for (const auto& v : values) {
            LuaStack<T>::Push(L, v);
            lua_rawseti(L, -2, ++k);
        }
        return 1;
    }

private:
    // 0 when the table at `i` is a sequence of convertible elements, else the first bad index.
    static lua_Integer BadElement(lua_State* L, int i) {
        i = lua_absindex(L, i);
        if (lua_Integer hole = detail::SequenceHole(L, i)) return hole;
        lua_Unsigned n = lua_rawlen(L, i);
        for (lua_Unsigned k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, static_cast<lua_Integer>(k));
            bool ok = LuaStack<T>::Check(L, -1);
            lua_pop(L, 1);
            if (!ok) return static_cast<lua_Integer>(k);
        }
        return 0;
    }
};

namespace detail {
template <class M>
struct LuaMapStack {
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    static const char* Expected() { return "table"; }
    static bool Check(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) return false;
        i = lua_absindex(L, i);
        lua_pushnil(L);
        while (lua_next(L, i)) {
            if (!LuaStack<K>::Check(L, -2) || !LuaStack<V>::Check(L, -1)) {
                lua_pop(L, 2);
                return false;
            }
            lua_pop(L, 1);
        }
        return true;
    }
    // The first entry whose key or value does not convert.
    static std::string Explain(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) return {};
        i = lua_absindex(L, i);
        std::string text;
        lua_pushnil(L);
        while (lua_next(L, i)) {
            bool keyOk = LuaStack<K>::Check(L, -2);
            if (!keyOk || !LuaStack<V>::Check(L, -1)) {
                std::string inner = keyOk ? ExplainAt<V>(L, -1) : std::string();
                text = keyOk ? KeyText(L, -2) + " is " + TypeNameAt(L, -1) + ", " + LuaStack<V>::Expected() + " expected" +
                                   (inner.empty() ? "" : " (" + inner + ")")
                             : std::string("a key is ") + TypeNameAt(L, -2) + ", " + LuaStack<K>::Expected() + " expected";
                lua_pop(L, 2);
                return text;
            }
            lua_pop(L, 1);
        }
        return text;
    }
    static M Get(lua_State* L, int i) {
        i = lua_absindex(L, i);
        M out;
        lua_pushnil(L);
        while (lua_next(L, i)) {
            out.emplace(LuaStack<K>::Get(L, -2), LuaStack<V>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static int Push(lua_State* L, const M& values) {
        lua_createtable(L, 0, static_cast<int>(values.size()));
        for (const auto& [k, v] : values) {
            LuaStack<K>::Push(L, k);
            LuaStack<V>::Push(L, v);
            lua_rawset(L, -3);
        }
        return 1;
    }
};
}  // namespace detail

template <class K, class V, class C, class A>
struct LuaStack<std::map<K, V, C, A>> : detail::LuaMapStack<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct LuaStack<std::unordered_map<K, V, H, E, A>> : detail::LuaMapStack<std::unordered_map<K, V, H, E, A>> {};

template <class T>
struct LuaStack<std::optional<T>> {
    static const char* Expected() { return LuaStack<T>::Expected(); }
    static bool Check(lua_State* L, int i) { return lua_isnoneornil(L, i) || LuaStack<T>::Check(L, i); }
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return LuaStack<T>::Get(L, i);
    }
    static int Push(lua_State* L, const std::optional<T>& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        return LuaStack<T>::Push(L, *v);
    }
};

// Several results: a bound function returning a tuple or pair gives Lua that many values.
template <class... T>
struct LuaStack<std::tuple<T...>> {
    static int Push(lua_State* L, const std::tuple<T...>& values) {
        return std::apply([L](const T&... v) { return (0 + ... + LuaStack<std::decay_t<T>>::Push(L, v)); }, values);
    }
};
template <class A, class B>
struct LuaStack<std::pair<A, B>> {
    static int Push(lua_State* L, const std::pair<A, B>& values) {
        return LuaStack<std::decay_t<A>>::Push(L, values.first) + LuaStack<std::decay_t<B>>::Push(L, values.second);
    }
};

// ---- Classes as values ------------------------------------------------------------------------

namespace detail {
// The registered class whose Lua table is at `index`, or null.
const ClassInfo* ClassOfTable(lua_State* L, int index);
// The class registered under this (dotted) name in this environment, or null.
const ClassInfo* ClassNamed(lua_State* L, std::string_view name);
}  // namespace detail

// A class named from Lua: its class table (`Image`) or its registered name (`"Image"`). `cls` is
// null when a name names no registered class; `given` keeps what Lua passed, for the message.
struct LuaClassRef {
    const detail::ClassInfo* cls = nullptr;
    std::string given;
};

template <>
struct LuaStack<LuaClassRef> {
    static const char* Expected() { return "class"; }
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || detail::ClassOfTable(L, i); }
    static LuaClassRef Get(lua_State* L, int i) {
        LuaClassRef out;
        if (lua_type(L, i) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            out.given.assign(text, length);
            out.cls = detail::ClassNamed(L, out.given);
        } else {
            out.cls = detail::ClassOfTable(L, i);
            if (out.cls) out.given = out.cls->name;
        }
        return out;
    }
    static int Push(lua_State* L, const LuaClassRef& ref) {
        if (!ref.cls) {
            lua_pushnil(L);
            return 1;
        }
        PushClassTable(L, ref.cls);
        return 1;
    }

private:
    static void PushClassTable(lua_State* L, const detail::ClassInfo* cls);
};

// ---- References and values --------------------------------------------------------------------

template <>
struct LuaStack<LuaRef> {
    static const char* Expected() { return "value"; }
    static bool Check(lua_State*, int) { return true; }
    static LuaRef Get(lua_State* L, int i) { return LuaRef(L, i); }
    static int Push(lua_State* L, const LuaRef& ref) {
        ref.Push(L);
        return 1;
    }
};

template <>
struct LuaStack<LuaTable> {
    static const char* Expected() { return "table"; }
    static bool Check(lua_State* L, int i) { return lua_istable(L, i) || lua_isnoneornil(L, i); }
    static LuaTable Get(lua_State* L, int i) { return LuaTable(LuaRef(L, i)); }
    static int Push(lua_State* L, const LuaTable& ref) {
        ref.Push(L);
        return 1;
    }
};

template <>
struct LuaStack<LuaFunction> {
    static const char* Expected() { return "function"; }
    static bool Check(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
    static LuaFunction Get(lua_State* L, int i) { return LuaFunction(LuaRef(L, i)); }
    static int Push(lua_State* L, const LuaFunction& ref) {
        ref.Push(L);
        return 1;
    }
};

template <>
struct LuaStack<LuaValue> {
    static const char* Expected() { return "value"; }
    static bool Check(lua_State*, int) { return true; }
    static LuaValue Get(lua_State* L, int i) { return LuaValue::FromStack(L, i); }
    static int Push(lua_State* L, const LuaValue& v) {
        v.Push(L);
        return 1;
    }
};

// Typed callbacks. A Lua function becomes a std::function that calls it protected and throws
// LuaException on a Lua error; nil gives an empty std::function. Pushing a std::function gives Lua
// a function that calls it.
template <class R, class... A>
struct LuaStack<std::function<R(A...)>> {
    static const char* Expected() { return "function"; }
    static bool Check(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
    static std::function<R(A...)> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        auto function = std::make_shared<const LuaFunction>(LuaRef(L, i));
        return [function](A... args) -> R { return function->template Invoke<R>(detail::Pushable<A>(args)...); };
    }
    static int Push(lua_State* L, const std::function<R(A...)>& fn) {
        if (!fn) lua_pushnil(L);
        else detail::PushFunction(L, fn, "function");
        return 1;
    }
};

// ---- Template members of the reference types ------------------------------------------------

template <class T, class K>
std::optional<T> LuaTable::Get(const K& key) const {
    lua_State* L = state();
    if (!L) return std::nullopt;
    int top = lua_gettop(L);
    Push(L);
    LuaStack<std::decay_t<K>>::Push(L, key);
    std::optional<T> out;
    if (detail::ProtectedGet(L, top + 1) && !lua_isnil(L, -1) && LuaStack<T>::Check(L, -1))
        out = LuaStack<T>::Get(L, -1);
    lua_settop(L, top);
    return out;
}

template <class K, class V>
bool LuaTable::Set(const K& key, const V& value) const {
    lua_State* L = state();
    if (!L) return false;
    int top = lua_gettop(L);
    Push(L);
    LuaStack<std::decay_t<K>>::Push(L, key);
    LuaStack<std::decay_t<V>>::Push(L, value);
    bool ok = detail::ProtectedSet(L, top + 1);
    lua_settop(L, top);
    return ok;
}

template <class K>
bool LuaTable::HasKey(const K& key) const {
    lua_State* L = state();
    if (!L) return false;
    int top = lua_gettop(L);
    Push(L);
    LuaStack<std::decay_t<K>>::Push(L, key);
    bool found = detail::ProtectedGet(L, top + 1) && !lua_isnil(L, -1);
    lua_settop(L, top);
    return found;
}

template <class... A>
LuaResult LuaFunction::Call(const A&... args) const {
    lua_State* L = nullptr;
    int handler = detail::BeginCall(*this, L, static_cast<int>(sizeof...(A)));
    if (!handler) return LuaResult{false, {}, "cannot call: the function is empty or its Lua environment is closed", {}};
    (LuaStack<std::decay_t<A>>::Push(L, args), ...);
    int status = lua_pcall(L, static_cast<int>(sizeof...(A)), LUA_MULTRET, handler);
    if (status == LUA_OK && lua_gettop(L) == handler) {  // no results: the common case of handlers
        lua_settop(L, handler - 1);
        return LuaResult{};
    }
    return detail::FinishCall(L, status, handler);
}

template <class R, class... A>
R LuaFunction::Invoke(const A&... args) const {
    lua_State* L = nullptr;
    int handler = detail::BeginCall(*this, L, static_cast<int>(sizeof...(A)));
    if (!handler) throw LuaException("cannot call: the function is empty or its Lua environment is closed", "");
    (LuaStack<std::decay_t<A>>::Push(L, args), ...);
    constexpr int kResults = std::is_void_v<R> ? 0 : 1;
    int status = lua_pcall(L, static_cast<int>(sizeof...(A)), kResults, handler);
    if (status != LUA_OK) {
        LuaResult error;
        detail::ReadError(L, -1, error);
        lua_settop(L, handler - 1);
        throw LuaException(error.message, std::move(error.traceback));
    }
    if constexpr (std::is_void_v<R>) {
        lua_settop(L, handler - 1);
    } else {
        using U = std::remove_cvref_t<R>;
        if constexpr (requires(U& out) { LuaStack<U>::TryGet(L, -1, out); }) {
            U result{};
            bool ok = LuaStack<U>::TryGet(L, -1, result);
            if (ok) {
                lua_settop(L, handler - 1);
                return result;
            }
        }
        if (!LuaStack<U>::Check(L, -1)) {
            std::string got = detail::TypeNameAt(L, -1);
            lua_settop(L, handler - 1);
            throw LuaException(std::string("bad result (") + LuaStack<U>::Expected() + " expected, got " + got + ")",
                               "");
        }
        U result = LuaStack<U>::Get(L, -1);
        lua_settop(L, handler - 1);
        return result;
    }
}

template <class T>
std::optional<T> LuaValue::To() const {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, LuaValue>) {
        return *this;
    } else if constexpr (std::is_same_v<U, bool>) {
        return AsBool();
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
        auto v = AsInteger();
        if (!v) return std::nullopt;
        return static_cast<U>(*v);
    } else if constexpr (std::is_floating_point_v<U>) {
        auto v = AsNumber();
        if (!v) return std::nullopt;
        return static_cast<U>(*v);
    } else if constexpr (std::is_same_v<U, std::string>) {
        if (const std::string* s = AsString()) return *s;
        return std::nullopt;
    } else if constexpr (std::is_same_v<U, std::vector<uint8_t>>) {
        if (const std::string* s = AsString()) return std::vector<uint8_t>(s->begin(), s->end());
        return std::nullopt;
    } else {
        const LuaRef* ref = AsRef();
        lua_State* L = ref ? ref->state() : nullptr;
        if (!L) return std::nullopt;
        ref->Push(L);
        std::optional<T> out;
        if (LuaStack<U>::Check(L, -1)) out = LuaStack<U>::Get(L, -1);
        lua_pop(L, 1);
        return out;
    }
}

}  // namespace engine
