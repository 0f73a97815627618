/*
 * Holds the storage behind the templates of the process-wide pool, plus the per-instance pop;
 * objects join a list at the back and leave it at the front.
 */
#include "client/pools/ObjectPool.h"

namespace kelvo {

namespace {
ObjectPool::Content& Shared() {
    static ObjectPool::Content content;
    return content;
}
}  // namespace

void ObjectPool::PushAs(std::type_index type, std::shared_ptr<void> object) {
    if (!object) return;
    Shared()[type].push_back(std::move(object));
}

std::shared_ptr<void> ObjectPool::TryPop(std::type_index type) {
    List& list = Shared()[type];
    if (list.empty()) return nullptr;
    std::shared_ptr<void> object = std::move(list.front());
    list.pop_front();
    return object;
}

// The counter tells every ListOf cache that its pointer may refer to an erased list and must be
// looked up again.
void ObjectPool::Remove(std::type_index type) {
    Shared().erase(type);
    ++s_removals;
}

ObjectPool::List& ObjectPool::ListAt(std::type_index type) { return Shared()[type]; }

const ObjectPool::Content& ObjectPool::content() { return Shared(); }

PooledObject ObjectPool::PopObj() {
    if (objs.empty()) return {};
    PooledObject object = std::move(objs.front());
    objs.pop_front();
    return object;
}

}  // namespace kelvo
