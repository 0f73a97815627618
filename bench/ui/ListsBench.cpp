// The recycling lists under load, in the real player loop on a manual clock (60 frames a second)
// with a Lua cell callback that sets each cell's text through the bindings:
//  - BM_DynamicScroll: a DynamicCircularScrollView of 100,000 texts measured by CalSize at 32 to
//    480 units high, in a 720-unit view, the scroll view moving at a steady 3,000 units a second.
//    Timed per frame on the main thread's CPU clock from the start of the late step (where the scroll
//    view moves the content and the list recycles) to the end of the layout that follows, before
//    the UI pass rebuilds the changed texts' meshes. Counted over the same span after a warm-up:
//    C++ heap allocations (operator new) and Lua allocations (the state's allocator); after every
//    frame the cells holding objects beyond those intersecting the view. Before the first
//    repetition the list walks the whole stretch the repetitions will scroll, so its pool holds
//    the most cells that stretch ever shows at once (clones are made only then, as a pool must).
//  - BM_DynamicMoveNear / BM_DynamicMoveEnd / BM_DynamicMoveFar: MoveToIndex(k) for random k in the
//    first 1,000 items, the last 1,000 and anywhere, with its recycling and the layout after it (the
//    ends compare the same window 99,000 items apart; anywhere adds cache misses over the whole list
//    of items); each checks that item k lands where
//    the list puts it (its top on the view's top, or the end of the content on the view's bottom)
//    within a pixel after the frame.
//  - BM_GridScroll, BM_GridMoveNear, BM_GridMoveEnd, BM_GridMoveFar: the same for a UICircularScrollView grid of 4
//    columns and 100,000 fixed 170 x 170 cells.
// Goals: at most 0.3 ms per frame; no allocation of either kind while scrolling; at most 2 live
// cells beyond those in view; no misplaced item; MoveToIndex near the end at most 1.25 times and
// anywhere at most 1.5 times its cost near the start. The whole frame's time and allocations (the UI pass included) are
// printed for information.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "bench/support/RatioReporter.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/ui/DynamicCircularScrollView.h"
#include "client/ui/DynamicTextItem.h"
#include "client/ui/TextEx.h"
#include "client/ui/UICircularScrollView.h"
#include "client/ui/UiWidgets.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaFunction.h"
#include "engine/packs/Font.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiUpdate.h"
#include "tests/support/AllocationCounter.h"

using namespace kelvo;

// Lua's allocations count while `g_counting` is set (main thread only: the player runs inline,
// with no workers); C++ allocations are counted by tests/support/AllocationCounter.
namespace {
std::atomic<bool> g_counting{false};
}  // namespace

namespace {

using engine::SceneObject;
using engine::UiRect;
using engine::Vector2;
namespace csv = kelvo::CircularScrollView;

constexpr int kItems = 100000;
constexpr float kView = 720;
constexpr float kSpeed = 3000;  // units a second
constexpr int kPool = 2000;     // distinct texts

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Lua allocations through the state's allocator, counted while `g_counting` is set.
struct LuaCounter {
    lua_Alloc original = nullptr;
    void* originalData = nullptr;
    long allocations = 0;
};
LuaCounter g_lua;
void* CountingAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    if (nsize > 0 && (ptr == nullptr || nsize > osize) && g_counting.load(std::memory_order_relaxed)) ++g_lua.allocations;
    return g_lua.original(g_lua.originalData, ptr, osize, nsize);
}

std::shared_ptr<engine::TextFont> Font() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    static auto asset = std::make_shared<engine::Font>("DejaVuSans", std::make_shared<const std::string>(s.str()));
    return engine::Text::FontFromAsset(asset);
}

SceneObject* Box(SceneObject* parent, const char* name, Vector2 size, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot) {
    SceneObject* o = SceneObject::Create(name, parent);
    auto* r = o->AddComponent<UiRect>();
    r->SetAnchors(anchorMin, anchorMax);
    r->SetPivot(pivot);
    r->SetSizeDelta(size);
    return o;
}

