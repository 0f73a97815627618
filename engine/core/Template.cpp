/*
 * Reads typed values out of a field map and turns a TemplateNode tree into live scene objects. The
 * getters return the fallback, an empty list or null both for an absent key and for a value of a
 * type they don't accept, so callers can't tell the two apart. Instantiate creates the root, and
 * the recursive Build fills it and creates everything below it.
 */
#include "engine/core/Template.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

namespace engine {

bool FieldMap::GetBool(const std::string& key, bool fallback) const {
    auto it = values.find(key);
    if (it == values.end()) return fallback;
    if (auto* b = std::get_if<bool>(&it->second)) return *b;
    // An integer works as a flag, so 2 gives true and 0 gives false; a double is not converted and
    // yields the fallback.
    if (auto* i = std::get_if<int64_t>(&it->second)) return *i != 0;
    return fallback;
}

int64_t FieldMap::GetInt(const std::string& key, int64_t fallback) const {
    auto it = values.find(key);
    if (it == values.end()) return fallback;
    if (auto* i = std::get_if<int64_t>(&it->second)) return *i;
    // The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    if (auto* d = std::get_if<double>(&it->second)) return static_cast<int64_t>(*d);
    if (auto* b = std::get_if<bool>(&it->second)) return *b ? 1 : 0;
    return fallback;
}

// Unlike GetInt, this does not convert a stored bool, which yields the fallback.
double FieldMap::GetNumber(const std::string& key, double fallback) const {
    auto it = values.find(key);
    if (it == values.end()) return fallback;
    if (auto* d = std::get_if<double>(&it->second)) return *d;
    if (auto* i = std::get_if<int64_t>(&it->second)) return static_cast<double>(*i);
    return fallback;
}

std::string FieldMap::GetString(const std::string& key, const std::string& fallback) const {
    auto it = values.find(key);
    if (it == values.end()) return fallback;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return fallback;
}

std::vector<double> FieldMap::GetNumbers(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return {};
    if (auto* v = std::get_if<std::vector<double>>(&it->second)) return *v;
    return {};
}

std::vector<std::string> FieldMap::GetStrings(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return {};
    if (auto* v = std::get_if<std::vector<std::string>>(&it->second)) return *v;
    return {};
}

// The result points into this map's own entry, so it must not be used after that entry is
// overwritten or erased.
const CurveField* FieldMap::GetCurve(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : std::get_if<CurveField>(&it->second);
}

namespace {
// Expects the caller to have set the object's name and active flag. Works depth first: an object's
// own components are attached before its first child is created.
void Build(const TemplateNode& node, SceneObject* object) {
    object->layer = node.layer;
    object->tag = node.tag;
    object->localPosition = node.localPosition;
    object->localRotation = node.localRotation;
    object->localScale = node.localScale;
    for (const auto& data : node.components) {
        auto component = ComponentRegistry::Create(data.type);
        if (!component) {
            Log::Error("Instantiate: unknown component type '" + data.type + "' on '" + node.name + "'");
            continue;
        }
        // Fields and the enabled flag are set before attaching, so the component joins the object
        // already configured.
        component->ApplyFields(data.fields);
        if (!data.enabled) component->SetEnabled(false);
        object->AddComponentInstance(std::move(component));
    }
    for (const auto& childNode : node.children) {
        SceneObject* child = SceneObject::Create(childNode.name, object);
        if (!childNode.active) child->SetActive(false);
        Build(childNode, child);
    }
}
}  // namespace

SceneObject* Instantiate(const TemplateNode& node, SceneObject* parent) {
    SceneObject* root = SceneObject::Create(node.name, parent);
    // Built inactive so no component wakes before its siblings and fields exist.
    root->SetActive(false);
    Build(node, root);
    // A node marked inactive leaves its whole tree inactive here.
    root->SetActive(node.active);
    return root;
}

}  // namespace engine
