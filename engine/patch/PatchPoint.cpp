#include "engine/patch/PatchPoint.h"

#include <deque>
#include <map>
#include <mutex>

namespace engine {
namespace {

struct Registry {
    std::mutex lock;
    std::deque<PatchPoint*> points;  // creation order
    std::map<std::string, PatchPoint*, std::less<>> byName;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // never destroyed: points outlive static destructors
    return *registry;
}

}  // namespace

PatchPoint::PatchPoint(std::string name) : m_name(std::move(name)) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // Static points are made before main; a name defined twice keeps its first point.
    if (r.byName.emplace(m_name, this).second) r.points.push_back(this);
}

PatchPoint& PatchPoint::Get(std::string_view name) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.byName.find(name);
    if (it != r.byName.end()) return *it->second;
    auto* point = new PatchPoint(std::string(name), Unregistered{});  // lives for the process, as every point does
    r.byName.emplace(point->name(), point);
    r.points.push_back(point);
    return *point;
}

std::vector<PatchPoint*> PatchPoint::All() {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    std::vector<PatchPoint*> out;
    out.assign(r.points.begin(), r.points.end());
    return out;
}

}  // namespace engine