struct Scroller {
    SceneObject* root = nullptr;
    engine::ScrollRect* scroll = nullptr;
    UiRect* content = nullptr;
    UiRect* view = nullptr;
};

// A 600 x 720 scroll view (vertical, moving without deceleration or edges) with a content and an
// inactive cell template carrying an image and a 20-unit text.
Scroller MakeScroller(SceneObject* canvas, const char* name, Vector2 cell, SceneObject** templ) {
    Scroller s;
    s.root = Box(canvas, name, {700, kView}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f});
    s.view = s.root->GetComponent<UiRect>();
    s.root->AddComponent<engine::Image>();
    s.root->AddComponent<engine::RectMask>();
    s.scroll = s.root->AddComponent<engine::ScrollRect>();
    s.scroll->horizontal = false;
    s.scroll->inertia = true;
    s.scroll->decelerationRate = 1;  // a steady speed
    s.scroll->movementType = engine::ScrollRect::MovementType::Unrestricted;
    SceneObject* content = Box(s.root, "Content", {0, kView}, {0, 1}, {1, 1}, {0, 1});
    s.content = content->GetComponent<UiRect>();
    s.scroll->SetContent(s.content);
    SceneObject* t = Box(content, "Cell", cell, {0, 1}, {0, 1}, {0, 1});
    t->AddComponent<engine::Image>()->SetColor({0.9f, 0.9f, 0.85f, 1});
    SceneObject* label = Box(t, "Label", {cell.x - 10, cell.y - 8}, {0.5f, 1}, {0.5f, 1}, {0.5f, 1});
    auto* text = label->AddComponent<kelvo::TextEx>();
    text->SetFont(Font());
    text->SetFontSize(20);
    text->SetVerticalOverflow(engine::VerticalWrapMode::Overflow);
    text->SetColor({0.1f, 0.1f, 0.1f, 1});
    t->SetActive(false);
    *templ = t;
    return s;
}

struct Scene {
    std::unique_ptr<engine::Player> player;
    std::unique_ptr<engine::LuaEnv> lua;
    Scroller dynamic, grid;
    csv::DynamicCircularScrollView* dynamicList = nullptr;
    csv::UICircularScrollView* gridList = nullptr;
    std::vector<std::string> pool;
    float minHeight = 1e9f, maxHeight = 0;
    // The span of the frame being measured.
    double spanStart = 0, spanSeconds = 0;
    long allocStart = 0, luaStart = 0, spanAllocs = 0, spanLua = 0;
    bool measuring = false;

