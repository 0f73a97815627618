#pragma once
// A value between a minimum and a maximum chosen by pressing or dragging along the slider: the fill
// rectangle's anchors span the part up to the value and the handle sits at it. Values are clamped
// (and rounded with `wholeNumbers`); `onValueChanged` hears every change of the value.
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/UiRect.h"

namespace engine {

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
    KELVO_COMPONENT(Slider)
public:
    enum class Direction : int { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    UiEvent<float> onValueChanged;
    float value() const { return m_value; }
    void SetValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float normalizedValue() const;
    void SetNormalizedValue(float n);
    float minValue() const { return m_min; }
    float maxValue() const { return m_max; }
    void SetMinValue(float v);
    void SetMaxValue(float v);
    bool wholeNumbers() const { return m_whole; }
    void SetWholeNumbers(bool on);
    Direction direction() const { return m_direction; }
    void SetDirection(Direction d);
    UiRect* fillRect() const { return m_fill.Get(sceneObject()); }
    UiRect* handleRect() const { return m_handle.Get(sceneObject()); }
    void SetFillRect(UiRect* r);
    void SetHandleRect(UiRect* r);

    void OnPointerDown(PointerEvent& e) override;
    void OnDrag(PointerEvent& e) override;
    void OnInitializePotentialDrag(PointerEvent& e) override { e.useDragThreshold = false; }
    void OnEnable() override;
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

private:
    void Set(float v, bool notify);
    float Clamp(float v) const;
    void UpdateVisuals();
    void UpdateDrag(const PointerEvent& e);
    float m_min = 0, m_max = 1, m_value = 0;
    bool m_whole = false;
    Direction m_direction = Direction::LeftToRight;
    ObjectField<UiRect> m_fill, m_handle;
};

}  // namespace engine
