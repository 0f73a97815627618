#pragma once
// A shader as data: the name materials and look-ups use ("UI/Default") and its source text.
#include <string>

#include "engine/packs/Asset.h"

namespace engine {

class Shader : public Asset {
public:
    static constexpr AssetType kType = AssetType::Shader;
    // The object name is the shader's own name.
    Shader(std::string name, std::string source) : Asset(std::move(name)), m_source(std::move(source)) {}
    AssetType type() const override { return kType; }
    const std::string& source() const { return m_source; }

private:
    std::string m_source;
};

}  // namespace engine
