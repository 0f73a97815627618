/*
 * Stores a material's shader reference, property tables, keywords and queue override. The shader
 * is kept both as a name and as an optional object: a live object is used first, and otherwise the
 * name is looked up on demand. Textures likewise have a path table and an object table, which the
 * setters keep in step.
 */
#include "engine/packs/Material.h"

#include "engine/packs/Shader.h"
#include "engine/packs/Texture.h"

namespace engine {
namespace {
// Returns a copy, with nullopt for a missing key, so an unset property differs from one set to
// zero.
template <class Map>
auto Find(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}
}  // namespace

// Needs m_shaderName declared before m_shader, because the name must be read before the pointer is
// moved.
Material::Material(std::string name, std::shared_ptr<Shader> shader)
    : Asset(std::move(name)), m_shaderName(shader ? shader->name() : std::string()), m_shader(std::move(shader)) {}

// The copy has its own property tables but shares the shader and texture objects with the source.
std::shared_ptr<Material> Material::Clone(std::string name) const {
    auto copy = std::make_shared<Material>(std::move(name), m_shaderName);
    copy->CopyPropertiesFromMaterial(*this);
    return copy;
}

// Replaces everything except the asset's own name; properties that only this material had are
// lost, not merged.
void Material::CopyPropertiesFromMaterial(const Material& other) {
    if (&other == this) return;
    m_shaderName = other.m_shaderName;
    m_shader = other.m_shader;
    m_floats = other.m_floats;
    m_colors = other.m_colors;
    m_vectors = other.m_vectors;
    m_textures = other.m_textures;
    m_textureObjects = other.m_textureObjects;
    m_keywords = other.m_keywords;
    m_renderQueue = other.m_renderQueue;
}

void Material::SetShaderName(std::string shaderName) {
    // A held shader with another name would otherwise keep winning over the new name in shader().
    if (m_shader && m_shader->name() != shaderName) m_shader.reset();
    m_shaderName = std::move(shaderName);
}

// The looked-up shader is not stored, so a destroyed or absent object means a new lookup on each
// call. Null when there is no name either.
std::shared_ptr<Shader> Material::shader() const {
    if (m_shader && !m_shader->IsDestroyed()) return m_shader;
    return m_shaderName.empty() ? nullptr : Shader::Find(m_shaderName);
}

void Material::SetShader(std::shared_ptr<Shader> shader) {
    m_shaderName = shader ? shader->name() : std::string();
    m_shader = std::move(shader);
}

void Material::SetTexturePath(const std::string& property, std::string path) {
    // Drops the object so that GetTexture does not return a texture set before this path.
    m_textureObjects.erase(property);
    m_textures[property] = std::move(path);
}

void Material::SetTexture(const std::string& property, std::shared_ptr<Texture> texture) {
    // Null clears the property from both tables, so HasProperty no longer finds it there.
    if (!texture) {
        m_textureObjects.erase(property);
        m_textures.erase(property);
        return;
    }
    m_textureObjects[property] = std::move(texture);
}

std::optional<float> Material::GetFloat(const std::string& property) const { return Find(m_floats, property); }
std::optional<Color> Material::GetColor(const std::string& property) const { return Find(m_colors, property); }
std::optional<Material::Vector> Material::GetVector(const std::string& property) const {
    return Find(m_vectors, property);
}
std::optional<std::string> Material::GetTexturePath(const std::string& property) const {
    return Find(m_textures, property);
}
std::shared_ptr<Texture> Material::GetTexture(const std::string& property) const {
    auto it = m_textureObjects.find(property);
    return it == m_textureObjects.end() ? nullptr : it->second;
}

bool Material::HasProperty(const std::string& property) const {
    return m_floats.count(property) || m_colors.count(property) || m_vectors.count(property) ||
           m_textures.count(property) || m_textureObjects.count(property);
}

// An override of 0 or more wins; a negative one defers to the shader. With -1 and a shader queue
// of 2450 the result is 2450, and with no shader it is 2000.
int Material::renderQueue() const {
    if (m_renderQueue >= 0) return m_renderQueue;
    if (m_shader && !m_shader->IsDestroyed()) return m_shader->renderQueue();
    auto s = shader();
    return s ? s->renderQueue() : 2000;
}

int Material::passCount() const {
    auto s = shader();
    return s ? s->passCount() : 0;
}

}  // namespace engine
