/*
 * Interns names in both directions: a map from name to id and a list from id back to name, filled
 * together on first request.
 */
#include "engine/render/PropertyId.h"

#include <deque>
#include <unordered_map>

namespace engine {
namespace {
struct Table {
    std::unordered_map<std::string, int> ids;
    // A deque, because push_back leaves references to its elements valid, and PropertyName returns
    // such references.
    std::deque<std::string> names;
};
Table& Ids() {
    static Table table;
    return table;
}
}  // namespace

int ShaderPropertyId(std::string_view name) {
    Table& t = Ids();
    std::string key(name);
    if (auto it = t.ids.find(key); it != t.ids.end()) return it->second;
    // Ids start at 1, so 0 never names a property.
    int id = static_cast<int>(t.names.size()) + 1;
    t.names.push_back(key);
    t.ids.emplace(std::move(key), id);
    return id;
}

const std::string& PropertyName(int id) {
    static const std::string kNone;
    Table& t = Ids();
    return id >= 1 && id <= static_cast<int>(t.names.size()) ? t.names[id - 1] : kNone;
}

}  // namespace engine
