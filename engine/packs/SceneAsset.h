#pragma once
// A scene stored in a pack: its name and root object trees. Opening the pack makes the scene
// loadable by name through SceneManager.
#include <vector>

#include "engine/core/Template.h"
#include "engine/packs/Asset.h"

namespace engine {

class SceneAsset : public Asset {
public:
    static constexpr AssetType kType = AssetType::Scene;
    SceneAsset(std::string sceneName, std::vector<TemplateNode> roots)
        : Asset(std::move(sceneName)), m_roots(std::move(roots)) {}
    AssetType type() const override { return kType; }

    const std::string& sceneName() const { return name(); }
    const std::vector<TemplateNode>& roots() const { return m_roots; }

private:
    std::vector<TemplateNode> m_roots;
};

}  // namespace engine
