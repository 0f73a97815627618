#pragma once
// An object tree stored as data (a template, ".kasto"): instantiating it builds scene objects and creates their
// components through the component factories.
#include "engine/core/Template.h"
#include "engine/packs/Asset.h"

namespace engine {

class SceneObject;

class Template : public Asset {
public:
    static constexpr AssetType kType = AssetType::Template;
    Template(std::string name, TemplateNode root) : Asset(std::move(name)), m_root(std::move(root)) {}
    AssetType type() const override { return kType; }

    const TemplateNode& root() const { return m_root; }
    // Main thread. A new copy of the tree under `parent` (or as a root of the active scene); null
    // when the template has been destroyed.
    SceneObject* Instantiate(SceneObject* parent = nullptr) const;

private:
    TemplateNode m_root;
};

}  // namespace engine
