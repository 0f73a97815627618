/*
 * Turns a graphic's triangle stream into five passes: four shifted, recoloured copies, then the
 * untouched original. The setters store a value and call Refresh; ModifyMesh reads the stored
 * values whenever it runs and replaces the helper's whole contents.
 */
#include "engine/ui/Outline.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr float kMaxDistance = 600.0f;
}

void Outline::SetEffectColor(Color c) {
    m_effectColor = c;
    Refresh();
}

void Outline::SetEffectDistance(Vector2 d) {
    // Infinity is refused here as well, not clamped to 600, and the finite half of the pair is
    // dropped with it.
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return;
    m_effectDistance = {std::clamp(d.x, -kMaxDistance, kMaxDistance), std::clamp(d.y, -kMaxDistance, kMaxDistance)};
    Refresh();
}

void Outline::SetUseGraphicAlpha(bool on) {
    m_useGraphicAlpha = on;
    Refresh();
}

void Outline::ModifyMesh(VertexHelper& vh) {
    if (!isActiveAndEnabled()) return;
    vh.GetUIVertexStream(m_stream);
    m_out.clear();
    m_out.reserve(m_stream.size() * 5);
    const float dx = m_effectDistance.x, dy = m_effectDistance.y;
    const Vector2 offsets[4] = {{dx, dy}, {dx, -dy}, {-dx, dy}, {-dx, -dy}};
    for (const Vector2& offset : offsets)
        for (const UiVertex& source : m_stream) {
            UiVertex v = source;
            v.position.x += offset.x;
            v.position.y += offset.y;
            Color c = m_effectColor;
            if (m_useGraphicAlpha) c.a *= source.color.a;
            v.color = c;
            m_out.push_back(v);
        }
    // The original triangles go in last, so they draw over the copies.
    m_out.insert(m_out.end(), m_stream.begin(), m_stream.end());
    vh.Clear();
    vh.AddUIVertexTriangleStream(m_out);
}

void Outline::ApplyFields(const FieldMap& f) {
    m_effectColor = uifields::GetColor(f, "effectColor", m_effectColor);
    // Goes through the setter so that loaded distances get the same finite check and clamp.
    SetEffectDistance(uifields::GetVector2(f, "effectDistance", m_effectDistance));
    m_useGraphicAlpha = f.GetBool("useGraphicAlpha", m_useGraphicAlpha);
}

void Outline::WriteFields(FieldMap& f) const {
    uifields::Put(f, "effectColor", m_effectColor);
    uifields::Put(f, "effectDistance", m_effectDistance);
    uifields::Put(f, "useGraphicAlpha", m_useGraphicAlpha);
}

}  // namespace engine