    Scene() {
        engine::PlayerOptions options;
        options.clock = std::make_shared<engine::ManualClock>();
        options.asyncMode = engine::AsyncMode::Inline;
        player = std::make_unique<engine::Player>(options);
        // The span opens before the late step (after the tweens) and closes before the UI pass,
        // which is hooked into the render phase when the first canvas appears: after this one.
        player->AddSystem(engine::Phase::Tweens, [this] {
            if (!measuring) return;
            allocStart = kelvo::test::AllocationCount();
            luaStart = g_lua.allocations;
            g_counting = true;
            spanStart = ThreadSeconds();
        });
        player->AddSystem(engine::Phase::Render, [this] {
            if (!measuring) return;
            engine::UiUpdate::EnsureLayout();
            spanSeconds = ThreadSeconds() - spanStart;
            g_counting = false;
            spanAllocs = kelvo::test::AllocationCount() - allocStart;
            spanLua = g_lua.allocations - luaStart;
        });
        kelvo::RegisterUiWidgets();
        engine::Screen::SetSize(1280, 720);
        SceneObject* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<engine::Canvas>();

        lua = std::make_unique<engine::LuaEnv>();
        RegisterClientBindings(*lua);
        g_lua.original = lua_getallocf(lua->state(), &g_lua.originalData);
        lua_setallocf(lua->state(), CountingAlloc, nullptr);

        // Texts of 1 to 20 lines of about 45 characters: 32 to about 475 units at 20 units a line.
        std::mt19937 random(42);
        for (int i = 0; i < kPool; ++i) {
            const int lines = 1 + int(random() % 20);
            std::string text;
            for (int l = 0; l < lines; ++l)
                text += (l ? "\n" : "") + std::string("Message ") + std::to_string(i) + ", line " + std::to_string(l + 1) +
                        ": the raid gathers at nine";
            pool.push_back(text);
        }
        lua_State* L = lua->state();
        lua_createtable(L, kPool, 0);
        for (int i = 0; i < kPool; ++i) {
            lua_pushlstring(L, pool[size_t(i)].data(), pool[size_t(i)].size());
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "pool");
        auto chunk = lua->DoString(R"LUA(
            local labels = {}
            local count = #pool
            function FillCell(cell, instance, item)
                local label = labels[cell]
                if label == nil then
                    label = cell:Find("Label"):GetComponent("TextEx")
                    labels[cell] = label
                end
                label.text = pool[(item - 1) % count + 1]
            end
        )LUA");
        if (!chunk.ok) std::fprintf(stderr, "Lua: %s\n", chunk.message.c_str());
        auto fill = *lua->Get<engine::LuaFunction>("FillCell");

        SceneObject* dynamicTemplate = nullptr;
        dynamic = MakeScroller(canvas, "Chat", {600, 40}, &dynamicTemplate);
        auto* measure = dynamicTemplate->AddComponent<kelvo::DynamicTextItem>();
        measure->SetTextEx(dynamicTemplate->FindChild("Label")->GetComponent<kelvo::TextEx>());
        measure->minWidth = 600;
        measure->minHeight = 32;
        measure->addHeight = 8;
        dynamicList = dynamic.root->AddComponent<csv::DynamicCircularScrollView>();
        dynamicList->SetCellTemplates({dynamicTemplate});
        dynamicList->m_SpacingV = 4;
        dynamicList->Init([fill](SceneObject* cell, int instance, int item, int, float, float) {
            try {
                fill.Invoke<void>(cell, instance, item);
            } catch (const engine::LuaException& e) {
                std::fprintf(stderr, "cell callback: %s\n", e.what());
            }
        });
        dynamicList->Clear();
        for (int i = 0; i < kItems; ++i) {
            dynamicList->AddTextItem(pool[size_t(i % kPool)], 0);
            const float h = dynamicList->m_CellInfos().back().height;
            minHeight = std::min(minHeight, h);
            maxHeight = std::max(maxHeight, h);
        }

        SceneObject* gridTemplate = nullptr;
        grid = MakeScroller(canvas, "Bag", {170, 170}, &gridTemplate);
        gridList = grid.root->AddComponent<csv::UICircularScrollView>();
        gridList->m_Row = 4;
        gridList->m_SpacingH = 4;
        gridList->m_SpacingV = 4;
        gridList->Init([fill](SceneObject* cell, int instance, int item) {
            try {
                fill.Invoke<void>(cell, instance, item);
            } catch (const engine::LuaException& e) {
                std::fprintf(stderr, "cell callback: %s\n", e.what());
            }
        });
        gridList->ShowList(kItems);
        grid.root->SetActive(false);
        player->RunFrames(3);
    }

