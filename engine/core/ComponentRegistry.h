#pragma once
// Component factories by type name, so templates and scenes can be built from data.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Component;

class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;

    static void Register(std::string typeName, Factory factory);
    template <class T>
    static void Register() {
        Register(T::kTypeName, [] { return std::make_unique<T>(); });
    }
    // Null for an unknown name.
    static std::unique_ptr<Component> Create(std::string_view typeName);
    static bool Has(std::string_view typeName);
    static std::vector<std::string> Names();
};

}  // namespace engine
