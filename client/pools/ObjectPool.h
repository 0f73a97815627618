#pragma once
// Recycles plain objects, first in first out.
//
// The process-wide pool (`Push` / `Pop` / `Remove`) keeps one list per runtime type: the network
// layer recycles its message records through it, the diagnostics timers their stopwatches. An
// ObjectPool instance is a separate, untyped pool of its own (`PushObj` / `PopObj` / `Clear`).
//
// Pushed objects are neither reset nor checked: pushing one object twice pools it twice, and the
// caller resets what it pops. Objects are shared_ptr-held, so an object still used elsewhere
// after being pushed stays valid.
//
// Threads: no lock is taken. Main thread; any caller that pops or pushes from another thread must
// serialise all access to the pool itself.
#include <cstdint>
#include <deque>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace kelvo {

// One pooled object with the runtime type it was pooled under.
struct PooledObject {
    std::type_index type = typeid(void);
    std::shared_ptr<void> object;

    explicit operator bool() const { return static_cast<bool>(object); }
    // The object when it was pooled as exactly T, else null.
    template <class T>
    std::shared_ptr<T> As() const {
        if (!object || type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(object);
    }
    template <class T>
    static PooledObject Of(std::shared_ptr<T> object) {
        if (!object) return {};
        return {RuntimeType(*object), MostDerived(std::move(object))};
    }

    template <class T>
    static std::type_index RuntimeType(const T& object) {
        if constexpr (std::is_polymorphic_v<T>)
            return typeid(object);
        else
            return typeid(T);
    }
    // Points a shared_ptr<void> at the most-derived object, so that a Derived pushed through a
    // shared_ptr<Base> comes back right when popped as Derived.
    template <class T>
    static std::shared_ptr<void> MostDerived(std::shared_ptr<T> object) {
        if constexpr (std::is_polymorphic_v<T>) {
            void* whole = dynamic_cast<void*>(const_cast<std::remove_const_t<T>*>(object.get()));
            return std::shared_ptr<void>(std::move(object), whole);
        } else {
            return std::const_pointer_cast<std::remove_const_t<T>>(std::move(object));
        }
    }
};

class ObjectPool {
public:
    using List = std::deque<std::shared_ptr<void>>;
    using Content = std::unordered_map<std::type_index, List>;

    // Appends the object to the list of its runtime type. A null object is ignored.
    template <class T>
    static void Push(std::shared_ptr<T> object) {
        if (!object) return;
        if constexpr (!std::is_polymorphic_v<T>) {
            ListOf<T>().push_back(PooledObject::MostDerived(std::move(object)));
        } else {
            const std::type_index type = PooledObject::RuntimeType(*object);
            PushAs(type, PooledObject::MostDerived(std::move(object)));
        }
    }

    // The oldest pooled T, removed from the pool; a new T built from `args` when there is none.
    template <class T, class... Args>
    static std::shared_ptr<T> Pop(Args&&... args) {
        List& list = ListOf<T>();
        if (!list.empty()) {
            std::shared_ptr<void> pooled = std::move(list.front());
            list.pop_front();
            return std::static_pointer_cast<T>(std::move(pooled));
        }
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    template <class T>
    static void Remove() {
        Remove(typeid(T));
    }

    // Runtime-typed forms for callers that choose the type at run time (Lua bindings with a factory
    // per pooled type). TryPop creates the type's list, like Pop, and returns null when it is empty.
    static void PushAs(std::type_index type, std::shared_ptr<void> object);
    static std::shared_ptr<void> TryPop(std::type_index type);
    static void Remove(std::type_index type);
    // The per-type lists, for inspection.
    static const Content& content();
    // The list of exactly T. Found once by type (hashing a type costs its name's length) and kept
    // until a Remove: the map's elements stay where they are when it rehashes.
    template <class T>
    static List& ListOf() {
        static List* list = nullptr;
        static uint64_t seen = 0;
        if (!list || seen != s_removals) {
            list = &ListAt(typeid(T));
            seen = s_removals;
        }
        return *list;
    }
    static List& ListAt(std::type_index type);

    // Per-instance pool.
    template <class T>
    void PushObj(std::shared_ptr<T> object) {
        objs.push_back(PooledObject::Of(std::move(object)));
    }
    void PushObj(PooledObject object) { objs.push_back(std::move(object)); }
    // The oldest entry, removed; empty when there is none.
    PooledObject PopObj();
    void Clear() { objs.clear(); }

    std::deque<PooledObject> objs;

private:
    static inline uint64_t s_removals = 0;  // counts Remove calls, which drop lists
};

}  // namespace kelvo
