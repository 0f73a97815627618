#pragma once
// A drop-down: shows the selected option's text (and picture) in its caption; a click opens a list
// built on show from the (inactive) template — a copy of it named "Dropdown List" on the root
// canvas, drawn above everything, with one copy of the item per option, the selected one toggled
// on — and a full-screen "Blocker" just below the list that closes it when clicked elsewhere.
// Choosing an item sets `value`, tells `onValueChanged` and hides the list; hiding destroys list and
// blocker. The list and blocker are made and destroyed through virtual steps, so a derived
// drop-down can act when they appear.
#include <memory>
#include <string>
#include <vector>

#include "engine/packs/Sprite.h"
#include "engine/ui/Image.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class Canvas;

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
    KELVO_COMPONENT(Dropdown)
public:
    struct OptionData {
        std::string text;
        std::shared_ptr<Sprite> image;
    };

    UiEvent<int> onValueChanged;
    const std::vector<OptionData>& options() const { return m_options; }
    void SetOptions(std::vector<OptionData> options);
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptions(const std::vector<OptionData>& options);
    void ClearOptions();
    int value() const { return m_value; }
    // Clamped to the options; notifies when it changed.
    void SetValue(int v) { Set(v, true); }
    void SetValueWithoutNotify(int v) { Set(v, false); }
    void RefreshShownValue();

    UiRect* templateRect() const { return m_template.Get(sceneObject()); }
    void SetTemplate(UiRect* r) { m_template.Set(r); }
    Text* captionText() const { return m_captionText.Get(sceneObject()); }
    void SetCaptionText(Text* t) { m_captionText.Set(t); }
    Image* captionImage() const { return m_captionImage.Get(sceneObject()); }
    void SetCaptionImage(Image* i) { m_captionImage.Set(i); }
    Text* itemText() const { return m_itemText.Get(sceneObject()); }
    void SetItemText(Text* t) { m_itemText.Set(t); }
    Image* itemImage() const { return m_itemImage.Get(sceneObject()); }
    void SetItemImage(Image* i) { m_itemImage.Set(i); }

    void Show();
    void Hide();
    bool IsExpanded() const { return static_cast<bool>(m_list); }
    SceneObject* list() const { return m_list.get(); }
    SceneObject* blocker() const { return m_blocker.get(); }
    // Sort order of the open list's canvas (the blocker sits one below).
    static constexpr int kListSortingOrder = 30000;

    void OnPointerClick(PointerEvent& e) override;
    void OnSubmit(BaseEventData& e) override;
    void OnCancel(BaseEventData& e) override { Hide(); }
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

protected:
    virtual SceneObject* CreateDropdownList(SceneObject* templateObject);
    virtual void DestroyDropdownList(SceneObject* list);
    virtual SceneObject* CreateBlocker(Canvas* rootCanvas);
    virtual void DestroyBlocker(SceneObject* blocker);
    virtual SceneObject* CreateItem(SceneObject* itemTemplate);

private:
    void Set(int v, bool notify);
    void OnSelectItem(int index);
    std::vector<OptionData> m_options;
    int m_value = 0;
    ObjectField<UiRect> m_template;
    ObjectField<Text> m_captionText, m_itemText;
    ObjectField<Image> m_captionImage, m_itemImage;
    Ref<SceneObject> m_list, m_blocker;
};

}  // namespace engine
