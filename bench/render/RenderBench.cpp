// 10,000 sprite quads of one atlas per frame: CPU time of the render step (collect, sort, batch,
// submit, present) on the null device and on the GL device (offscreen EGL when there is no display),
// with the draw calls per frame. Goal: a handful of draw calls, and under 100 ns of CPU per quad on
// the null path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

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

// Sets both the number of objects the scene creates and the items counted per frame, so the
// per-quad figure stays right when it changes. The grid is 100 columns wide, so 10,000 quads fill
// 100 rows.
constexpr int kQuads = 10000;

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
    // Has to come before the move below, which leaves this pointer empty.
    device->SetTracing(false);
    engine::RenderSystem render(std::move(device));
    Frames(state, render, scene);
}
BENCHMARK(BM_SpritesNull)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SpritesGl(benchmark::State& state) {
    Scene scene;
    std::string error;
    engine::WindowOptions options;
    options.width = 1280;
    options.height = 720;
    options.hidden = true;
    auto window = engine::RenderWindow::Open(options, &error);
    if (!window) {
        // A skipped run is marked as an error, so the reporter drops it and the summary has no GL
        // line.
        state.SkipWithError(("no GL context: " + error).c_str());
        return;
    }
    {
        // The inner block destroys the render system, and the device it took over, while the
        // window is still open.
        engine::RenderSystem render(window->CreateDevice());
        Frames(state, render, scene);
        state.SetLabel(window->glRenderer());
    }
}
BENCHMARK(BM_SpritesGl)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints the usual console table and also keeps one result per benchmark function for the summary
// in main.
class Reporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double msPerFrame = 0, nsPerQuad = 0, drawCalls = 0;
    };
    std::map<std::string, Result> results;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Result r;
            // The value comes in the benchmark's own time unit, so it is milliseconds only because
            // both benchmarks are registered with kMillisecond.
            r.msPerFrame = run.GetAdjustedCPUTime();
            auto items = run.counters.find("items_per_second");
            // Inverts quads per second: a frame of 1 ms is 10,000,000 quads per second, or 100 ns
            // per quad.
            if (items != run.counters.end() && items->second.value > 0) r.nsPerQuad = 1e9 / items->second.value;
            auto calls = run.counters.find("draw_calls");
            if (calls != run.counters.end()) r.drawCalls = calls->second.value;
            // The function name carries no suffix such as the minimum time, so main can look it up
            // by the bare name. With repetitions, the last run wins.
            results[run.run_name.function_name] = r;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Falls back to offscreen only when neither variable is set, so a driver chosen by the user is
    // kept. It must run before the GL benchmark opens its window.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%d sprite quads of one atlas per frame (render step: collect, sort, batch, submit, present)\n", kQuads);
    for (const char* name : {"BM_SpritesNull", "BM_SpritesGl"}) {
        auto it = reporter.results.find(name);
        if (it == reporter.results.end()) continue;
        const auto& r = it->second;
        // Skips the "BM_" prefix of the name.
        std::printf("  %-15s %7.2f ms CPU per frame  %6.1f ns per quad  %3.0f draw calls per frame", name + 3,
                    r.msPerFrame, r.nsPerQuad, r.drawCalls);
        // Only the null device is held to the goals. A missed goal is just printed, and the exit
        // code stays 0.
        if (std::string(name) == "BM_SpritesNull")
            std::printf("  (goal: < 100 ns per quad, %s; a handful of draws, %s)", r.nsPerQuad < 100 ? "met" : "NOT met",
                        r.drawCalls <= 8 ? "met" : "NOT met");
        std::printf("\n");
    }
    return 0;
}
