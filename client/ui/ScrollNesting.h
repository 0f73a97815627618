#pragma once
// Two crossed scroll views (a horizontal row inside a vertical list, or the other way round): the
// drag goes to the inner or the outer one by its first step. Sideways (45 to 135 degrees from up)
// the horizontal view of the two takes it and the vertical one is switched off; otherwise the
// vertical one does. Begin-drag, drag and end-drag are also handed to the outer view (a view that
// is switched off ignores them). While the drag lasts, `cell` is marked as the dragged cell of the
// recycling list on the outer view, so the list keeps it alive; at the end both views are switched
// on again and the mark is cleared.
//
// `anotherScrollRect` defaults to the second scroll view found walking up from this object (its own
// being the first). Sits beside the inner scroll view. Main thread only.
#include "client/ui/UICircularScrollView.h"
#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class ScrollNesting : public engine::Component,
                      public engine::IBeginDragHandler,
                      public engine::IDragHandler,
                      public engine::IEndDragHandler {
    KELVO_COMPONENT(ScrollNesting)
public:
    bool thisIsUpAndDown = true;
    engine::SceneObject* cell() const;
    void SetCell(engine::SceneObject* cell) { m_cell = engine::Ref<engine::SceneObject>(cell); }
    engine::ScrollRect* anotherScrollRect() const;
    void SetAnotherScrollRect(engine::ScrollRect* r) { m_another.Set(r); }
    engine::ScrollRect* thisScrollRect() const { return sceneObject()->GetComponent<engine::ScrollRect>(); }
    CircularScrollView::UICircularScrollView* anotherCirScrollRect() const;

    void OnBeginDrag(engine::PointerEvent& e) override;
    void OnDrag(engine::PointerEvent& e) override;
    void OnEndDrag(engine::PointerEvent& e) override;
    void OnDisable() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    void Restore();
    engine::ObjectField<engine::ScrollRect> m_another;
    engine::ObjectField<engine::UiRect> m_cellPath;
    engine::Ref<engine::SceneObject> m_cell;
    bool m_dragging = false;
};

}  // namespace kelvo
