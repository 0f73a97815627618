#pragma once
// Lets a drag that starts on a chat cell (whose links take clicks) still scroll the chat list: the
// begin-drag, the drag steps (unless `isDown`) and the end-drag go to `Scroll`, and during the drag
// the cell is marked as the dragged cell of the recycling list on Scroll's object, so the list does
// not recycle it while it is out of view; the mark is cleared at the drag's end. Clicks do nothing
// here (the links hear them). `Scroll` defaults to the second scroll view found walking up from
// this object (its own being the first). Main thread only.
#include "client/ui/UICircularScrollView.h"
#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class ChatLinkListener : public engine::Component,
                         public engine::IPointerClickHandler,
                         public engine::IBeginDragHandler,
                         public engine::IDragHandler,
                         public engine::IEndDragHandler {
    KELVO_COMPONENT(ChatLinkListener)
public:
    bool isDown = false;
    engine::ScrollRect* Scroll() const;
    void SetScroll(engine::ScrollRect* scroll) { m_scroll.Set(scroll); }
    engine::SceneObject* cell() const;
    void SetCell(engine::SceneObject* cell) { m_cell = engine::Ref<engine::SceneObject>(cell); }
    CircularScrollView::UICircularScrollView* thisCirScrollRect() const;

    void OnPointerClick(engine::PointerEvent&) override {}
    void OnBeginDrag(engine::PointerEvent& e) override;
    void OnDrag(engine::PointerEvent& e) override;
    void OnEndDrag(engine::PointerEvent& e) override;
    void OnDisable() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    engine::ObjectField<engine::ScrollRect> m_scroll;
    engine::ObjectField<engine::UiRect> m_cellPath;
    engine::Ref<engine::SceneObject> m_cell;
    bool m_dragging = false;
};

}  // namespace kelvo
