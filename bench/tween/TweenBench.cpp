// What 10,000 running tweens cost a frame, against the 1 ms budget: one player frame with the
// tweens running (a quarter each of local moves, scales, back-and-forth rotations and fades of
// canvas groups, with four different eases) against the same frame over the same objects without
// tweens, interleaved; the verdict is the median of the paired differences. The targets take
// plain writes, so the figure is the tweens' own: what a canvas then spends redrawing faded
// graphics is the UI's, measured by bench_ui.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/Tween.h"
#include "engine/ui/CanvasGroup.h"

namespace {

constexpr int kTweens = 10000;

engine::PlayerOptions ManualOptions() {
    engine::PlayerOptions options;
    options.clock = std::make_shared<engine::ManualClock>();
    options.asyncMode = engine::AsyncMode::Inline;
    return options;
}

struct Scene {
    std::vector<engine::SceneObject*> objects;
    std::vector<engine::CanvasGroup*> groups;
    Scene() {
        for (int i = 0; i < kTweens / 4 * 3; ++i) objects.push_back(engine::SceneObject::Create("o" + std::to_string(i)));
        for (int i = 0; i < kTweens / 4; ++i)
            groups.push_back(engine::SceneObject::Create("g" + std::to_string(i))->AddComponent<engine::CanvasGroup>());
    }
};

void StartTweens(Scene& scene) {
    const int q = kTweens / 4;
    for (int i = 0; i < q; ++i) {
        engine::Tween::MoveLocal(scene.objects[i], {100, 50, 0}, 3600).Easing(engine::Ease::QuadInOut);
        engine::Tween::Scale(scene.objects[q + i], {2, 2, 2}, 3600).Easing(engine::Ease::BackOut);
        engine::Tween::Rotate(scene.objects[2 * q + i], {0, 0, 360}, 2)
            .Easing(engine::Ease::SineInOut)
            .Loops(engine::Tween::kForever, engine::LoopMode::BackAndForth);
        engine::Tween::Fade(scene.groups[i], 0, 3600);
    }
}

void BM_FrameWith10000Tweens(benchmark::State& state) {
    engine::Player player(ManualOptions());
    Scene scene;
    StartTweens(scene);
    player.RunFrames(2, 1.0 / 60);
    for (auto _ : state) player.RunFrames(1, 1.0 / 60);
    if (engine::Tween::activeCount() != kTweens) state.SkipWithError("tweens ended during the measurement");
    state.counters["tweens"] = engine::Tween::activeCount();
}
BENCHMARK(BM_FrameWith10000Tweens)->Unit(benchmark::kMicrosecond);

void BM_FrameWithoutTweens(benchmark::State& state) {
    engine::Player player(ManualOptions());
    Scene scene;
    player.RunFrames(2, 1.0 / 60);
    for (auto _ : state) player.RunFrames(1, 1.0 / 60);
}
BENCHMARK(BM_FrameWithoutTweens)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.ExtraAtMost("10,000 running tweens, cost per frame (<= 1 ms)", "BM_FrameWith10000Tweens", "BM_FrameWithoutTweens", 1e-3);
    });
}
