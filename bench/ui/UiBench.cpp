// UI work per frame on a screen of 500 graphics (460 images in nested panels, 40 texts of 50
// glyphs: 2,000 glyphs), on the null path (no renderer) and through the renderer on the null
// device:
//  - BM_UiFrameUnchanged: the UI pass (layout, walk, batching) when nothing changed. Goal: under
//    1 ms, because unchanged meshes and batches are kept.
//  - BM_UiFrameAllDirty: every graphic's mesh rebuilt and re-batched (the text generator reuses a
//    layout whose text and settings did not change, so texts only re-emit their quads).
//  - BM_UiFrameTextsChanged: every text gets a new string each frame: 2,000 glyphs shaped, wrapped
//    and laid out again, then re-batched.
//  - BM_UiFrameOneMoved: one panel moved each frame (re-placing, no mesh rebuild).
//  - BM_UiRenderUnchanged: a whole player frame with the renderer collecting the canvases' draws.
// Counters: draw calls (batches) and meshes rebuilt in the last frame. The other figures are printed
// as ratios to the unchanged pass, for information.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/support/RatioReporter.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRenderer.h"
#include "engine/ui/UiUpdate.h"

namespace {

using namespace engine;

PlayerOptions ManualOptions() {
    PlayerOptions options;
    options.clock = std::make_shared<ManualClock>();
    options.asyncMode = AsyncMode::Inline;
    return options;
}

std::shared_ptr<TextFont> Font() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    static auto asset = std::make_shared<engine::Font>("DejaVuSans", std::make_shared<const std::string>(s.str()));
    return Text::FontFromAsset(asset);
}

SceneObject* Place(SceneObject* parent, const char* name, Vector2 size, Vector2 pos) {
    SceneObject* o = SceneObject::Create(name, parent);
    auto* r = o->AddComponent<UiRect>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    return o;
}

struct Screen500 {
    SceneObject* canvasObject = nullptr;
    std::vector<Graphic*> graphics;
    std::vector<SceneObject*> panels;
    std::shared_ptr<TextFont> font = Font();

    Screen500() {
        engine::Screen::SetSize(1280, 720);
        canvasObject = SceneObject::Create("Canvas");
        canvasObject->AddComponent<Canvas>();
        auto atlas = std::make_shared<Texture2D>("atlas", 64, 64, std::make_shared<std::vector<uint8_t>>(64 * 64 * 4, 255));
        auto sprite = Sprite::Create("cell", atlas, {0, 0, 32, 32}, {0.5f, 0.5f}, 100, {8, 8, 8, 8});
        // 20 panels of 23 images each (a sliced frame and 22 icons) and 2 texts each.
        for (int p = 0; p < 20; ++p) {
            SceneObject* panel = Place(canvasObject, "Panel", {300, 160}, {float(p % 5) * 250 - 500, float(p / 5) * 170 - 250});
            panels.push_back(panel);
            auto* frame = panel->AddComponent<Image>();
            frame->SetSprite(sprite);
            frame->SetType(Image::Type::Sliced);
            graphics.push_back(frame);
            for (int i = 0; i < 22; ++i) {
                auto* icon = Place(panel, "Icon", {20, 20}, {float(i % 11) * 24 - 120, float(i / 11) * 24 - 40})->AddComponent<Image>();
                icon->SetSprite(sprite);
                graphics.push_back(icon);
            }
            for (int t = 0; t < 2; ++t) {
                auto* text = Place(panel, "Text", {280, 40}, {0, 50.0f - 30.0f * float(t)})->AddComponent<Text>();
                text->SetFont(font);
                text->SetFontSize(14);
                text->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
                // 50 glyphs: letters only, no spaces.
                text->SetText("ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxy");
                graphics.push_back(text);
            }
        }
    }
};

void Report(benchmark::State& state) {
    state.counters["draw_calls"] = UiUpdate::lastStats().drawCalls;
    state.counters["meshes_rebuilt"] = UiUpdate::lastStats().meshRebuilds;
    state.counters["graphics"] = 500;
}

void BM_UiFrameUnchanged(benchmark::State& state) {
    Player player(ManualOptions());
    Screen500 screen;
    player.RunFrames(3);
    for (auto _ : state) UiUpdate::PerformUpdate();
    Report(state);
}
BENCHMARK(BM_UiFrameUnchanged)->Unit(benchmark::kMicrosecond);

void BM_UiFrameAllDirty(benchmark::State& state) {
    Player player(ManualOptions());
    Screen500 screen;
    player.RunFrames(3);
    for (auto _ : state) {
        for (Graphic* g : screen.graphics) g->SetVerticesDirty();
        UiUpdate::PerformUpdate();
    }
    Report(state);
}
BENCHMARK(BM_UiFrameAllDirty)->Unit(benchmark::kMicrosecond);

void BM_UiFrameTextsChanged(benchmark::State& state) {
    Player player(ManualOptions());
    Screen500 screen;
    player.RunFrames(3);
    std::vector<Text*> texts;
    for (Graphic* g : screen.graphics)
        if (auto* t = dynamic_cast<Text*>(g)) texts.push_back(t);
    const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxy";
    const std::string b = "abcdefghijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXY";
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        for (Text* t : texts) t->SetText(flip ? b : a);
        UiUpdate::PerformUpdate();
    }
    Report(state);
    state.counters["glyphs"] = double(texts.size() * a.size());
}
BENCHMARK(BM_UiFrameTextsChanged)->Unit(benchmark::kMicrosecond);

void BM_UiFrameOneMoved(benchmark::State& state) {
    Player player(ManualOptions());
    Screen500 screen;
    player.RunFrames(3);
    float x = 0;
    for (auto _ : state) {
        x = x > 100 ? 0 : x + 1;
        screen.panels[0]->GetComponent<UiRect>()->SetAnchoredPosition({x - 500, -250});
        UiUpdate::PerformUpdate();
    }
    Report(state);
}
BENCHMARK(BM_UiFrameOneMoved)->Unit(benchmark::kMicrosecond);

void BM_UiRenderUnchanged(benchmark::State& state) {
    Player player(ManualOptions());
    RenderSystem render(std::make_unique<NullDevice>(1280, 720));
    render.Attach(player);
    UiRenderer ui(render);
    Screen500 screen;
    player.RunFrames(3);
    for (auto _ : state) player.RunFrames(1);
    Report(state);
    state.counters["device_draws"] = render.lastFrameStats().drawCalls;
}
BENCHMARK(BM_UiRenderUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.TimeAtMost("unchanged UI pass (500 graphics)", "BM_UiFrameUnchanged", 1e-3);
        r.TimesOnly("all meshes rebuilt vs unchanged", "BM_UiFrameAllDirty", "BM_UiFrameUnchanged");
        r.TimesOnly("texts changed vs unchanged", "BM_UiFrameTextsChanged", "BM_UiFrameUnchanged");
        r.TimesOnly("one panel moved vs unchanged", "BM_UiFrameOneMoved", "BM_UiFrameUnchanged");
        r.TimesOnly("whole frame with the renderer vs the UI pass", "BM_UiRenderUnchanged", "BM_UiFrameUnchanged");
    });
}
