#pragma once
// A shader with property values: floats, colours, vectors and textures by property name, the
// keywords that select the shader's compiled variant, and a render queue. Texture properties hold a
// texture object, or an asset path that the renderer resolves through the open packs on first use.
// The shader is held directly, or named and found through Shader::Find when drawn.
// A material loaded from a pack is shared by everyone who loads it: copy it (Clone) before changing
// it for one user. Main thread.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/core/Math.h"
#include "engine/packs/Asset.h"

namespace engine {

class Shader;
class Texture;

class Material : public Asset {
public:
    static constexpr AssetType kType = AssetType::Material;
    using Vector = std::array<float, 4>;
    // Render queue taken from the shader.
    static constexpr int kQueueFromShader = -1;

    Material(std::string name, std::string shaderName) : Asset(std::move(name)), m_shaderName(std::move(shaderName)) {}
    Material(std::string name, std::shared_ptr<Shader> shader);
    AssetType type() const override { return kType; }

    // A copy of the shader, every property, keyword and the queue.
    std::shared_ptr<Material> Clone(std::string name) const;
    // Takes the shader, properties, keywords and queue of `other`, replacing this material's.
    void CopyPropertiesFromMaterial(const Material& other);

    const std::string& shaderName() const { return m_shaderName; }
    void SetShaderName(std::string shaderName);
    // The held shader, else the one Shader::Find gives for the name (null when none is known).
    std::shared_ptr<Shader> shader() const;
    void SetShader(std::shared_ptr<Shader> shader);

    void SetFloat(const std::string& property, float value) { m_floats[property] = value; }
    void SetInt(const std::string& property, int value) { m_floats[property] = static_cast<float>(value); }
    void SetColor(const std::string& property, Color value) { m_colors[property] = value; }
    void SetVector(const std::string& property, Vector value) { m_vectors[property] = value; }
    void SetTexturePath(const std::string& property, std::string path);
    // A texture object; null removes the property.
    void SetTexture(const std::string& property, std::shared_ptr<Texture> texture);

    std::optional<float> GetFloat(const std::string& property) const;
    std::optional<Color> GetColor(const std::string& property) const;
    std::optional<Vector> GetVector(const std::string& property) const;
    std::optional<std::string> GetTexturePath(const std::string& property) const;
    std::shared_ptr<Texture> GetTexture(const std::string& property) const;
    bool HasProperty(const std::string& property) const;

    void EnableKeyword(const std::string& keyword) { m_keywords.insert(keyword); }
    void DisableKeyword(const std::string& keyword) { m_keywords.erase(keyword); }
    bool IsKeywordEnabled(const std::string& keyword) const { return m_keywords.count(keyword) > 0; }
    const std::set<std::string>& keywords() const { return m_keywords; }

    // The queue set on the material, else the shader's, else 2000 (opaque geometry).
    int renderQueue() const;
    int renderQueueSetting() const { return m_renderQueue; }
    void SetRenderQueue(int queue) { m_renderQueue = queue; }
    int passCount() const;

    const std::map<std::string, float>& floats() const { return m_floats; }
    const std::map<std::string, Color>& colors() const { return m_colors; }
    const std::map<std::string, Vector>& vectors() const { return m_vectors; }
    const std::map<std::string, std::string>& texturePaths() const { return m_textures; }
    const std::map<std::string, std::shared_ptr<Texture>>& textureObjects() const { return m_textureObjects; }

private:
    std::string m_shaderName;
    std::shared_ptr<Shader> m_shader;
    std::map<std::string, float> m_floats;
    std::map<std::string, Color> m_colors;
    std::map<std::string, Vector> m_vectors;
    std::map<std::string, std::string> m_textures;
    std::map<std::string, std::shared_ptr<Texture>> m_textureObjects;
    std::set<std::string> m_keywords;
    int m_renderQueue = kQueueFromShader;
};

}  // namespace engine
