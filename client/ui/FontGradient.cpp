/*
 * Recolours a graphic's mesh in two passes, the first finding its lowest and highest vertex, the
 * second blending each vertex between the two colours; the setters ask for a refresh only when a
 * colour really changes.
 */
#include "client/ui/FontGradient.h"

#include <algorithm>

namespace kelvo {

void FontGradient::SetTopColor(engine::Color c) {
    if (c == m_top) return;
    m_top = c;
    Refresh();
}

void FontGradient::SetBottomColor(engine::Color c) {
    if (c == m_bottom) return;
    m_bottom = c;
    Refresh();
}

void FontGradient::ModifyMesh(engine::VertexHelper& vh) {
    if (!isActiveAndEnabled()) return;
    const int count = vh.currentVertCount();
    if (count == 0) return;
    float low = 0, high = 0;
    engine::UiVertex v;
    for (int i = 0; i < count; ++i) {
        vh.PopulateUIVertex(v, i);
        // The first vertex seeds both ends; starting from 0 would stretch the range of a mesh that
        // lies wholly above or below y 0.
        low = i == 0 ? v.position.y : std::min(low, v.position.y);
        high = i == 0 ? v.position.y : std::max(high, v.position.y);
    }
    const float height = high - low;
    for (int i = 0; i < count; ++i) {
        vh.PopulateUIVertex(v, i);
        // With low 10 and height 20, a vertex at y 15 gets t 0.25, a quarter of the way to the top
        // colour.
        const float t = height > 0 ? (v.position.y - low) / height : 0;
        v.color = {m_bottom.r + (m_top.r - m_bottom.r) * t, m_bottom.g + (m_top.g - m_bottom.g) * t,
                   m_bottom.b + (m_top.b - m_bottom.b) * t, m_bottom.a + (m_top.a - m_bottom.a) * t};
        vh.SetUIVertex(v, i);
    }
}

void FontGradient::ApplyFields(const engine::FieldMap& f) {
    m_top = engine::uifields::GetColor(f, "topColor", m_top);
    m_bottom = engine::uifields::GetColor(f, "bottomColor", m_bottom);
}

void FontGradient::WriteFields(engine::FieldMap& f) const {
    engine::uifields::Put(f, "topColor", m_top);
    engine::uifields::Put(f, "bottomColor", m_bottom);
}

}  // namespace kelvo
