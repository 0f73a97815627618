#pragma once
// An authored list of the objects a screen's script works with (by path in data, so a copy of the
// screen lists its own objects); nothing happens at run time beyond keeping the list. A path that
// does not resolve reads as an empty entry. Main thread only.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class UIRefRoot : public engine::Component {
    KELVO_COMPONENT(UIRefRoot)
public:
    // The listed objects in order; null for entries that are gone or never resolved.
    std::vector<engine::SceneObject*> Objects() const;
    void SetObjects(const std::vector<engine::SceneObject*>& objects);

    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    struct Entry {
        engine::Ref<engine::SceneObject> object;
        std::string path;
    };
    mutable std::vector<Entry> m_objects;
};

}  // namespace kelvo
