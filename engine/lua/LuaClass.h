#pragma once
// Exposes a C++ class T to Lua: a global table holding its static functions, static properties and
// enumerations, and a metatable for the userdata that stand for T objects (methods, properties).
// Obtained from LuaEnv::Class<T, Base>(name); every call adds to the class at once.
//
// Registering a second callable under a name already bound makes an overload set, dispatched on
// argument count and Lua types in registration order.
//
// Methods and static functions first ask the hot-patch point "Class.name" (the class's registered
// name): when a script patch replaced it, the replacement runs with the receiver and the converted
// arguments instead of the C++ body; when it raises, the body runs for that call. Nothing loaded
// costs one load and one branch per call. A derived class sees its base's members
// (methods, properties, statics) unless it binds the same name itself.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaStack.h"

namespace engine {

namespace detail {
enum class ClassPart { Methods, Getters, Setters, Statics, StaticGetters, StaticSetters };
// Pushes the given table of the class, creating the class in this environment when needed.
void PushClassPart(lua_State* L, const ClassInfo* cls, ClassPart part);
// The function on the top is stored as table[name] (table at `tableIndex`), joining an overload set
// with a function already bound there. Pops the function.
void StoreFunction(lua_State* L, int tableIndex, const char* name);
// Re-decides, for every class, whether member lookup needs the closure (properties, liveness).
void RefreshLookups(lua_State* L);
// table[name] = false: the marker of a read-only property.
void MarkReadOnly(lua_State* L, const ClassInfo* cls, ClassPart setters, const char* name);
// The function on the top becomes (or joins) the constructor: calling the class table. Pops it.
void StoreConstructor(lua_State* L, const ClassInfo* cls);
// Creates or completes the class and puts its table at the dotted global path.
void RegisterClass(lua_State* L, const ClassInfo* cls, std::string_view path);
// Pushes the table that holds the last part of a dotted global path (creating missing tables on
// the way) and sets `last` to that part.
void PushParentTable(lua_State* L, std::string_view path, std::string& last);
// table[name] = value on the top, raw (registration must not trip a game's strict-globals
// metatable). Pops the value.
void RawSetField(lua_State* L, int tableIndex, const char* name);
// Pushes a new table of named integers.
void PushEnum(lua_State* L, std::initializer_list<std::pair<const char*, int64_t>> members);
}  // namespace detail

template <class T>
class LuaClass {
public:
    // `api`, when given, records every member added (the game author's reference).
    explicit LuaClass(lua_State* L, LuaApiCatalog* api = nullptr) : m_L(L), m_api(api) {}

    // Class.name(args...): a function pointer or callable.
    template <class F>
    LuaClass& Static(const char* name, F&& fn) {
        Store(detail::ClassPart::Statics, name, [&] {
            detail::PushFunction(m_L, std::forward<F>(fn), Qualified(name));
            detail::AttachPatchPoint(m_L, Qualified(name));
        });
        Record(detail::DescribeFunction<std::decay_t<F>>(LuaApiEntry::Kind::Static, name));
        return *this;
    }

    // object:name(args...): a member function pointer, or a callable taking T&, const T& or T* first.
    template <class F>
    LuaClass& Method(const char* name, F&& fn) {
        Store(detail::ClassPart::Methods, name, [&] {
            detail::PushMethod<T>(m_L, std::forward<F>(fn), Qualified(name));
            detail::AttachPatchPoint(m_L, Qualified(name));
        });
        Record(detail::DescribeMethod<std::decay_t<F>>(LuaApiEntry::Kind::Method, name));
        return *this;
    }

    // object.name reads through `getter`, object.name = v writes through `setter` (member function
    // pointers or callables taking the receiver first).
    template <class G, class S>
    LuaClass& Property(const char* name, G getter, S setter) {
        RecordProperty<G>(LuaApiEntry::Kind::Property, name, false);
        AddGetter(name, std::move(getter));
        Store(detail::ClassPart::Setters, name,
              [&] { detail::PushMethod<T>(m_L, std::move(setter), Qualified(name)); });
        return *this;
    }
    // A data member, readable and writable.
    template <class M>
    LuaClass& Property(const char* name, M T::*member) {
        using V = std::remove_cv_t<M>;
        return Property(name, member, [member](T& self, V value) { self.*member = std::move(value); });
    }
    // Reading works, writing raises "property '<name>' of '<class>' is read-only".
    template <class G>
    LuaClass& ReadOnly(const char* name, G getter) {
        RecordProperty<G>(LuaApiEntry::Kind::Property, name, true);
        AddGetter(name, std::move(getter));
        detail::MarkReadOnly(m_L, Info(), detail::ClassPart::Setters, name);
        return *this;
    }

