/*
 * Keeps an on/off state, shows it through a graphic's alpha, and lets a group hold its active
 * toggles to one on. Clicks, submits and the public setters go through Set, which checks the
 * group's rule, stores the state, has NotifyToggleOn turn the others off, and then tells its own
 * listeners. Loading writes m_isOn directly, and OnEnable later registers with the group and
 * settles conflicts.
 */
#include "engine/ui/Toggle.h"

#include <algorithm>

namespace engine {

void Toggle::Set(bool on, bool notify) {
    if (on == m_isOn) return;
    ToggleGroup* g = group();
    // With toggle A on and B off, clicking A is refused here, while clicking B turns B on and lets
    // the group turn A off.
    if (!on && g && !g->allowSwitchOff && isActiveAndEnabled()) {
        bool another = false;
        for (Toggle* t : g->toggles())
            if (t != this && t->isOn()) another = true;
        if (!another) return;  // the last toggle on in a group that needs one stays on
    }
    m_isOn = on;
    if (on && g && isActiveAndEnabled()) g->NotifyToggleOn(this, notify);
    ShowGraphic();
    if (notify) onValueChanged.Invoke(m_isOn);
}

void Toggle::ShowGraphic() {
    if (Graphic* g = graphic()) {
        Color t = g->tint();
        t.a = m_isOn ? 1.0f : 0.0f;
        g->CrossFadeColor(t, 0, true, true);
    }
}

void Toggle::SetGroup(ToggleGroup* group) {
    // The old group is looked up through m_group, so this must come before the field is
    // overwritten.
    if (ToggleGroup* old = this->group()) old->Unregister(this);
    m_group.Set(group);
    if (group && isActiveAndEnabled()) {
        group->Register(this);
        if (m_isOn) group->NotifyToggleOn(this, true);
    }
}

void Toggle::OnPointerClick(PointerEvent& e) {
    if (e.button != InputButton::Left) return;
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    SetIsOn(!m_isOn);
}

void Toggle::OnSubmit(BaseEventData&) {
    if (isActiveAndEnabled() && IsInteractable()) SetIsOn(!m_isOn);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = group()) {
        g->Register(this);
        // If two toggles are loaded as on, the one enabled later wins; listeners are not told.
        if (m_isOn) g->NotifyToggleOn(this, false);
    }
    ShowGraphic();
}

void Toggle::ApplyFields(const FieldMap& f) {
    Selectable::ApplyFields(f);
    m_isOn = f.GetBool("isOn", m_isOn);
    m_graphic.Read(f, "graphic");
    m_group.Read(f, "group");
}

void Toggle::WriteFields(FieldMap& f) const {
    Selectable::WriteFields(f);
    uifields::Put(f, "isOn", m_isOn);
    m_graphic.Write(f, "graphic", sceneObject());
    m_group.Write(f, "group", sceneObject());
}

void ToggleGroup::Register(Toggle* t) {
    // Each OnEnable registers again, so duplicates are dropped here.
    for (auto& r : m_toggles)
        if (r.get() == t) return;
    m_toggles.emplace_back(t);
}

void ToggleGroup::Unregister(Toggle* t) {
    m_toggles.erase(std::remove_if(m_toggles.begin(), m_toggles.end(), [&](const Ref<Toggle>& r) { return !r || r.get() == t; }),
                    m_toggles.end());
}

// Disabled toggles stay registered but are left out, so they neither count as the one that is on
// nor get turned off.
std::vector<Toggle*> ToggleGroup::toggles() const {
    std::vector<Toggle*> out;
    for (auto& r : m_toggles)
        if (Toggle* t = r.get(); t && t->isActiveAndEnabled()) out.push_back(t);
    return out;
}

bool ToggleGroup::AnyTogglesOn() const {
    for (Toggle* t : toggles())
        if (t->isOn()) return true;
    return false;
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool notify) {
    for (Toggle* t : toggles())
        if (t != toggle && t->isOn()) {
            t->m_isOn = false;
            t->ShowGraphic();
            if (notify) t->onValueChanged.Invoke(false);
        }
}

}  // namespace engine
