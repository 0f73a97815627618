#pragma once
// An on/off control: a click flips `isOn` and tells `onValueChanged`; the check graphic shows only
// while on. Toggles in one ToggleGroup are exclusive (one on; all off only when the group allows).
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
    KELVO_COMPONENT(Toggle)
public:
    UiEvent<bool> onValueChanged;
    bool isOn() const { return m_isOn; }
    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }
    Graphic* graphic() const { return m_graphic.Get(sceneObject()); }
    void SetGraphic(Graphic* g) {
        m_graphic.Set(g);
        ShowGraphic();
    }
    ToggleGroup* group() const { return m_group.Get(sceneObject()); }
    void SetGroup(ToggleGroup* group);

    void OnPointerClick(PointerEvent& e) override;
    void OnSubmit(BaseEventData& e) override;
    void OnEnable() override;
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

private:
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    void ShowGraphic();
    bool m_isOn = true;
    ObjectField<Graphic> m_graphic;
    ObjectField<ToggleGroup> m_group;
};

class ToggleGroup : public Component {
    KELVO_COMPONENT(ToggleGroup)
public:
    bool allowSwitchOff = false;
    // Turns the other toggles of the group off.
    void NotifyToggleOn(Toggle* toggle, bool notify);
    bool AnyTogglesOn() const;
    std::vector<Toggle*> toggles() const;
    void Register(Toggle* t);
    void Unregister(Toggle* t);
    void ApplyFields(const FieldMap& f) override { allowSwitchOff = f.GetBool("allowSwitchOff", allowSwitchOff); }
    void WriteFields(FieldMap& f) const override { uifields::Put(f, "allowSwitchOff", allowSwitchOff); }
    uint32_t WantedCallbacks() const override { return 0; }

private:
    std::vector<Ref<Toggle>> m_toggles;
};

}  // namespace engine
