#include "engine/ui/UiUpdate.h"

#include <algorithm>
#include <memory>

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"

namespace engine {

namespace {

struct State {
    uint64_t playerSerial = 0;
    std::vector<Ref<UiRect>> dirtyRects;
    std::vector<Ref<Graphic>> dirtyGraphics;
    std::vector<Ref<Canvas>> canvases;
    UiUpdate::Submitter submitter;
    UiUpdate::Stats stats;      // this frame's, so far
    UiUpdate::Stats lastStats;  // the last whole frame's
    bool inLayout = false;
    int64_t doneFrame = -1;
    const void* surfaceOwner = nullptr;
    UiUpdate::Surface surface;
    // Reused by every layout pass, so moving a rectangle allocates nothing once it has grown.
    struct Pending {
        int depth;
        int seq;  // marking order: keeps equal depths in the order they were marked
        UiRect* rect;
    };
    std::vector<Pending> order;
    std::vector<Ref<Graphic>> rebuilding;
    struct BeforePass {
        int handle;
        std::shared_ptr<std::function<void()>> step;
    };
    std::vector<BeforePass> beforePass;  // ascending handles
    int nextBeforePass = 0;
};

State& S() {
    static State state;
    return state;
}

// Drops what belonged to an earlier player and hooks the pass into the current one.
State& Current() {
    State& s = S();
    Player* p = Player::TryCurrent();
    if (p && p->serial() != s.playerSerial) {
        s.playerSerial = p->serial();
        s.dirtyRects.clear();
        s.dirtyGraphics.clear();
        s.canvases.clear();
        s.stats = {};
        s.lastStats = {};
        s.doneFrame = -1;
        s.beforePass.clear();
        p->AddSystem(Phase::Render, [] { UiUpdate::PerformUpdateOnce(); });
    }
    return s;
}

// Counts the object itself: a root gives 1, its child 2, and null 0.
int Depth(const SceneObject* o) {
    int d = 0;
    for (; o; o = o->parent()) ++d;
    return d;
}

}  // namespace

void UiUpdate::Install() { Current(); }

// The same rectangle may be queued twice; the layoutDirty checks in EnsureLayout drop the repeat.
void UiUpdate::MarkLayoutDirty(UiRect* rect) { Current().dirtyRects.emplace_back(rect); }
void UiUpdate::MarkGraphicDirty(Graphic* graphic) { Current().dirtyGraphics.emplace_back(graphic); }

void UiUpdate::RegisterCanvas(Canvas* canvas) {
    auto& list = Current().canvases;
    for (auto& c : list)
        if (c.get() == canvas) return;
    list.emplace_back(canvas);
}

void UiUpdate::UnregisterCanvas(Canvas* canvas) {
    auto& list = Current().canvases;
    // Entries of destroyed canvases are swept out in the same go.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<Canvas>& c) { return !c || c.get() == canvas; }),
               list.end());
}

std::vector<Canvas*> UiUpdate::Canvases() {
    // Callers get a copy, so a canvas registered or removed during their loop does not disturb it.
    std::vector<Canvas*> out;
    for (auto& c : Current().canvases)
        if (Canvas* canvas = c.get(); canvas && canvas->isActiveAndEnabled()) out.push_back(canvas);
    return out;
}

void UiUpdate::EnsureLayout() {
    State& s = Current();
    if (s.dirtyRects.empty() || s.inLayout) return;
    s.inLayout = true;
    // Listeners may dirty more rectangles while the pass runs: loop until none is left.
    for (int round = 0; round < 8 && !s.dirtyRects.empty(); ++round) {
        auto& order = s.order;
        order.clear();
        for (auto& r : s.dirtyRects)
            if (UiRect* rect = r.get(); rect && rect->layoutDirty()) order.push_back({Depth(rect->sceneObject()), int(order.size()), rect});
        s.dirtyRects.clear();
        // Parents first; a plain sort on (depth, marking order) sorts as a stable one would, without
        // the temporary buffer a stable sort allocates.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.depth != b.depth ? a.depth < b.depth : a.seq < b.seq; });
        for (auto& [depth, seq, rect] : order) {
            if (!rect->layoutDirty()) continue;
            rect->RebuildLayout();
            ++s.stats.layoutRebuilds;
        }
    }
    s.inLayout = false;
}

