/*
 * Turns pointer, selection and interactable changes into one tint on the target graphic. The event
 * handlers and SetInteractable store a flag and then call UpdateState, which asks
 * currentSelectionState for the winning state and starts a colour fade. OnEnable applies the tint
 * with no fade, and OnDisable clears the flags and puts the graphic back to white.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"

namespace engine {

void Selectable::SetInteractable(bool on) {
    if (on == m_interactable) return;
    // Stored before the selection is cleared, so a state update that runs during the clearing
    // already finds the control disabled.
    m_interactable = on;
    if (!on) {
        if (auto* es = EventSystem::current(); es && es->currentSelectedObject() == sceneObject())
            es->SetSelectedObject(nullptr);
    }
    UpdateState(false);
}

bool Selectable::IsInteractable() const { return m_interactable && CanvasGroup::AllowsInteraction(sceneObject()); }

// The order of the tests is the priority: a selected control under the pointer shows Selected, and
// while pressed it shows Pressed. The pointer flags are kept even when the result is Disabled, so
// they count again once interaction returns.
Selectable::SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (m_pointerDown) return SelectionState::Pressed;
    if (m_selected) return SelectionState::Selected;
    if (m_pointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::UpdateState(bool instant) {
    if (transition != Transition::ColorTint || !isActiveAndEnabled()) return;
    Graphic* g = targetGraphic();
    if (!g) return;
    Color c = colors.normalColor;
    switch (currentSelectionState()) {
        case SelectionState::Highlighted: c = colors.highlightedColor; break;
        case SelectionState::Pressed: c = colors.pressedColor; break;
        case SelectionState::Selected: c = colors.selectedColor; break;
        case SelectionState::Disabled: c = colors.disabledColor; break;
        default: break;
    }
    // The multiplier scales alpha too: at 2, a disabled alpha of 0.502 is passed on as 1.004.
    float m = colors.colorMultiplier;
    g->CrossFadeColor({c.r * m, c.g * m, c.b * m, c.a * m}, instant ? 0 : colors.fadeDuration, true, true);
}

void Selectable::OnPointerDown(PointerEvent& e) {
    if (e.button != InputButton::Left) return;
    m_pointerDown = true;
    UpdateState(false);
}
void Selectable::OnPointerUp(PointerEvent& e) {
    if (e.button != InputButton::Left) return;
    m_pointerDown = false;
    UpdateState(false);
}
void Selectable::OnPointerEnter(PointerEvent&) {
    m_pointerInside = true;
    UpdateState(false);
}
void Selectable::OnPointerExit(PointerEvent&) {
    m_pointerInside = false;
    UpdateState(false);
}
void Selectable::OnSelect(BaseEventData&) {
    m_selected = true;
    UpdateState(false);
}
void Selectable::OnDeselect(BaseEventData&) {
    m_selected = false;
    UpdateState(false);
}

// A target that is already set wins; otherwise a Graphic on the same object is used, if there is
// one.
void Selectable::Awake() {
    if (!targetGraphic() && sceneObject())
        if (auto* g = sceneObject()->GetComponent<Graphic>()) m_targetGraphic.Set(g);
}
void Selectable::OnEnable() { UpdateState(true); }
void Selectable::OnDisable() {
    // Without this, a control disabled while pressed would come back in the Pressed state.
    m_pointerDown = m_pointerInside = m_selected = false;
    // Goes to the graphic directly, since UpdateState returns early for an inactive control and
    // for Transition::None.
    if (Graphic* g = targetGraphic()) g->CrossFadeColor({1, 1, 1, 1}, 0, true, true);
}

void Selectable::ApplyFields(const FieldMap& f) {
    using namespace uifields;
    m_interactable = f.GetBool("interactable", m_interactable);
    // Zero means None and any other number means ColorTint, so 2 also reads as ColorTint.
    transition = f.GetInt("transition", int(transition)) == 0 ? Transition::None : Transition::ColorTint;
    colors.normalColor = GetColor(f, "normalColor", colors.normalColor);
    colors.highlightedColor = GetColor(f, "highlightedColor", colors.highlightedColor);
    colors.pressedColor = GetColor(f, "pressedColor", colors.pressedColor);
    colors.selectedColor = GetColor(f, "selectedColor", colors.selectedColor);
    colors.disabledColor = GetColor(f, "disabledColor", colors.disabledColor);
    colors.colorMultiplier = float(f.GetNumber("colorMultiplier", colors.colorMultiplier));
    colors.fadeDuration = float(f.GetNumber("fadeDuration", colors.fadeDuration));
    m_targetGraphic.Read(f, "targetGraphic");
}

void Selectable::WriteFields(FieldMap& f) const {
    using namespace uifields;
    Put(f, "interactable", m_interactable);
    Put(f, "transition", int64_t(transition));
    Put(f, "normalColor", colors.normalColor);
    Put(f, "highlightedColor", colors.highlightedColor);
    Put(f, "pressedColor", colors.pressedColor);
    Put(f, "selectedColor", colors.selectedColor);
    Put(f, "disabledColor", colors.disabledColor);
    Put(f, "colorMultiplier", double(colors.colorMultiplier));
    Put(f, "fadeDuration", double(colors.fadeDuration));
    m_targetGraphic.Write(f, "targetGraphic", sceneObject());
}

}  // namespace engine
