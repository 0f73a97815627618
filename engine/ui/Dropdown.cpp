/*
 * Keeps the options and the selected index, mirrors the selection in the caption, and builds the
 * pop-up list on demand. A click or submit runs Show, which copies the template onto the root
 * canvas, adds one row per option and then lays the blocker beneath. A row's toggle leads through
 * OnSelectItem to Set and then Hide; blocker, cancel, disable and destroy go straight to Hide.
 * m_list doubles as the open flag, so it is set early in Show and cleared in Hide.
 */
#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/UiMatrix.h"

namespace engine {

void Dropdown::SetOptions(std::vector<OptionData> options) {
    m_options = std::move(options);
    // Fits the old index to the new options silently: index 4 with three options becomes 2 and
    // listeners are not told.
    Set(m_value, false);
    RefreshShownValue();
}
void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (auto& t : texts) m_options.push_back({t, nullptr});
    // Matters when the list was empty, because index 0 then gains a text to show.
    RefreshShownValue();
}
void Dropdown::AddOptions(const std::vector<OptionData>& options) {
    m_options.insert(m_options.end(), options.begin(), options.end());
    RefreshShownValue();
}
void Dropdown::ClearOptions() {
    m_options.clear();
    m_value = 0;
    RefreshShownValue();
}

void Dropdown::Set(int v, bool notify) {
    // The empty case is split off because clamping to an upper bound of -1 is undefined.
    int clamped = m_options.empty() ? 0 : std::clamp(v, 0, int(m_options.size()) - 1);
    if (clamped == m_value) {
        // The index may be the same while the option behind it has changed, so the caption is
        // refreshed anyway.
        RefreshShownValue();
        return;
    }
    m_value = clamped;
    RefreshShownValue();
    // Told last, so a listener already sees the new value and caption.
    if (notify) onValueChanged.Invoke(m_value);
}

void Dropdown::RefreshShownValue() {
    // m_value can point at nothing, for instance when there are no options; the caption is then
    // emptied and its image switched off.
    const OptionData* o = m_value >= 0 && m_value < int(m_options.size()) ? &m_options[size_t(m_value)] : nullptr;
    if (Text* t = captionText()) t->SetText(o ? o->text : std::string());
    if (Image* i = captionImage()) {
        i->SetSprite(o ? o->image : nullptr);
        i->SetEnabled(o && o->image);
    }
}

// The copy starts beside the template, so Show can measure its size and position under the same
// parent before moving it.
SceneObject* Dropdown::CreateDropdownList(SceneObject* templateObject) {
    return CloneObject(templateObject, templateObject->parent());
}
void Dropdown::DestroyDropdownList(SceneObject* list) { Object::Destroy(list); }
void Dropdown::DestroyBlocker(SceneObject* blocker) { Object::Destroy(blocker); }
SceneObject* Dropdown::CreateItem(SceneObject* itemTemplate) { return CloneObject(itemTemplate, itemTemplate->parent()); }

SceneObject* Dropdown::CreateBlocker(Canvas* rootCanvas) {
    SceneObject* blocker = SceneObject::Create("Blocker", rootCanvas->sceneObject());
    auto* rt = blocker->AddComponent<UiRect>();
    // Anchors at opposite corners with a zero size delta stretch the blocker over the whole root
    // canvas.
    rt->SetAnchors({0, 0}, {1, 1});
    rt->SetSizeDelta({0, 0});
    auto* canvas = blocker->AddComponent<Canvas>();
    canvas->SetOverrideSorting(true);
    // Takes the order from the open list's canvas when there is one, which gives 29999 by default.
    // This relies on Show having set m_list first.
    int order = kListSortingOrder;
    if (SceneObject* l = m_list.get())
        if (auto* lc = l->GetComponent<Canvas>()) order = lc->sortingOrder();
    canvas->SetSortingOrder(order - 1);
    blocker->AddComponent<GraphicRaycaster>();
    auto* image = blocker->AddComponent<Image>();
    image->SetColor({0, 0, 0, 0});
    auto* button = blocker->AddComponent<Button>();
    button->transition = Selectable::Transition::None;
    // The blocker is not a child of the dropdown, so the listener holds a Ref and checks it in
    // case the dropdown is gone.
    Ref<Dropdown> self(this);
    button->onClick.AddListener([self] {
        if (Dropdown* d = self.get()) d->Hide();
    });
    return blocker;
}

