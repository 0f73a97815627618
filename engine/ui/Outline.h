#pragma once
// The stock outline mesh effect: four copies of the graphic's triangles, moved by
// (±effectDistance.x, ±effectDistance.y) and drawn in the effect colour behind the graphic itself.
// With useGraphicAlpha the copies take the effect colour's alpha times each vertex's own alpha.
// Works on any graphic; four times the triangles, one batch with the graphic. Main thread only.
#include <vector>

#include "engine/ui/Graphic.h"
#include "engine/ui/UiFields.h"

namespace engine {

class Outline : public MeshEffect {
    KELVO_COMPONENT(Outline)
public:
    Color effectColor() const { return m_effectColor; }
    void SetEffectColor(Color c);
    Vector2 effectDistance() const { return m_effectDistance; }
    // Components beyond ±600 are clamped (as far as any screen needs); NaN is refused.
    void SetEffectDistance(Vector2 d);
    bool useGraphicAlpha() const { return m_useGraphicAlpha; }
    void SetUseGraphicAlpha(bool on);

    void ModifyMesh(VertexHelper& vh) override;
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

private:
    Color m_effectColor{0, 0, 0, 0.5f};
    Vector2 m_effectDistance{1, -1};
    bool m_useGraphicAlpha = true;
    std::vector<UiVertex> m_stream, m_out;
};

}  // namespace engine
