#pragma once
// Base of the interactive controls: interactable (also through groups above), a target graphic
// tinted by state (normal, highlighted, pressed, selected, disabled) instantly or over a fade, and
// the pointer/selection bookkeeping that decides the state.
#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiFields.h"

namespace engine {

// One colour per selection state, each multiplied by colorMultiplier before the fade. With the
// defaults, Highlighted and Selected look the same.
struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
    Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
    Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
    Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
    float colorMultiplier = 1;
    // Passed on as the length of the fade for state changes; OnEnable uses 0 instead.
    float fadeDuration = 0.1f;
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    enum class Transition : int { None = 0, ColorTint = 1 };
    enum class SelectionState : int { Normal, Highlighted, Pressed, Selected, Disabled };

    // The control's own switch alone; a group above may still block it, which IsInteractable()
    // takes into account.
    bool interactable() const { return m_interactable; }
    void SetInteractable(bool on);
    // Interactable itself and allowed by every group above.
    bool IsInteractable() const;
    Transition transition = Transition::ColorTint;
    ColorBlock colors;
    Graphic* targetGraphic() const { return m_targetGraphic.Get(sceneObject()); }
    // Only stores the reference; the new graphic gets its tint at the next UpdateState.
    void SetTargetGraphic(Graphic* g) { m_targetGraphic.Set(g); }
    SelectionState currentSelectionState() const;

    void OnPointerDown(PointerEvent& e) override;
    void OnPointerUp(PointerEvent& e) override;
    void OnPointerEnter(PointerEvent& e) override;
    void OnPointerExit(PointerEvent& e) override;
    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    uint32_t WantedCallbacks() const override { return 0; }

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

protected:
    void UpdateState(bool instant);
    // Written by the event handlers and cleared together in OnDisable.
    bool m_pointerDown = false, m_pointerInside = false, m_selected = false;

private:
    bool m_interactable = true;
    ObjectField<Graphic> m_targetGraphic;
};

}  // namespace engine