void Dropdown::Show() {
    if (!isActiveAndEnabled() || !IsInteractable() || m_list) return;
    UiRect* tmpl = templateRect();
    Text* itemLabel = itemText();
    if (!tmpl) {
        Log::Warning("Dropdown '" + sceneObject()->Path() + "': no template, the list cannot open");
        return;
    }
    // The item is the object with the toggle above the item text (or image).
    SceneObject* itemTemplate = nullptr;
    SceneObject* probe = itemLabel ? itemLabel->sceneObject() : itemImage() ? itemImage()->sceneObject() : nullptr;
    // Climbs from the label or image up to and including the template's own object. With neither
    // set, the loop is skipped and the warning below follows.
    for (SceneObject* o = probe; o && o != tmpl->sceneObject()->parent(); o = o->parent())
        if (o->GetComponent<Toggle>()) {
            itemTemplate = o;
            break;
        }
    if (!itemTemplate) {
        Log::Warning("Dropdown '" + sceneObject()->Path() + "': the template has no item with a toggle");
        return;
    }
    Canvas* myCanvas = nullptr;
    for (SceneObject* o = sceneObject(); o && !myCanvas; o = o->parent()) myCanvas = o->GetComponent<Canvas>();
    if (!myCanvas) return;
    Canvas* root = myCanvas->rootCanvas();
    // Paths are taken relative to the template and item so that the same places can be found again
    // inside the copies.
    std::string itemPath = uifields::RelativePath(tmpl->sceneObject(), itemTemplate);
    std::string labelPath = itemLabel ? uifields::RelativePath(itemTemplate, itemLabel->sceneObject()) : std::string();
    std::string imagePath = itemImage() ? uifields::RelativePath(itemTemplate, itemImage()->sceneObject()) : std::string();

    SceneObject* list = CreateDropdownList(tmpl->sceneObject());
    if (!list) return;
    list->SetName("Dropdown List");
    // Recorded before activation and the virtual CreateItem steps, so a Hide called from any of
    // them can find and destroy the list.
    m_list = Ref<SceneObject>(list);
    list->SetActive(true);
    // Move the list to the root canvas, keeping where it shows and its size.
    auto* lrt = list->GetComponent<UiRect>();
    // Size and pivot position are read before the move, because anchors resolve against the parent
    // and the parent is about to change.
    Vector2 size = lrt ? lrt->size() : Vector2{};
    UiMatrix before = UiMatrix::LocalToWorld(list);
    Vector3 worldPivot{before.m[0][3], before.m[1][3], before.m[2][3]};
    list->SetParent(root->sceneObject(), false);
    if (lrt) {
        Vector3 lp = root->sceneObject()->InverseTransformPoint(worldPivot);
        auto* rootRect = root->sceneObject()->GetComponent<UiRect>();
        Rect rr = rootRect ? rootRect->rect() : Rect{};
        // With both anchors at the centre, the size delta is the size itself and the position
        // counts from the middle of the root. For a root rect starting at x 0 and 800 wide, a
        // local x of 120 becomes -280.
        lrt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
        lrt->SetSizeDelta(size);
        lrt->SetAnchoredPosition({lp.x - (rr.x + rr.width * 0.5f), lp.y - (rr.y + rr.height * 0.5f)});
    }
    auto* listCanvas = list->GetComponent<Canvas>();
    if (!listCanvas) listCanvas = list->AddComponent<Canvas>();
    listCanvas->SetOverrideSorting(true);
    listCanvas->SetSortingOrder(kListSortingOrder);
    if (!list->GetComponent<GraphicRaycaster>()) list->AddComponent<GraphicRaycaster>();

    SceneObject* listItem = uifields::FindRelative(list, itemPath);
    if (listItem) {
        // The copied item serves only as the pattern for the rows, so it is kept inactive and does
        // not show as an extra row.
        listItem->SetActive(false);
        auto* itemRect = listItem->GetComponent<UiRect>();
        float itemHeight = itemRect ? itemRect->size().y : 0;
        Vector2 start = itemRect ? itemRect->anchoredPosition() : Vector2{};
        for (int i = 0; i < int(m_options.size()); ++i) {
            SceneObject* item = CreateItem(listItem);
            if (!item) continue;
            item->SetName("Item " + std::to_string(i) + ": " + m_options[size_t(i)].text);
            item->SetActive(true);
            // Rows go downwards: with a start of -10 and a height of 20 they sit at -10, -30 and
            // -50. Placement uses the option index, so a row that CreateItem declined leaves a
            // gap.
            if (auto* r = item->GetComponent<UiRect>()) r->SetAnchoredPosition({start.x, start.y - itemHeight * float(i)});
            if (!labelPath.empty())
                if (SceneObject* l = uifields::FindRelative(item, labelPath))
                    if (auto* t = l->GetComponent<Text>()) t->SetText(m_options[size_t(i)].text);
            if (!imagePath.empty())
                if (SceneObject* l = uifields::FindRelative(item, imagePath))
                    if (auto* img = l->GetComponent<Image>()) {
                        img->SetSprite(m_options[size_t(i)].image);
                        img->SetEnabled(m_options[size_t(i)].image != nullptr);
                    }
            if (auto* toggle = item->GetComponent<Toggle>()) {
                // Set silently and before the listener is added, otherwise marking the selected
                // row would choose it and close the list while it is being built.
                toggle->SetIsOnWithoutNotify(i == m_value);
                Ref<Dropdown> self(this);
                // The `on` state is ignored, so a click that turns the selected row off still
                // closes the list; Set then finds the same value and does not notify.
                toggle->onValueChanged.AddListener([self, i](bool on) {
                    if (Dropdown* d = self.get()) d->OnSelectItem(i);
                });
            }
        }
        // The item's parent (the content) grows to hold every item.
        if (SceneObject* contentObject = listItem->parent(); contentObject && contentObject != list)
            if (auto* content = contentObject->GetComponent<UiRect>()) {
                Vector2 d = content->sizeDelta();
                // Adds the difference instead of setting the height, since the size delta equals
                // the size only without stretched anchors. Five rows of 20 in a content 28 high
                // add 72; fewer rows can shrink it.
                float extra = itemHeight * float(m_options.size()) - content->size().y;
                content->SetSizeDelta({d.x, d.y + extra});
            }
    }
    if (!m_list) return;  // a derived step may have hidden it
    SceneObject* blocker = CreateBlocker(root);
    m_blocker = Ref<SceneObject>(blocker);
}

