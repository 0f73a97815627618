/*
 * Holds shader descriptions and a process-wide registry that finds shaders by name. Loaded shaders
 * are held weakly, so registering one does not keep it alive, while built-in ones are owned by the
 * registry. A look-up prefers a loaded shader and falls back to the built-in of that name. One
 * mutex guards both maps.
 */
#include "engine/packs/Shader.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace engine {
namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::vector<std::weak_ptr<Shader>>> loaded;
    std::map<std::string, std::shared_ptr<Shader>> builtin;
};
// A function-local static is created on first use, and C++ makes that initialisation thread-safe.
Registry& Shaders() {
    static Registry registry;
    return registry;
}
}  // namespace

// `name` is copied for the base class first and only then moved into the description. The source
// becomes a single unnamed pass.
Shader::Shader(std::string name, std::string source) : Asset(name) {
    m_desc.name = std::move(name);
    ShaderPass pass;
    pass.source = std::move(source);
    m_desc.passes.push_back(std::move(pass));
}

int Shader::FindPass(const std::string& name) const {
    for (int i = 0; i < passCount(); ++i)
        if (m_desc.passes[i].name == name) return i;
    return -1;
}

const ShaderProperty* Shader::FindProperty(const std::string& name) const {
    for (const auto& p : m_desc.properties)
        if (p.name == name) return &p;
    return nullptr;
}

bool Shader::HasKeyword(const std::string& keyword) const {
    return std::find(m_desc.keywords.begin(), m_desc.keywords.end(), keyword) != m_desc.keywords.end();
}

std::shared_ptr<Shader> Shader::Find(const std::string& name) {
    Registry& r = Shaders();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loaded.find(name); it != r.loaded.end()) {
        auto& list = it->second;
        // Drops shaders that are marked destroyed though something still holds them, as well as
        // expired ones. Of the rest, the latest registered wins.
        std::erase_if(list, [](const std::weak_ptr<Shader>& w) {
            auto s = w.lock();
            return !s || s->IsDestroyed();
        });
        if (!list.empty()) return list.back().lock();
    }
    auto it = r.builtin.find(name);
    return it == r.builtin.end() ? nullptr : it->second;
}

void Shader::Register(const std::shared_ptr<Shader>& shader) {
    if (!shader) return;
    Registry& r = Shaders();
    std::lock_guard lock(r.mutex);
    auto& list = r.loaded[shader->name()];
    // Clears dead references so that repeated loading under one name does not grow the list.
    std::erase_if(list, [](const std::weak_ptr<Shader>& w) { return w.expired(); });
    list.push_back(shader);
}

void Shader::RegisterBuiltin(std::shared_ptr<Shader> shader) {
    if (!shader) return;
    Registry& r = Shaders();
    std::lock_guard lock(r.mutex);
    // A later built-in with the same name replaces the earlier one.
    r.builtin[shader->name()] = std::move(shader);
}

}  // namespace engine
