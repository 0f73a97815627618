/*
 * Keeps a list of objects that arrives as paths and turns into references on first use.
 * ApplyFields only stores the paths, Objects() looks them up, and WriteFields turns references
 * back into paths.
 */
#include "client/ui/UIRefRoot.h"

namespace kelvo {

std::vector<engine::SceneObject*> UIRefRoot::Objects() const {
    std::vector<engine::SceneObject*> out;
    out.reserve(m_objects.size());
    for (Entry& e : m_objects) {
        if (!e.object && !e.path.empty()) {
            e.object = engine::Ref<engine::SceneObject>(engine::uifields::FindRelative(sceneObject(), e.path));
            // Cleared whether or not the lookup succeeded, so a path is tried once and a miss
            // reads as null from then on.
            e.path.clear();
        }
        out.push_back(e.object.get());
    }
    return out;
}

void UIRefRoot::SetObjects(const std::vector<engine::SceneObject*>& objects) {
    m_objects.clear();
    for (engine::SceneObject* o : objects)
        m_objects.push_back({engine::Ref<engine::SceneObject>(engine::Object::IsNullOrDestroyed(o) ? nullptr : o), {}});
}

void UIRefRoot::ApplyFields(const engine::FieldMap& f) {
    // Data without the key keeps the current list; an empty list under the key clears it.
    if (!f.Has("Objects")) return;
    m_objects.clear();
    for (const std::string& path : f.GetStrings("Objects")) m_objects.push_back({{}, path});
}

void UIRefRoot::WriteFields(engine::FieldMap& f) const {
    std::vector<std::string> paths;
    for (const Entry& e : m_objects)
        paths.push_back(e.object ? engine::uifields::RelativePath(sceneObject(), e.object.get()) : e.path);
    f.values["Objects"] = paths;
}

}  // namespace kelvo
