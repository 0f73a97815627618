#pragma once
// How UI components travel as data (templates, scenes, copies of a live object): every UI
// component reads its authored fields with ApplyFields and writes the same keys with WriteFields
// (both on Component),
// so a tree can be snapshotted into a TemplateNode and instantiated again. References to other
// objects are stored as paths relative to the component's own object ("Viewport/Content",
// "../Label"), so a copy of a subtree refers to its own parts.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

namespace engine {

namespace uifields {
Vector2 GetVector2(const FieldMap& f, const std::string& key, Vector2 fallback);
Vector3 GetVector3(const FieldMap& f, const std::string& key, Vector3 fallback);
Color GetColor(const FieldMap& f, const std::string& key, Color fallback);
Rect GetRect(const FieldMap& f, const std::string& key, Rect fallback);
void Put(FieldMap& f, const std::string& key, Vector2 v);
void Put(FieldMap& f, const std::string& key, Vector3 v);
void Put(FieldMap& f, const std::string& key, Color v);
void Put(FieldMap& f, const std::string& key, Rect v);
inline void Put(FieldMap& f, const std::string& key, double v) { f.values[key] = v; }
inline void Put(FieldMap& f, const std::string& key, bool v) { f.values[key] = v; }
inline void Put(FieldMap& f, const std::string& key, int64_t v) { f.values[key] = v; }
inline void Put(FieldMap& f, const std::string& key, std::string v) { f.values[key] = std::move(v); }

// Resolves "A/B", "../C", "." relative to `from`; null when any step is missing.
SceneObject* FindRelative(SceneObject* from, std::string_view path);
// The path FindRelative resolves back to `to` from `from` ("." for the object itself); empty when
// they are in different trees.
std::string RelativePath(const SceneObject* from, const SceneObject* to);
}  // namespace uifields

// A reference to a component elsewhere in the tree, authored as a relative path and resolved on
// first use. Setting it directly keeps the object; the path is recomputed when written out.
template <class T>
class ObjectField {
public:
    void Set(T* target) {
        m_ref = Ref<T>(target);
        m_path.clear();
        m_resolved = true;
    }
    void SetPath(std::string path) {
        m_path = std::move(path);
        m_ref.Reset();
        m_resolved = m_path.empty();
    }
    T* Get(SceneObject* owner) const {
        if (!m_resolved) {
            m_resolved = true;
            if (auto* o = uifields::FindRelative(owner, m_path)) m_ref = Ref<T>(o->GetComponent<T>());
        }
        return m_ref.get();
    }
    void Read(const FieldMap& f, const std::string& key) {
        if (f.Has(key)) SetPath(f.GetString(key));
    }
    void Write(FieldMap& f, const std::string& key, const SceneObject* owner) const {
        std::string path = m_path;
        if (T* t = m_ref.get()) path = uifields::RelativePath(owner, t->sceneObject());
        if (!path.empty()) f.values[key] = path;
    }

private:
    mutable Ref<T> m_ref;
    std::string m_path;
    mutable bool m_resolved = true;
};

// Snapshot of a live subtree as data: names, active flags, transforms and every component that
// writes its fields (others are recreated from their type name with default fields).
TemplateNode CaptureTree(const SceneObject* root);
// A copy of `original` under `parent`, built from CaptureTree.
SceneObject* CloneObject(const SceneObject* original, SceneObject* parent);

}  // namespace engine
