/*
 * Gives each object an id and a shared life record that can outlive it, which is how a Ref learns
 * that its object is gone. Destruction requests skip null and dead objects, then go through
 * virtual hooks that by default just mark the record.
 */
#include "engine/core/Object.h"

#include <atomic>

namespace engine {
namespace {
std::atomic<int64_t> g_nextId{1};
std::atomic<int64_t> g_live{0};
}  // namespace

Object::Object() : m_life(std::make_shared<detail::ObjectLife>()), m_id(g_nextId++) {
    m_life->object = this;
    g_live.fetch_add(1, std::memory_order_relaxed);
}

Object::Object(std::string name) : Object() { m_name = std::move(name); }

Object::~Object() {
    g_live.fetch_sub(1, std::memory_order_relaxed);
    // Handles may still share the record after this object's memory is freed.
    m_life->alive = false;
    m_life->object = nullptr;
}

int64_t Object::LiveCount() { return g_live.load(std::memory_order_relaxed); }

void Object::Destroy(Object* object) {
    if (IsNullOrDestroyed(object)) return;
    object->DestroyDeferred();
}

void Object::DestroyImmediate(Object* object) {
    if (IsNullOrDestroyed(object)) return;
    object->DestroyNow();
}

void Object::DestroyDeferred() { DestroyNow(); }

void Object::DestroyNow() { MarkDestroyed(); }

}  // namespace engine
