// 100 skeletons of 30 bones and 40 image parts (32 quads, 8 meshes of 9 vertices weighted on two
// bones each) on one atlas page, each drawn by a SkeletalGraphic in one overlay canvas, animating on
// two mixed layers: layer 0 cross-fading between a walk and a run (a fade that never ends, so both
// are applied every frame), layer 1 a wave at alpha 0.5 over it. Every animation keys rotation for
// its bones, some translation, scale and part colour, on linear and bezier keys.
//  - BM_AnimateAndMesh: what the skeletons cost the main thread per frame: every graphic's Update
//    (animation, pose, world transforms) and mesh build through the vertex helper. Goal: at most
//    1.5 ms of main-thread CPU per frame (release build).
//  - BM_WholeFrame: a whole player frame on the null device (the above, the UI pass batching the
//    canvas, the renderer and the device), for information, with the canvas batches and device draw
//    calls of the frame. Goal: one draw call for the one atlas page, not one per skeleton.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRenderer.h"
#include "engine/ui/UiUpdate.h"

namespace {

using namespace engine;

constexpr int kSkeletons = 100;
constexpr int kBones = 30;
constexpr int kParts = 40;
constexpr int kMeshParts = 8;

double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

KeyDesc Key(float time, float v0, float v1 = 0, CurveType curve = CurveType::Linear) {
    KeyDesc k;
    k.time = time;
    k.values = {v0, v1, 0, 0};
    k.curve.type = curve;
    if (curve == CurveType::Bezier) k.curve = {CurveType::Bezier, 0.42f, 0, 0.58f, 1};
    return k;
}

// One animation of `duration` seconds keying `bones` bones' rotation (five keys, alternating
// linear and bezier), every third of them translation, every sixth scale, and `colours` parts.
AnimationDesc Animation(const std::string& name, float duration, int bones, int colours, float swing) {
    AnimationDesc a;
    a.name = name;
    a.duration = duration;
    for (int b = 0; b < bones; ++b) {
        ChannelDesc rotate{ChannelKind::Rotate, b, {}};
        for (int k = 0; k <= 4; ++k)
            rotate.keys.push_back(Key(duration * float(k) / 4, swing * std::sin(float(k + b)), 0, k % 2 ? CurveType::Bezier : CurveType::Linear));
        a.channels.push_back(std::move(rotate));
        if (b % 3 == 0) a.channels.push_back({ChannelKind::Translate, b, {Key(0, 0, 0, CurveType::Bezier), Key(duration / 2, 3, -2), Key(duration, 0, 0)}});
        if (b % 6 == 0) a.channels.push_back({ChannelKind::Scale, b, {Key(0, 1, 1), Key(duration / 2, 1.1f, 0.95f, CurveType::Bezier), Key(duration, 1, 1)}});
    }
    for (int p = 0; p < colours; ++p) {
        ChannelDesc colour{ChannelKind::Color, p, {}};
        KeyDesc a0 = Key(0, 1, 1), a1 = Key(duration, 0.6f, 0.8f);
        a0.values = {1, 1, 1, 1};
        a1.values = {0.7f, 0.8f, 1, 0.9f};
        colour.keys = {a0, a1};
        a.channels.push_back(std::move(colour));
    }
    return a;
}

std::shared_ptr<SkeletonData> BenchSkeleton() {
    SkeletonDesc d;
    d.name = "bench";
    d.pages.push_back({"bench.png", 512, 512, "Sprites/Default"});
    for (int i = 0; i < kParts; ++i)
        d.regions.push_back({"r" + std::to_string(i), 0, (i % 8) * 62, (i / 8) * 62, 60, 60});
    for (int b = 0; b < kBones; ++b) {
        BoneDesc bone;
        bone.name = "b" + std::to_string(b);
        bone.parent = b == 0 ? -1 : (b - 1) / 2;
        bone.x = b == 0 ? 0 : 12;
        bone.rotation = float((b * 37) % 360);
        d.bones.push_back(bone);
    }
    d.imageSets.push_back({"default", {}});
    for (int p = 0; p < kParts; ++p) {
        d.imageNames.push_back("i" + std::to_string(p));
        d.parts.push_back({"p" + std::to_string(p), p % kBones, {1, 1, 1, 1}, p});
        ImageDesc im;
        im.part = p;
        im.name = p;
        im.region = p;
        if (p < kParts - kMeshParts) {
            im.width = im.height = 20;
            im.x = 6;
        } else {
            // A 3 x 3 grid weighted between the part's bone and its parent.
            im.kind = ImageKind::Mesh;
            const int bone = p % kBones, parent = std::max(0, (bone - 1) / 2);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    im.uvs.push_back(float(x) / 2);
                    im.uvs.push_back(float(y) / 2);
                    im.weightCounts.push_back(2);
                    im.weights.push_back({bone, float(x) * 10, float(y) * 10, 0.6f});
                    im.weights.push_back({parent, float(x) * 10 + 12, float(y) * 10, 0.4f});
                }
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    const uint32_t i = uint32_t(y * 3 + x);
                    for (uint32_t t : {i, i + 1, i + 4, i, i + 4, i + 3}) im.triangles.push_back(t);
                }
        }
        d.imageSets[0].images.push_back(std::move(im));
    }
    d.animations.push_back(Animation("walk", 1.0f, kBones, 0, 20));
    d.animations.push_back(Animation("run", 0.6f, kBones, 0, 35));
    d.animations.push_back(Animation("wave", 2.0f, kBones / 2, 5, 15));
    std::string error;
    auto page = Texture2D::CreateBlank("bench", 512, 512, TextureFormat::RGBA8);
    auto data = SkeletonData::Create(std::move(d), {page}, &error);
    if (!data) {
        std::fprintf(stderr, "bench skeleton: %s\n", error.c_str());
        std::abort();
    }
    return data;
}

