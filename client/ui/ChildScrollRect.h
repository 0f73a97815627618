#pragma once
// An inner scroll view (a vertical list on a page) that hands sideways swipes to a paging parent.
// The first drag step decides: mostly sideways (|dx| > |dy|), the inner scroll view is switched off
// for the drag and the begin-drag and drag steps go to `parentScrollRect`; at the drag's end the
// parent's ScrollPageControl snaps to a page and the inner view is switched on again (the parent is
// not told the drag ended). Otherwise the inner view keeps the drag. `BeginFunc`, shared by every
// inner list, hears each press and each drag start. Sits beside the inner scroll view. Main thread.
#include <functional>

#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class ChildScrollRect : public engine::Component,
                        public engine::IPointerDownHandler,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler {
    KELVO_COMPONENT(ChildScrollRect)
public:
    static inline std::function<void()> BeginFunc;

    engine::ScrollRect* parentScrollRect() const { return m_parent.Get(sceneObject()); }
    void SetParentScrollRect(engine::ScrollRect* parent) { m_parent.Set(parent); }
    bool shouldSendEvent = false;

    void OnPointerDown(engine::PointerEvent& e) override;
    void OnBeginDrag(engine::PointerEvent& e) override;
    void OnDrag(engine::PointerEvent& e) override;
    void OnEndDrag(engine::PointerEvent& e) override;
    void OnDisable() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override { m_parent.Read(fields, "parentScrollRect"); }
    void WriteFields(engine::FieldMap& fields) const override { m_parent.Write(fields, "parentScrollRect", sceneObject()); }

private:
    engine::ObjectField<engine::ScrollRect> m_parent;
};

}  // namespace kelvo
