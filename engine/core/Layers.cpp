/*
 * Keeps one process-wide table of layer names behind a mutex and answers lookups in both
 * directions from it.
 */
#include "engine/core/Layers.h"

#include <mutex>

namespace engine {
namespace {
std::mutex g_mutex;
Layers::Names& Table() {
    // Built on first use, so lookups before SetNames find the defaults. Callers hold g_mutex while
    // they use the reference.
    static Layers::Names names = Layers::Defaults();
    return names;
}
}  // namespace

Layers::Names Layers::Defaults() {
    Names names;
    names[0] = "Default";
    names[5] = "UI";
    return names;
}

void Layers::SetNames(const Names& names) {
    std::lock_guard lock(g_mutex);
    Table() = names;
}

Layers::Names Layers::names() {
    std::lock_guard lock(g_mutex);
    return Table();
}

int Layers::NameToLayer(std::string_view name) {
    // Unnamed layers hold an empty string, so without this test an empty name would match layer 1
    // of the defaults.
    if (name.empty()) return -1;
    std::lock_guard lock(g_mutex);
    const Names& t = Table();
    for (int i = 0; i < kCount; ++i)
        if (t[i] == name) return i;
    return -1;
}

std::string Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= kCount) return {};
    std::lock_guard lock(g_mutex);
    return Table()[layer];
}

uint32_t Layers::GetMask(const std::vector<std::string>& names, std::vector<std::string>* unknown) {
    uint32_t mask = 0;
    for (const std::string& name : names) {
        const int layer = NameToLayer(name);
        // "Default" and "UI" give 1 | 32 = 33.
        if (layer >= 0) mask |= 1u << layer;
        else if (unknown) unknown->push_back(name);
    }
    return mask;
}

}  // namespace engine