struct Crowd {
    std::unique_ptr<Player> player;
    std::unique_ptr<RenderSystem> render;
    std::unique_ptr<UiRenderer> ui;
    std::vector<SkeletalGraphic*> graphics;

    explicit Crowd(bool withRenderer) {
        PlayerOptions options;
        options.clock = std::make_shared<ManualClock>();
        options.asyncMode = AsyncMode::Inline;
        player = std::make_unique<Player>(options);
        if (withRenderer) {
            auto device = std::make_unique<NullDevice>(1280, 720);
            device->SetTracing(false);
            render = std::make_unique<RenderSystem>(std::move(device));
            render->Attach(*player);
            ui = std::make_unique<UiRenderer>(*render);
        }
        RegisterSkeletonComponents();
        Screen::SetSize(1280, 720);
        SceneObject* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        auto data = BenchSkeleton();
        std::string error;
        for (int i = 0; i < kSkeletons; ++i) {
            SceneObject* o = SceneObject::Create("Skeleton", canvas);
            auto* rect = o->AddComponent<UiRect>();
            rect->SetSizeDelta({100, 100});
            rect->SetAnchoredPosition({float(i % 10) * 120 - 560, float(i / 10) * 65 - 300});
            auto* g = o->AddComponent<SkeletalGraphic>();
            g->SetSkeletonData(data);
            SkeletonAnimator& a = *g->playback().animator();
            a.Play(0, data->FindAnimation("walk"), true);
            a.Update(0.013f * float(i));
            a.Play(0, data->FindAnimation("run"), true, 1e6f);  // a fade that lasts the whole run
            a.Play(1, data->FindAnimation("wave"), true);
            a.SetLayerAlpha(1, 0.5f);
            a.Update(0.007f * float(i));
            graphics.push_back(g);
        }
        player->RunFrames(3);
    }
};

void BM_AnimateAndMesh(benchmark::State& state) {
    Crowd crowd(false);
    double cpu = 0;
    int64_t vertices = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        for (SkeletalGraphic* g : crowd.graphics) {
            g->Update();
            g->Rebuild();
        }
        cpu += ThreadCpuSeconds() - start;
    }
    for (SkeletalGraphic* g : crowd.graphics) vertices += int64_t(g->mesh().vertices.size());
    state.counters["cpu_ms"] = cpu / double(state.iterations()) * 1e3;
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_AnimateAndMesh)->Unit(benchmark::kMicrosecond);

void BM_WholeFrame(benchmark::State& state) {
    Crowd crowd(true);
    double cpu = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        crowd.player->RunFrames(1);
        cpu += ThreadCpuSeconds() - start;
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations()) * 1e3;
    state.counters["canvas_batches"] = UiUpdate::lastStats().drawCalls;
    state.counters["device_draws"] = crowd.render->lastFrameStats().drawCalls;
    state.counters["pages"] = 1;
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.CounterAtMost("100 skeletons: animation + world transforms + mesh", "BM_AnimateAndMesh", "cpu_ms", 1.5, "ms");
        r.CounterAtMost("100 skeletons on one page: device draw calls", "BM_WholeFrame", "device_draws", 1, "draws");
        r.CounterAtMost("100 skeletons on one page: canvas batches", "BM_WholeFrame", "canvas_batches", 1, "batches");
        auto whole = r.CounterValues("BM_WholeFrame", "cpu_ms");
        if (!whole.empty())
            std::printf("%-52s %10.3f ms (median, for information)\n", "whole frame on the null device", kelvo::bench::RatioReporter::Median(whole));
    });
}
