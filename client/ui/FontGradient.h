#pragma once
// A vertical colour gradient on a text (or any graphic): every vertex colour becomes the blend from
// `bottomColor` at the mesh's lowest vertex to `topColor` at its highest, replacing the colour the
// graphic gave it. A mesh with no height takes the bottom colour. Main thread only.
#include "engine/ui/Graphic.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class FontGradient : public engine::MeshEffect {
    KELVO_COMPONENT(FontGradient)
public:
    engine::Color topColor() const { return m_top; }
    engine::Color bottomColor() const { return m_bottom; }
    void SetTopColor(engine::Color c);
    void SetBottomColor(engine::Color c);

    void ModifyMesh(engine::VertexHelper& vh) override;
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    engine::Color m_top{1, 1, 1, 1}, m_bottom{1, 1, 1, 1};
};

}  // namespace kelvo