    // Class.name through callables without a receiver.
    template <class G, class S>
    LuaClass& StaticProperty(const char* name, G getter, S setter) {
        RecordStaticProperty<G>(name, false);
        Store(detail::ClassPart::StaticGetters, name,
              [&] { detail::PushFunction(m_L, std::move(getter), Qualified(name)); });
        Store(detail::ClassPart::StaticSetters, name,
              [&] { detail::PushFunction(m_L, std::move(setter), Qualified(name)); });
        return *this;
    }
    template <class G>
    LuaClass& StaticReadOnly(const char* name, G getter) {
        RecordStaticProperty<G>(name, true);
        Store(detail::ClassPart::StaticGetters, name,
              [&] { detail::PushFunction(m_L, std::move(getter), Qualified(name)); });
        detail::MarkReadOnly(m_L, Info(), detail::ClassPart::StaticSetters, name);
        return *this;
    }

    // Class.name = { A = 0, B = 1, ... }: an enumeration as named integers.
    LuaClass& Enum(const char* name, std::initializer_list<std::pair<const char*, int64_t>> members) {
        detail::PushClassPart(m_L, Info(), detail::ClassPart::Statics);
        detail::PushEnum(m_L, members);
        detail::RawSetField(m_L, -2, name);
        lua_pop(m_L, 1);
        LuaApiEntry entry;
        entry.kind = LuaApiEntry::Kind::Enum;
        entry.name = name;
        for (const auto& [member, value] : members) entry.enumMembers.emplace_back(member, value);
        Record(std::move(entry));
        return *this;
    }
    // The same, naming the C++ enumeration E after it in the reference.
    template <class E>
    LuaClass& Enum(const char* name, std::initializer_list<std::pair<const char*, int64_t>> members) {
        static_assert(std::is_enum_v<E>, "E must be an enumeration");
        detail::EnumNameOf<E>() = Qualified(name);
        return Enum(name, members);
    }

    // Class(args...) makes a new T owned by Lua (shared ownership). Several constructors overload.
    template <class... A>
    LuaClass& Constructor() {
        detail::PushFunction(
            m_L,
            [](A... args) {
                // Aggregates (plain value records) are built with braces: not every compiler
                // accepts parentheses for them yet.
                if constexpr (std::is_aggregate_v<T>)
                    return std::make_shared<T>(T{std::forward<A>(args)...});
                else
                    return std::make_shared<T>(std::forward<A>(args)...);
            },
            Info()->name);
        detail::StoreConstructor(m_L, Info());
        LuaApiEntry entry;
        entry.kind = LuaApiEntry::Kind::Constructor;
        entry.name = "new";
        entry.params = detail::ParamTexts(detail::TypeList<A...>{});
        entry.result = &detail::TypeText<T>;
        Record(std::move(entry));
        return *this;
    }

    lua_State* state() const { return m_L; }
    LuaApiCatalog* api() const { return m_api; }

    // Records a member bound without these helpers (a raw lua_CFunction), with its Lua signature
    // written out: "(string | {string}): integer".
    LuaClass& Describe(LuaApiEntry::Kind kind, const char* name, std::string signature) {
        LuaApiEntry entry;
        entry.kind = kind;
        entry.name = name;
        entry.signature = std::move(signature);
        Record(std::move(entry));
        return *this;
    }

private:
    static const detail::ClassInfo* Info() { return &detail::ClassOf<T>(); }
    static std::string Qualified(const char* name) { return Info()->name + "." + name; }

    void Record(LuaApiEntry entry) {
        if (!m_api) return;
        entry.cls = Info();
        m_api->Add(std::move(entry));
    }
    template <class G>
    void RecordProperty(LuaApiEntry::Kind kind, const char* name, bool readOnly) {
        LuaApiEntry entry;
        entry.kind = kind;
        entry.name = name;
        entry.readOnly = readOnly;
        if constexpr (std::is_member_object_pointer_v<G>) {
            entry.result = &detail::TypeText<detail::MemberType<G>>;
        } else {
            entry.result = detail::TypeTextOf<typename detail::Signature<G>::Ret>();
        }
        Record(std::move(entry));
    }
    template <class G>
    void RecordStaticProperty(const char* name, bool readOnly) {
        LuaApiEntry entry;
        entry.kind = LuaApiEntry::Kind::StaticProperty;
        entry.name = name;
        entry.readOnly = readOnly;
        entry.result = detail::TypeTextOf<typename detail::Signature<G>::Ret>();
        Record(std::move(entry));
    }

    template <class G>
    void AddGetter(const char* name, G getter) {
        if constexpr (std::is_member_object_pointer_v<G>) {
            Store(detail::ClassPart::Getters, name, [&] {
                detail::PushMethod<T>(m_L, [getter](const T& self) { return self.*getter; }, Qualified(name));
            });
        } else {
            Store(detail::ClassPart::Getters, name,
                  [&] { detail::PushMethod<T>(m_L, std::move(getter), Qualified(name)); });
        }
        detail::RefreshLookups(m_L);
    }

    template <class PushFn>
    void Store(detail::ClassPart part, const char* name, PushFn&& push) {
        detail::PushClassPart(m_L, Info(), part);
        int table = lua_gettop(m_L);
        push();
        detail::StoreFunction(m_L, table, name);
        lua_pop(m_L, 1);
    }

    lua_State* m_L;
    LuaApiCatalog* m_api;
};

}  // namespace engine
