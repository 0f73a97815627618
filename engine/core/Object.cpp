/*
 * Gives each object a process-wide id and a shared life record that outlives it, so a Ref can test
 * for destruction without touching freed memory; both base destroy hooks only mark that record
 * dead.
 */
#include "engine/core/Object.h"

#include <atomic>

namespace engine {
namespace {
std::atomic<int64_t> g_nextId{1};
}

Object::Object() : m_life(std::make_shared<detail::ObjectLife>()), m_id(g_nextId++) { m_life->object = this; }

Object::Object(std::string name) : Object() { m_name = std::move(name); }

Object::~Object() {
    m_life->alive = false;
    m_life->object = nullptr;
}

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
