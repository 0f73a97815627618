#pragma once
// One Lua value held in C++: the scalars by value, strings byte-exact (byte arrays are Lua
// strings), tables/functions/userdata by reference, and C++ objects waiting to be pushed.
// Argument and result arrays of calls into Lua are vectors of these. Also the outcome of a
// protected call (`LuaResult`) and the exception typed callbacks throw (`LuaException`).
#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/lua/LuaClassInfo.h"
#include "engine/lua/LuaRef.h"

namespace engine {

class LuaValue {
public:
    enum class Kind { Nil, Boolean, Integer, Number, String, Ref, Object };

    LuaValue() = default;
    LuaValue(std::nullptr_t) {}
    LuaValue(bool b) : m_value(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    LuaValue(I i) : m_value(static_cast<int64_t>(i)) {}
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    LuaValue(E e) : m_value(static_cast<int64_t>(e)) {}
    template <class F, std::enable_if_t<std::is_floating_point_v<F>, int> = 0>
    LuaValue(F f) : m_value(static_cast<double>(f)) {}
    LuaValue(const char* s) : m_value(std::string(s ? s : "")) {}
    LuaValue(std::string s) : m_value(std::move(s)) {}
    LuaValue(std::string_view s) : m_value(std::string(s)) {}
    LuaValue(const std::vector<uint8_t>& bytes) : m_value(std::string(bytes.begin(), bytes.end())) {}
    LuaValue(LuaRef ref) {
        if (ref.IsValid()) m_value = std::move(ref);
    }
    template <class T>
    LuaValue(const std::shared_ptr<T>& object) {
        if (!object) return;
        detail::ObjectHandle handle = detail::MakeHandle(object.get());
        handle.owner = std::const_pointer_cast<std::remove_cv_t<T>>(object);
        m_value = std::move(handle);
    }
    template <class T>
    LuaValue(const Ref<T>& object) : LuaValue(object.get()) {}
    // Engine objects by pointer are held weakly: a destroyed object arrives in Lua as nil.
    template <class T, std::enable_if_t<std::is_base_of_v<Object, std::remove_cv_t<T>>, int> = 0>
    LuaValue(T* object) {
        if (object && !object->IsDestroyed()) m_value = detail::MakeHandle(object);
    }

    // Pointers to anything else would silently become `true`.
    template <class T, std::enable_if_t<!std::is_base_of_v<Object, std::remove_cv_t<T>> &&
                                            !std::is_same_v<std::remove_cv_t<T>, char>,
                                        int> = 0>
    LuaValue(T*) = delete;

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool IsNil() const { return kind() == Kind::Nil; }
    // Lua truthiness: everything but nil and false.
    bool Truthy() const;
    std::optional<bool> AsBool() const;
    // Integers, and floats with an exact integer value.
    std::optional<int64_t> AsInteger() const;
    std::optional<double> AsNumber() const;
    // The string's bytes; null for other kinds.
    const std::string* AsString() const { return std::get_if<std::string>(&m_value); }
    const LuaRef* AsRef() const { return std::get_if<LuaRef>(&m_value); }

    // Converts to any type the binding converts (scalars directly; tables, functions and objects
    // through their environment). Empty when the value does not convert.
    template <class T>
    std::optional<T> To() const;

    // Scalars are pushed inline: the argument arrays of calls into Lua are pushed at every call.
    void Push(lua_State* L) const {
        switch (m_value.index()) {
            case 0: lua_pushnil(L); return;
            case 1: lua_pushboolean(L, *std::get_if<bool>(&m_value)); return;
            case 2: lua_pushinteger(L, *std::get_if<int64_t>(&m_value)); return;
            case 3: lua_pushnumber(L, *std::get_if<double>(&m_value)); return;
            default: PushOther(L);
        }
    }
    static LuaValue FromStack(lua_State* L, int index);

private:
    void PushOther(lua_State* L) const;

    std::variant<std::monostate, bool, int64_t, double, std::string, LuaRef, detail::ObjectHandle> m_value;
};

// Outcome of a protected call or chunk. On failure `message` is the error (with its position) and
// `traceback` the Lua stack trace taken where the error was raised ("stack traceback:\n...").
struct LuaResult {
    bool ok = true;
    std::vector<LuaValue> values;
    std::string message;
    std::string traceback;

    explicit operator bool() const { return ok; }
    // Message and traceback as one text, for logs.
    std::string ErrorText() const;
    // For callers whose contract is to throw: LuaException with message and traceback on failure.
    void ThrowIfFailed() const;
};

// Thrown by typed callbacks (std::function made from Lua functions) and `LuaFunction::Invoke`,
// whose signatures leave no room for an error result. Never thrown through Lua: bound C++ that lets
// it escape has it turned into a Lua error at the boundary.
class LuaException : public std::runtime_error {
public:
    LuaException(const std::string& message, std::string traceback)
        : std::runtime_error(message), m_traceback(std::move(traceback)) {}
    const std::string& traceback() const { return m_traceback; }

private:
    std::string m_traceback;
};

}  // namespace engine

#include "engine/lua/LuaStack.h"
