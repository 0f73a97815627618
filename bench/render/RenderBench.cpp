// 10,000 sprite quads of one atlas per frame: CPU time of the render step (collect, sort, batch,
// submit, present) on the null device and on the GL device (offscreen EGL when there is no display),
// with the draw calls per frame. Goal: a handful of draw calls, and under 100 ns of CPU per quad on
// the null path; the GL figures are for information (the driver's own work is in them).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "engine/core/Clock.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/Texture2D.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/render/Renderer.h"

namespace {

constexpr int kQuads = 10000;
// 10,000 quads of one atlas and one material merge into batches of at most 65,536 vertices: one
// draw per 16,384 quads plus the final copy to the back buffer, so a few draws at most.
constexpr double kHandfulOfDraws = 8;

// The player owns the world the benchmark draws, while the object list holds plain pointers kept
// for moving the sprites each frame. SceneObject::Create takes no player, and the player is made
// before the first call to it.
struct Scene {
    std::unique_ptr<engine::Player> player;
    std::vector<engine::SceneObject*> objects;

    Scene() {
        engine::PlayerOptions options;
        options.clock = std::make_shared<engine::ManualClock>();
        options.asyncMode = engine::AsyncMode::Inline;
        player = std::make_unique<engine::Player>(options);
        auto* cam = engine::SceneObject::Create("Camera");
        cam->localPosition = {0, 0, -10};
        auto* camera = cam->AddComponent<engine::Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 50;
        // One 256x256 atlas cut into 64 sprites of 32x32.
        auto atlas = engine::Texture2D::CreateBlank("atlas", 256, 256, engine::TextureFormat::RGBA8);
        std::vector<std::shared_ptr<engine::Sprite>> sprites;
        // Eight columns by eight rows of 32 pixels fill the 256-pixel atlas exactly. Sprite 10 is
        // column 2, row 1, so its rectangle starts at (64, 32).
        for (int i = 0; i < 64; ++i)
            sprites.push_back(engine::Sprite::Create("s" + std::to_string(i), atlas,
                                                     {static_cast<float>(i % 8) * 32, static_cast<float>(i / 8) * 32, 32, 32}));
        for (int i = 0; i < kQuads; ++i) {
            auto* o = engine::SceneObject::Create("q");
            // Integer division gives the row: quad 1234 is column 34, row 12, and lands at (-16,
            // -38). Both coordinates run from -50 to 49.
            o->localPosition = {static_cast<float>(i % 100) - 50, static_cast<float>(i / 100) - 50, 0};
            o->AddComponent<engine::SpriteRenderer>()->SetSprite(sprites[i % sprites.size()]);
            objects.push_back(o);
        }
    }
    ~Scene() {
        // The pointers are dropped before the player goes, so none is left dangling.
        objects.clear();
        player.reset();
    }
};

void Frames(benchmark::State& state, engine::RenderSystem& render, Scene& scene) {
    render.Render();
    render.Present();  // first frame uploads and compiles
    int64_t frame = 0;
    for (auto _ : state) {
        // The sprites move a little every frame, as a game's would.
        const float dx = (++frame & 1) ? 0.01f : -0.01f;
        // The shift alternates, +0.01 on odd frames and -0.01 on even ones, so the sprites never
        // drift away however many iterations run. This loop is inside the timed region and counts
        // towards the cost per quad.
        for (auto* o : scene.objects) o->localPosition.x += dx;
        render.Render();
        render.Present();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    // Both counters describe the last frame drawn, not an average over the run.
    state.counters["draw_calls"] = render.lastFrameStats().drawCalls;
    state.counters["batched_quads"] = render.lastFrameStats().batchedItems;
}

void BM_SpritesNull(benchmark::State& state) {
    Scene scene;
    auto device = std::make_unique<engine::NullDevice>(1280, 720);
    device->SetTracing(false);
    engine::RenderSystem render(std::move(device));
    Frames(state, render, scene);
}
BENCHMARK(BM_SpritesNull)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_SpritesGl(benchmark::State& state) {
    Scene scene;
    std::string error;
    engine::WindowOptions options;
    options.width = 1280;
    options.height = 720;
    options.hidden = true;
    auto window = engine::RenderWindow::Open(options, &error);
    if (!window) {
        state.SkipWithError(("no GL context: " + error).c_str());
        return;
    }
    {
        engine::RenderSystem render(window->CreateDevice());
        Frames(state, render, scene);
        state.SetLabel(window->glRenderer());
    }
}
BENCHMARK(BM_SpritesGl)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.CpuTimeAtMost("null path: CPU per sprite quad", "BM_SpritesNull", 100e-9, kQuads);
        r.CounterAtMost("null path: draw calls per frame", "BM_SpritesNull", "draw_calls", kHandfulOfDraws, "draws");
        r.CounterAtMost("GL path: draw calls per frame", "BM_SpritesGl", "draw_calls", kHandfulOfDraws, "draws");
        r.TimesOnly("GL path vs null path, per frame", "BM_SpritesGl", "BM_SpritesNull");
    });
}