int UiUpdate::AddBeforePass(std::function<void()> step) {
    State& s = Current();
    if (!step) return 0;
    int handle = ++s.nextBeforePass;
    s.beforePass.push_back({handle, std::make_shared<std::function<void()>>(std::move(step))});
    return handle;
}

void UiUpdate::RemoveBeforePass(int handle) {
    auto& steps = Current().beforePass;
    std::erase_if(steps, [handle](const State::BeforePass& b) { return b.handle == handle; });
}

namespace {
void RunBeforePass(State& s) {
    const int newest = s.nextBeforePass;
    int last = 0;
    for (;;) {
        auto& steps = s.beforePass;
        auto it = std::upper_bound(steps.begin(), steps.end(), last, [](int h, const State::BeforePass& b) { return h < b.handle; });
        if (it == steps.end() || it->handle > newest) return;
        last = it->handle;
        std::shared_ptr<std::function<void()>> step = it->step;  // it may remove itself
        (*step)();
    }
}
}  // namespace

void UiUpdate::PerformUpdate() {
    State& s = Current();
    s.doneFrame = Time::frameCount();
    if (s.surface) {
        int w = 0, h = 0;
        s.surface(&w, &h);
        Screen::SetSize(w, h);
    }
    std::vector<Canvas*> canvases = Canvases();
    for (Canvas* c : canvases) c->UpdateRootRect();
    RunBeforePass(s);
    EnsureLayout();
    // Transitions first: they change colours only, never meshes.
    float dt = Time::deltaTime(), udt = Time::unscaledDeltaTime();
    for (Canvas* c : canvases)
        for (auto& e : c->CollectEntries())
            if (Graphic* g = e.ref.get()) {
                g->UpdateTint(dt, udt);
                if (g->TextureLayoutChanged()) g->SetVerticesDirty();
            }
    // Rebuilding a text can grow its font's atlas, which moves the glyphs of texts built earlier:
    // rebuild until no graphic is left dirty.
    for (int round = 0; round < 4 && !s.dirtyGraphics.empty(); ++round) {
        // The two lists trade buffers, so marking graphics dirty allocates nothing once they grew.
        std::vector<Ref<Graphic>>& dirty = s.rebuilding;
        dirty.clear();
        dirty.swap(s.dirtyGraphics);
        for (auto& r : dirty)
            if (Graphic* g = r.get(); g && g->verticesDirty() && g->isActiveAndEnabled()) {
                g->Rebuild();
                ++s.stats.meshRebuilds;
            } else if (g) {
                g->m_queued = false;  // inactive: rebuilt when it is marked again on enable
            }
        for (Canvas* c : canvases)
            for (auto& e : c->entries())
                if (Graphic* g = e.ref.get(); g && g->TextureLayoutChanged()) g->SetVerticesDirty();
    }
    // Batches per canvas, then the root canvases (with their nested ones) back to front.
    std::vector<Canvas*> roots;
    for (Canvas* c : canvases) {
        if (c->BuildBatches(false)) ++s.stats.batchRebuilds;
        s.stats.drawCalls += int(c->batches().size());
        if (c->isRootCanvas()) roots.push_back(c);
    }
    std::stable_sort(roots.begin(), roots.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder() < b->sortingOrder(); });
    if (s.submitter) s.submitter(roots);
    s.lastStats = s.stats;
    s.stats = {};
}

void UiUpdate::PerformUpdateOnce() {
    State& s = Current();
    if (s.doneFrame == Time::frameCount()) return;
    PerformUpdate();
}

void UiUpdate::SetSubmitter(Submitter submitter) { Current().submitter = std::move(submitter); }

void UiUpdate::SetSurface(const void* owner, Surface surface) {
    State& s = S();
    s.surfaceOwner = owner;
    s.surface = std::move(surface);
}

void UiUpdate::ClearSurface(const void* owner) {
    State& s = S();
    if (s.surfaceOwner != owner) return;
    s.surfaceOwner = nullptr;
    s.surface = nullptr;
}

const UiUpdate::Stats& UiUpdate::lastStats() { return Current().lastStats; }

}  // namespace engine
