/*
 * Maps type names to factories in one process-wide table, built on first use so that registration
 * may already run during static initialisation. One mutex guards every access to the map.
 */
#include "engine/core/ComponentRegistry.h"

#include <map>
#include <mutex>

#include "engine/core/Component.h"

namespace engine {
namespace {
struct Registry {
    std::mutex mutex;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, ComponentRegistry::Factory, std::less<>> factories;
};
Registry& Get() {
    static Registry registry;
    return registry;
}
}  // namespace

void ComponentRegistry::Register(std::string typeName, Factory factory) {
    std::lock_guard lock(Get().mutex);
    // Registering a name again replaces its earlier factory.
    Get().factories[std::move(typeName)] = std::move(factory);
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view typeName) {
    // Copied out so that it runs unlocked: a constructor that calls the registry would otherwise
    // deadlock.
    Factory factory;
    {
        std::lock_guard lock(Get().mutex);
        auto it = Get().factories.find(typeName);
        if (it == Get().factories.end()) return nullptr;
        factory = it->second;
    }
    return factory();
}

bool ComponentRegistry::Has(std::string_view typeName) {
    std::lock_guard lock(Get().mutex);
    return Get().factories.find(typeName) != Get().factories.end();
}

std::vector<std::string> ComponentRegistry::Names() {
    std::lock_guard lock(Get().mutex);
    std::vector<std::string> names;
    for (auto& [name, factory] : Get().factories) names.push_back(name);
    return names;
}

}  // namespace engine
