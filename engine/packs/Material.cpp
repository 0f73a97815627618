#include "engine/packs/Material.h"

namespace engine {
namespace {
template <class Map>
auto Find(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}
}  // namespace

std::shared_ptr<Material> Material::Clone(std::string name) const {
    auto copy = std::make_shared<Material>(std::move(name), m_shaderName);
    copy->m_floats = m_floats;
    copy->m_colors = m_colors;
    copy->m_vectors = m_vectors;
    copy->m_textures = m_textures;
    return copy;
}

std::optional<float> Material::GetFloat(const std::string& property) const { return Find(m_floats, property); }
std::optional<Color> Material::GetColor(const std::string& property) const { return Find(m_colors, property); }
std::optional<Material::Vector> Material::GetVector(const std::string& property) const {
    return Find(m_vectors, property);
}
std::optional<std::string> Material::GetTexturePath(const std::string& property) const {
    return Find(m_textures, property);
}

bool Material::HasProperty(const std::string& property) const {
    return m_floats.count(property) || m_colors.count(property) || m_vectors.count(property) ||
           m_textures.count(property);
}

}  // namespace engine
