#pragma once
// Base of every engine object (scene objects, components, assets) and the weak handle Ref<T>.
// An object is owned by exactly one place (its scene object, its scene, or a shared_ptr for
// assets); everyone else holds a Ref, which reads as null once the object is destroyed.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

class Object;

namespace detail {
struct ObjectLife {
    Object* object = nullptr;
    bool alive = true;
};
}  // namespace detail

class Object {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    int64_t GetInstanceID() const { return m_id; }

    // True once the object has been destroyed (immediately, or at the end of the frame for Destroy).
    bool IsDestroyed() const { return !m_life->alive; }
    // True when `object` is null or destroyed: the test every holder of a raw pointer must make.
    static bool IsNullOrDestroyed(const Object* object) { return object == nullptr || object->IsDestroyed(); }

    const std::shared_ptr<detail::ObjectLife>& life() const { return m_life; }

    // Scene objects and components: deferred to the end of the frame; assets: released now.
    static void Destroy(Object* object);
    static void DestroyImmediate(Object* object);

    // Engine objects of every kind alive in the process (constructed and not yet freed, destroyed
    // ones waiting for the end of their frame included). Any thread; a leak check compares it
    // between two moments that should hold the same world.
    static int64_t LiveCount();

protected:
    // Called by owners when the object stops existing for the world.
    void MarkDestroyed() { m_life->alive = false; }
    // Hooks for subclasses: what Destroy / DestroyImmediate mean for this kind of object.
    virtual void DestroyDeferred();
    virtual void DestroyNow();

private:
    std::shared_ptr<detail::ObjectLife> m_life;
    std::string m_name;
    int64_t m_id;
};

// Weak handle to an engine object. Cheap to copy; never keeps the object alive.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : m_ptr(object) {
        if (object) m_life = static_cast<const Object*>(object)->life();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

    T* get() const { return (m_life && m_life->alive) ? m_ptr : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }

    template <class U>
    Ref<U> As() const { return Ref<U>(dynamic_cast<U*>(get())); }

    void Reset() {
        m_life.reset();
        m_ptr = nullptr;
    }

private:
    std::shared_ptr<detail::ObjectLife> m_life;
    T* m_ptr = nullptr;
};

}  // namespace engine
