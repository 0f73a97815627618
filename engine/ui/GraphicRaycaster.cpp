/*
 * Turns a screen point into hits on one canvas. Raycast moves the point into canvas space once,
 * then walks the canvas's collected entries and drops those that fail a test, with flags first and
 * the walk through ancestor filters last. Each survivor keeps its index in that list as its depth,
 * which decides the order of the hits.
 */
#include "engine/ui/GraphicRaycaster.h"

#include <algorithm>

#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"

namespace engine {

Canvas* GraphicRaycaster::canvas() const { return sceneObject() ? sceneObject()->GetComponent<Canvas>() : nullptr; }

namespace {
bool Inside(Rect r, Vector2 p) { return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height; }

// Walks from the object up to the root, so one enabled filter on an ancestor can refuse the hit
// for everything below it.
bool FiltersAccept(SceneObject* object, Vector2 screen) {
    for (SceneObject* o = object; o; o = o->parent())
        for (auto& c : o->components()) {
            auto* f = dynamic_cast<IRaycastFilter*>(c.get());
            if (f && c->isActiveAndEnabled() && !f->IsRaycastLocationValid(screen)) return false;
        }
    return true;
}

// Counts the canvases strictly above this one, so a root canvas gives 0.
int Nesting(const Canvas* c) {
    int n = 0;
    for (const SceneObject* o = c->sceneObject()->parent(); o; o = o->parent())
        if (o->GetComponent<Canvas>()) ++n;
    return n;
}
}  // namespace

void GraphicRaycaster::Raycast(const PointerEvent& data, std::vector<RayHit>& results) {
    Canvas* c = canvas();
    if (!c || !c->isActiveAndEnabled() || !isActiveAndEnabled()) return;
    const auto& entries = c->CollectEntries();
    UiMatrix worldToCanvas = c->canvasToWorld().Inverse();
    Vector3 pc = worldToCanvas.MultiplyPoint(ScreenToUiWorld(c->sceneObject(), data.position));
    Vector2 canvasPoint{pc.x, pc.y};
    int order = c->renderOrder(), nesting = Nesting(c);
    std::vector<RayHit> hits;
    for (int i = 0; i < int(entries.size()); ++i) {
        const Canvas::Entry& e = entries[size_t(i)];
        Graphic* g = e.ref.get();
        if (!g || e.unmask || !g->raycastTarget() || !e.blocksRaycasts || !g->isActiveAndEnabled()) continue;
        if (e.clip && !Inside(e.clipRect, canvasPoint)) continue;
        if (e.hitClipSet && !Inside(e.hitClip, canvasPoint)) continue;
        // A half turn about y sends the z axis to -1, which is skipped here.
        if (ignoreReversedGraphics && e.toCanvas.MultiplyVector({0, 0, 1}).z < 0) continue;
        // Clips are tested in canvas space, but the graphic tests the point in its own space.
        Vector3 local = e.toCanvas.Inverse().MultiplyPoint(pc);
        if (!g->RaycastLocal({local.x, local.y})) continue;
        if (!FiltersAccept(g->sceneObject(), data.position)) continue;
        RayHit r;
        r.target = Ref<SceneObject>(g->sceneObject());
        r.graphic = Ref<Graphic>(g);
        r.module = this;
        r.depth = i;
        r.sortingOrder = order;
        r.canvasNesting = nesting;
        r.screenPosition = data.position;
        hits.push_back(r);
    }
    // Only the new hits are sorted, so those already in results keep their place.
    std::stable_sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) { return a.depth > b.depth; });
    results.insert(results.end(), hits.begin(), hits.end());
}

}  // namespace engine