    void Show(Scroller& s) {
        dynamic.root->SetActive(&s == &dynamic);
        grid.root->SetActive(&s == &grid);
        player->RunFrames(2);
    }
    void Frame() { player->RunFrames(1, 1.0 / 60.0); }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Items intersecting the view, from the cells' own positions: tops and bottoms only grow along the
// list, so a binary search finds the first below the view's top and the first below its bottom.
int VisibleItems(const std::vector<csv::CellInfo>& infos, float scrolled, float cellHeight) {
    auto top = [&](const csv::CellInfo& c) { return scrolled + c.pos.y; };
    auto height = [&](const csv::CellInfo& c) { return cellHeight > 0 ? cellHeight : c.height; };
    // Touching an edge counts as in view, as it does for the lists.
    auto first = std::partition_point(infos.begin(), infos.end(), [&](const csv::CellInfo& c) { return top(c) - height(c) > 0; });
    auto last = std::partition_point(first, infos.end(), [&](const csv::CellInfo& c) { return top(c) >= -kView; });
    return int(last - first);
}

int LiveCells(const UiRect* content) {
    int n = 0;
    for (const auto& c : content->sceneObject()->children()) n += c->activeSelf();
    return n;
}

// The stretch the scrolling benchmarks may cover over all their repetitions (20 of 3,000 frames at
// 50 units a frame, and the warm-up).
constexpr float kStretch = 20 * 3000 * kSpeed / 60 + 2000 * kSpeed / 60;

void Scroll(benchmark::State& state, Scroller& s, const std::vector<csv::CellInfo>& infos, float cellHeight,
            const std::function<void()>& check, bool& walked) {
    Scene& scene = TheScene();
    scene.Show(s);
    s.scroll->StopMovement();
    // A pool holds as many objects as were ever in view at once: a stretch of short texts makes it
    // grow (a clone, as it must). Walking the stretch first, 50 units at a time without drawing,
    // grows it once, so the frames measured below see the steady state.
    if (!walked) {
        walked = true;
        const Vector2 start = s.content->anchoredPosition();
        for (float y = start.y; y < start.y + kStretch; y += kSpeed / 60) {
            s.content->SetAnchoredPosition({start.x, y});
            check();
        }
        s.content->SetAnchoredPosition(start);
        check();
        scene.Frame();
    }
    s.scroll->SetVelocity({0, kSpeed});
    for (int i = 0; i < 2000; ++i) scene.Frame();  // warm: the pool, the cells' text buffers, the Lua stack
    scene.measuring = true;
    long allocs = 0, lua = 0, frames = 0;
    int excess = 0;
    double whole = 0;
    long wholeAllocs = 0;
    for (auto _ : state) {
        const long before = kelvo::test::AllocationCount();
        const double t0 = ThreadSeconds();
        scene.Frame();
        whole += ThreadSeconds() - t0;
        wholeAllocs += kelvo::test::AllocationCount() - before;
        state.SetIterationTime(scene.spanSeconds);
        allocs += scene.spanAllocs;
        lua += scene.spanLua;
        ++frames;
        state.PauseTiming();
        const int visible = VisibleItems(infos, s.content->anchoredPosition().y, cellHeight);
        excess = std::max(excess, LiveCells(s.content) - visible);
        state.ResumeTiming();
    }
    scene.measuring = false;
    s.scroll->StopMovement();
    state.counters["allocs"] = double(allocs);
    state.counters["lua_allocs"] = double(lua);
    state.counters["excess_live_max"] = excess;
    state.counters["whole_frame_us"] = whole / double(std::max(1L, frames)) * 1e6;
    state.counters["whole_frame_allocs"] = double(wholeAllocs) / double(std::max(1L, frames));
    state.counters["scrolled_units"] = s.content->anchoredPosition().y;
}

void BM_DynamicScroll(benchmark::State& state) {
    Scene& scene = TheScene();
    static bool walked = false;
    Scroll(state, scene.dynamic, scene.dynamicList->m_CellInfos(), 0, [&] { scene.dynamicList->UpdateItem(); }, walked);
    state.counters["clones"] = scene.dynamicList->cellNumList()[0];
    state.counters["text_height_min"] = scene.minHeight;
    state.counters["text_height_max"] = scene.maxHeight;
}
BENCHMARK(BM_DynamicScroll)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

void BM_GridScroll(benchmark::State& state) {
    Scene& scene = TheScene();
    static bool walked = false;
    Scroll(state, scene.grid, scene.gridList->m_CellInfos(), scene.gridList->m_CellObjectHeight, [&] { scene.gridList->UpdateCheck(); }, walked);
    state.counters["clones"] = scene.gridList->cellNum;
}
BENCHMARK(BM_GridScroll)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// MoveToIndex(k) with its recycling and layout; after the frame, item k's top must be on the view's
// top (or, at the end, the content's end on the view's bottom) within a pixel.
template <class List>
void Move(benchmark::State& state, Scroller& s, List* list, int first, int range) {
    Scene& scene = TheScene();
    scene.Show(s);
    s.scroll->StopMovement();
    std::mt19937 random(7);
    long misplaced = 0, moves = 0;
    const float content = list->m_ContentHeight;
    for (auto _ : state) {
        const int k = first + int(random() % uint32_t(range));
        const double t0 = ThreadSeconds();
        list->MoveToIndex(k);
        engine::UiUpdate::EnsureLayout();
        state.SetIterationTime(ThreadSeconds() - t0);
        state.PauseTiming();
        scene.Frame();
        const auto& info = list->m_CellInfos()[size_t(k - 1)];
        const float wanted = std::min(std::fabs(info.pos.y), content - kView);
        const float viewTop = s.view->GetWorldCorners()[1].y;
        const float contentTop = s.content->GetWorldCorners()[1].y;
        bool ok = std::fabs(s.content->anchoredPosition().y - wanted) <= 1;
        // The item's top on screen against where the content's position puts it.
        ok = ok && std::fabs((contentTop + info.pos.y) - (viewTop + wanted + info.pos.y)) <= 1;
        if (SceneObject* cell = info.obj.get()) ok = ok && std::fabs(cell->GetComponent<UiRect>()->GetWorldCorners()[1].y - (contentTop + info.pos.y)) <= 1;
        else ok = false;  // item k is in view and must hold a cell
        misplaced += !ok;
        ++moves;
        state.ResumeTiming();
    }
    state.counters["misplaced"] = double(misplaced);
    state.counters["moves"] = double(moves);
}

void BM_DynamicMoveNear(benchmark::State& state) { Move(state, TheScene().dynamic, TheScene().dynamicList, 1, 1000); }
void BM_DynamicMoveEnd(benchmark::State& state) { Move(state, TheScene().dynamic, TheScene().dynamicList, kItems - 999, 1000); }
void BM_DynamicMoveFar(benchmark::State& state) { Move(state, TheScene().dynamic, TheScene().dynamicList, 1, kItems); }
void BM_GridMoveNear(benchmark::State& state) { Move(state, TheScene().grid, TheScene().gridList, 1, 1000); }
void BM_GridMoveEnd(benchmark::State& state) { Move(state, TheScene().grid, TheScene().gridList, kItems - 999, 1000); }
void BM_GridMoveFar(benchmark::State& state) { Move(state, TheScene().grid, TheScene().gridList, 1, kItems); }
BENCHMARK(BM_DynamicMoveNear)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicMoveEnd)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicMoveFar)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMoveNear)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMoveEnd)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMoveFar)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    TheScene();  // built once, before any benchmark runs: 100,000 texts measured
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        for (const char* kind : {"Dynamic", "Grid"}) {
            const std::string scroll = std::string("BM_") + kind + "Scroll";
            const std::string label = kind == std::string("Dynamic") ? "dynamic list" : "grid";
            r.TimeAtMost((label + ": layout + recycling per frame").c_str(), scroll, 0.3e-3);
            r.CounterHighestAtMost((label + ": C++ allocations while scrolling").c_str(), scroll, "allocs", 0, "allocs");
            r.CounterHighestAtMost((label + ": Lua allocations while scrolling").c_str(), scroll, "lua_allocs", 0, "allocs");
            r.CounterHighestAtMost((label + ": live cells beyond those in view").c_str(), scroll, "excess_live_max", 2, "cells");
            r.CounterHighestAtMost((label + ": MoveToIndex items misplaced").c_str(), std::string("BM_") + kind + "MoveFar", "misplaced", 0,
                                   "items");
            r.CounterHighestAtMost((label + ": MoveToIndex items misplaced at the end").c_str(), std::string("BM_") + kind + "MoveEnd",
                                   "misplaced", 0, "items");
            // The same window of 1,000 items at either end: what a jump costs, cache aside.
            r.AtMostTimes((label + ": MoveToIndex near the end vs near the start").c_str(), std::string("BM_") + kind + "MoveEnd",
                          std::string("BM_") + kind + "MoveNear", 1.25);
            r.AtMostTimes((label + ": MoveToIndex anywhere vs near the start").c_str(), std::string("BM_") + kind + "MoveFar",
                          std::string("BM_") + kind + "MoveNear", 1.5);
        }
    });
}
