#pragma once
// What an environment's registrations bound for Lua, as data: every class member, static, property,
// constructor and enumeration with the Lua types of its parameters and result, recorded by the
// registration calls themselves (LuaEnv::Class, LuaEnv::Function, LuaEnv::Enum, LuaClass). The
// game author's reference (docs/lua-api.md) is written from it, so the reference cannot list a
// member that is not bound or miss one that is.
//
// Types are recorded as functions that name them when asked, because a class named in a signature
// may be registered after the member that uses it. Main thread, like the environment.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
#include "engine/lua/LuaStack.h"

namespace engine {

// Names a Lua type for the reference ("number", "{string}", "SceneObject", ...).
using LuaTypeText = std::string (*)();

namespace detail {

// The Lua name of a C++ enumeration bound as a table of integers (LuaEnv::Enum<E>); empty while
// none is, and the reference then shows the enumeration as an integer.
template <class E>
std::string& EnumNameOf() {
    static std::string name;
    return name;
}

template <class T>
struct LuaTypeName;

template <class T>
std::string TypeText() {
    return LuaTypeName<std::remove_cvref_t<T>>::Get();
}

// A registered class's name, or a marker that shows it never was registered (the reference lists
// such types, so a member whose class Lua cannot see stands out).
// The C++ name of T, from the compiler's own text for this function.
template <class T>
std::string CppName() {
    std::string_view text = __PRETTY_FUNCTION__;
    const size_t start = text.find("T = ");
    if (start == std::string_view::npos) return "unknown";
    text.remove_prefix(start + 4);
    return std::string(text.substr(0, text.find_first_of(";]")));
}

// Marks a class no registration named, inside a type text: "?" then its C++ name between two
// unit separators, which the reference lists and shows as a bare "?".
inline constexpr char kUnregisteredMark = '\x1f';

template <class T>
std::string ClassText() {
    const ClassInfo& info = ClassOf<std::remove_cv_t<T>>();
    return info.registered ? info.name : std::string("?") + kUnregisteredMark + CppName<T>() + kUnregisteredMark;
}

template <class T>
struct LuaTypeName {
    static std::string Get() {
        if constexpr (std::is_same_v<T, bool>) return "boolean";
        else if constexpr (std::is_enum_v<T>) {
            const std::string& name = EnumNameOf<T>();
            return name.empty() ? "integer" : name;
        } else if constexpr (std::is_integral_v<T>) return "integer";
        else if constexpr (std::is_floating_point_v<T>) return "number";
        else if constexpr (LuaObjectType<T>) return ClassText<T>();
        // Types with a conversion of their own name what Lua passes for them.
        else return LuaStack<T>::Expected();
    }
};

template <class T>
struct LuaTypeName<T*> {
    static std::string Get() {
        if constexpr (std::is_same_v<std::remove_cv_t<T>, char>) return "string";
        else if constexpr (std::is_class_v<T>) return ClassText<T>();
        else return "value";
    }
};

template <class T>
struct LuaTypeName<std::shared_ptr<T>> : LuaTypeName<T*> {};
template <class T>
struct LuaTypeName<Ref<T>> : LuaTypeName<T*> {};

template <>
struct LuaTypeName<std::string> {
    static std::string Get() { return "string"; }
};
template <>
struct LuaTypeName<std::string_view> {
    static std::string Get() { return "string"; }
};
template <>
struct LuaTypeName<std::vector<uint8_t>> {
    static std::string Get() { return "string"; }
};
template <class T, class A>
struct LuaTypeName<std::vector<T, A>> {
    static std::string Get() { return "{" + TypeText<T>() + "}"; }
};
template <class K, class V, class C, class A>
struct LuaTypeName<std::map<K, V, C, A>> {
    static std::string Get() { return "{[" + TypeText<K>() + "]: " + TypeText<V>() + "}"; }
};
template <class K, class V, class H, class E, class A>
struct LuaTypeName<std::unordered_map<K, V, H, E, A>> {
    static std::string Get() { return "{[" + TypeText<K>() + "]: " + TypeText<V>() + "}"; }
};
template <class T>
struct LuaTypeName<std::optional<T>> {
    static std::string Get() { return TypeText<T>() + "?"; }
};
template <class... T>
struct LuaTypeName<std::tuple<T...>> {
    static std::string Get() {
        std::string out;
        ((out += (out.empty() ? "" : ", ") + TypeText<T>()), ...);
        return out;
    }
};
template <class A, class B>
struct LuaTypeName<std::pair<A, B>> {
    static std::string Get() { return TypeText<A>() + ", " + TypeText<B>(); }
};
template <class R, class... A>
struct LuaTypeName<std::function<R(A...)>> {
    static std::string Get() {
        std::string out = "function(";
        bool first = true;
        ((out += (first ? "" : ", ") + TypeText<A>(), first = false), ...);
        out += ")";
        if constexpr (!std::is_void_v<R>) out += ": " + TypeText<R>();
        return out;
    }
};
template <>
struct LuaTypeName<LuaRef> {
    static std::string Get() { return "any"; }
};
template <>
struct LuaTypeName<LuaValue> {
    static std::string Get() { return "any"; }
};

template <class T>
constexpr LuaTypeText TypeTextOf() {
    if constexpr (std::is_void_v<T>) return nullptr;
    else return &TypeText<T>;
}

}  // namespace detail

// One bound member (or global function or enumeration).
struct LuaApiEntry {
    enum class Kind { Constructor, Static, Method, Property, StaticProperty, Enum };
    // The class it belongs to; null for globals, which `scope` names instead.
    const detail::ClassInfo* cls = nullptr;
    std::string scope;
    Kind kind = Kind::Method;
    std::string name;
    std::vector<LuaTypeText> params;  // in Lua order, receiver excluded
    LuaTypeText result = nullptr;     // null: no result (properties: the value's type)
    bool readOnly = false;            // properties
    // Hand-written parameter and result text, for members that read the Lua stack themselves.
    std::string signature;
    std::vector<std::pair<std::string, int64_t>> enumMembers;
};

class LuaApiCatalog {
public:
    void Add(LuaApiEntry entry) { m_entries.push_back(std::move(entry)); }
    const std::vector<LuaApiEntry>& entries() const { return m_entries; }

private:
    std::vector<LuaApiEntry> m_entries;
};

namespace detail {

template <class A>
void AddParamText(std::vector<LuaTypeText>& out) {
    if constexpr (!std::is_same_v<std::remove_cvref_t<A>, lua_State*>) out.push_back(&TypeText<A>);
}

template <class... A>
std::vector<LuaTypeText> ParamTexts(TypeList<A...>) {
    std::vector<LuaTypeText> out;
    // The raw state is the binding's, not an argument Lua passes.
    (AddParamText<A>(out), ...);
    return out;
}

template <class M>
struct MemberTypeOf;
template <class M, class C>
struct MemberTypeOf<M C::*> {
    using Type = M;
};
template <class P>
using MemberType = typename MemberTypeOf<P>::Type;

template <class List>
struct DropFirst;
template <class S, class... A>
struct DropFirst<TypeList<S, A...>> {
    using Type = TypeList<A...>;
};

// A plain function or static: every parameter is an argument.
template <class Fn>
LuaApiEntry DescribeFunction(LuaApiEntry::Kind kind, std::string name) {
    using Sig = Signature<Fn>;
    LuaApiEntry entry;
    entry.kind = kind;
    entry.name = std::move(name);
    entry.params = ParamTexts(typename Sig::Args{});
    entry.result = TypeTextOf<typename Sig::Ret>();
    return entry;
}

// A method: member function pointers take the receiver implicitly, callables as their first
// parameter.
template <class Fn>
LuaApiEntry DescribeMethod(LuaApiEntry::Kind kind, std::string name) {
    using Sig = Signature<Fn>;
    LuaApiEntry entry;
    entry.kind = kind;
    entry.name = std::move(name);
    if constexpr (std::is_member_function_pointer_v<Fn>) entry.params = ParamTexts(typename Sig::Args{});
    else entry.params = ParamTexts(typename DropFirst<typename Sig::Args>::Type{});
    entry.result = TypeTextOf<typename Sig::Ret>();
    return entry;
}

}  // namespace detail

}  // namespace engine
