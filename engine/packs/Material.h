#pragma once
// A shader name with named properties. Texture properties are asset paths the renderer resolves.
// A material loaded from a pack is shared by everyone who loads it: copy it (Clone) before changing
// it for one user. Main thread.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Math.h"
#include "engine/packs/Asset.h"

namespace engine {

class Material : public Asset {
public:
    static constexpr AssetType kType = AssetType::Material;
    using Vector = std::array<float, 4>;

    Material(std::string name, std::string shaderName) : Asset(std::move(name)), m_shaderName(std::move(shaderName)) {}
    AssetType type() const override { return kType; }

    std::shared_ptr<Material> Clone(std::string name) const;

    const std::string& shaderName() const { return m_shaderName; }
    void SetShaderName(std::string shaderName) { m_shaderName = std::move(shaderName); }

    void SetFloat(const std::string& property, float value) { m_floats[property] = value; }
    void SetColor(const std::string& property, Color value) { m_colors[property] = value; }
    void SetVector(const std::string& property, Vector value) { m_vectors[property] = value; }
    void SetTexturePath(const std::string& property, std::string path) { m_textures[property] = std::move(path); }

    std::optional<float> GetFloat(const std::string& property) const;
    std::optional<Color> GetColor(const std::string& property) const;
    std::optional<Vector> GetVector(const std::string& property) const;
    std::optional<std::string> GetTexturePath(const std::string& property) const;
    bool HasProperty(const std::string& property) const;

    const std::map<std::string, float>& floats() const { return m_floats; }
    const std::map<std::string, Color>& colors() const { return m_colors; }
    const std::map<std::string, Vector>& vectors() const { return m_vectors; }
    const std::map<std::string, std::string>& texturePaths() const { return m_textures; }

private:
    std::string m_shaderName;
    std::map<std::string, float> m_floats;
    std::map<std::string, Color> m_colors;
    std::map<std::string, Vector> m_vectors;
    std::map<std::string, std::string> m_textures;
};

}  // namespace engine
