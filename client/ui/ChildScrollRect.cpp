/*
 * Routes a whole drag either to the inner scroll view or to its parent, as chosen in OnBeginDrag.
 * shouldSendEvent carries that choice to the later handlers, and OnEndDrag and OnDisable use it to
 * know that the inner view has to be switched on again.
 */
#include "client/ui/ChildScrollRect.h"

#include <cmath>

#include "client/ui/ScrollPageControl.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

namespace {
void CallBegin() {
    // Called through a copy, so the callback may replace BeginFunc while it runs.
    if (std::function<void()> f = ChildScrollRect::BeginFunc) f();
}
engine::ScrollRect* Own(const engine::Component& c) { return c.sceneObject()->GetComponent<engine::ScrollRect>(); }
}  // namespace

void ChildScrollRect::OnPointerDown(engine::PointerEvent&) { CallBegin(); }

void ChildScrollRect::OnBeginDrag(engine::PointerEvent& e) {
    CallBegin();
    shouldSendEvent = false;
    engine::ScrollRect* parent = parentScrollRect();
    // A tie counts as vertical: a delta of (5, 5) stays with the inner view, (6, -5) goes to the
    // parent.
    if (!parent || std::fabs(e.delta.x) <= std::fabs(e.delta.y)) return;
    shouldSendEvent = true;
    if (engine::ScrollRect* own = Own(*this)) own->SetEnabled(false);
    parent->OnBeginDrag(e);
}

void ChildScrollRect::OnDrag(engine::PointerEvent& e) {
    if (!shouldSendEvent) return;
    if (engine::ScrollRect* parent = parentScrollRect()) parent->OnDrag(e);
}

void ChildScrollRect::OnEndDrag(engine::PointerEvent&) {
    if (!shouldSendEvent) return;
    shouldSendEvent = false;
    if (engine::ScrollRect* parent = parentScrollRect())
        if (auto* pager = parent->sceneObject()->GetComponent<ScrollPageControl>()) pager->OnPointerUp();
    if (engine::ScrollRect* own = Own(*this)) own->SetEnabled(true);
}

// Switched off mid-drag (its object hidden), the inner view must not stay off.
void ChildScrollRect::OnDisable() {
    if (!shouldSendEvent) return;
    shouldSendEvent = false;
    if (engine::ScrollRect* own = Own(*this)) own->SetEnabled(true);
}

}  // namespace kelvo
