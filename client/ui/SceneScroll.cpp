/*
 * Turns a progress value into a horizontal offset for the layers below it. Start measures the
 * distance available, LateUpdate notices a changed progress, and UpdateProgress hands the offset
 * to each layer's Place.
 */
#include "client/ui/SceneScroll.h"

#include <algorithm>
#include <cmath>

#include "client/ui/SceneScrollChild.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

namespace {
float WidthOf(const engine::SceneObject* o) {
    auto* r = o ? o->GetComponent<engine::UiRect>() : nullptr;
    return r ? r->size().x : 0;
}
}  // namespace

void SceneScroll::Start() {
    // The starting progress counts as already applied, so the layers stay put until the value
    // changes.
    last = progress;
    engine::SceneObject* root = engine::SceneObject::Find("RootCanvas");
    if (!root) engine::Log::Warning("SceneScroll '" + sceneObject()->Path() + "': no object \"RootCanvas\"; the background stays");
    // A background 2400 wide over a root 1920 wide gives 480, so progress 0.5 means an offset of
    // 240.
    range = root ? std::max(WidthOf(sceneObject()) - WidthOf(root), 0.0f) : 0;
}

void SceneScroll::LateUpdate() {
    if (progress == last) return;
    last = progress;
    UpdateProgress();
}

void SceneScroll::UpdateProgress() { UpdateProgress(range * progress); }

void SceneScroll::UpdateProgress(float offset) {
    if (!std::isfinite(offset)) return;
    for (SceneScrollChild* child : sceneObject()->GetComponentsInChildren<SceneScrollChild>(true)) child->Place(offset);
}

void SceneScroll::ApplyFields(const engine::FieldMap& f) {
    const double p = f.GetNumber("progress", progress);
    if (std::isfinite(p)) progress = float(p);
}

void SceneScroll::WriteFields(engine::FieldMap& f) const { engine::uifields::Put(f, "progress", double(progress)); }

}  // namespace kelvo