// May be called when nothing is open, as each object is checked before it is destroyed. Clearing
// both references lets Show open a new list.
void Dropdown::Hide() {
    if (SceneObject* l = m_list.get()) DestroyDropdownList(l);
    if (SceneObject* b = m_blocker.get()) DestroyBlocker(b);
    m_list.Reset();
    m_blocker.Reset();
}

void Dropdown::OnSelectItem(int index) {
    // Listeners run while the list is still open, so IsExpanded is true for them and a Show from a
    // listener does nothing unless that listener hid the list first.
    Set(index, true);
    Hide();
}

void Dropdown::OnPointerClick(PointerEvent& e) {
    if (e.button == InputButton::Left) Show();
}
void Dropdown::OnSubmit(BaseEventData&) { Show(); }

void Dropdown::OnEnable() {
    Selectable::OnEnable();
    // Show activates its copy itself, so the template can stay hidden from here on.
    if (UiRect* t = templateRect()) t->sceneObject()->SetActive(false);
    RefreshShownValue();
}
void Dropdown::OnDisable() {
    Selectable::OnDisable();
    // The open list hangs under the root canvas, not under this object, so it would stay on screen
    // unless closed here.
    Hide();
}
void Dropdown::OnDestroy() { Hide(); }

void Dropdown::ApplyFields(const FieldMap& f) {
    Selectable::ApplyFields(f);
    if (f.Has("options")) {
        // A present key replaces the whole list with text-only options; without the key the
        // current options stay.
        m_options.clear();
        for (auto& t : f.GetStrings("options")) m_options.push_back({t, nullptr});
    }
    // Read after the options because it is clamped against them; with no options the number is
    // kept as it is. Neither caption nor listeners are updated here; OnEnable refreshes the
    // caption.
    m_value = int(f.GetInt("value", m_value));
    if (!m_options.empty()) m_value = std::clamp(m_value, 0, int(m_options.size()) - 1);
    m_template.Read(f, "template");
    m_captionText.Read(f, "captionText");
    m_captionImage.Read(f, "captionImage");
    m_itemText.Read(f, "itemText");
    m_itemImage.Read(f, "itemImage");
}

void Dropdown::WriteFields(FieldMap& f) const {
    Selectable::WriteFields(f);
    std::vector<std::string> texts;
    // Only the texts are written, in option order, so the stored value keeps matching its entry.
    for (auto& o : m_options) texts.push_back(o.text);
    f.values["options"] = texts;
    uifields::Put(f, "value", int64_t(m_value));
    m_template.Write(f, "template", sceneObject());
    m_captionText.Write(f, "captionText", sceneObject());
    m_captionImage.Write(f, "captionImage", sceneObject());
    m_itemText.Write(f, "itemText", sceneObject());
    m_itemImage.Write(f, "itemImage", sceneObject());
}

}  // namespace engine
