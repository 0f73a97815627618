// The effects' goals, measured in one run through the common runner.
//  - Blur cost (offscreen GL): a 1280 x 720 picture blurred by the dual blur feature at the level
//    whose response to a bright square best fits a Gaussian of sigma 20 px (fitted per level, as
//    the quality test does), against a two-pass separable Gaussian of the fitted sigma at full
//    resolution with linear-sampled taps (a render feature of this program, its weights from the
//    error function), both as a frame of the same UI camera on the same GL device, glFinish
//    included. Goal: at most 1/4 of the Gaussian's wall time per blur. A frame without a blur is
//    timed for information.
//  - Flares (main-thread CPU, on the same renderer): two FlareBatches, each with its own
//    orthographic camera and 64 sources of 8 elements. Goals: the mesh build at most 0.1 ms per batch per
//    frame; no allocation per frame in the steady state (global operator new counted); exactly one
//    draw call per batch (the device's draws of a frame with that batch shown, less those of a
//    frame with neither); an occluded source fading out over its FadeDuration (not popping). The
//    sources' own per-frame work (viewport position, ray cast, fade) is timed for information.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "client/effects/BlurImg.h"
#include "client/effects/FlareBatch.h"
#include "client/effects/FlareSource.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Shader.h"
#include "engine/physics/Collider.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "tests/client/effects/BlurReference.h"
#include "tests/support/AllocationCounter.h"
#include "tests/client/effects/BlurRig.h"

using namespace kelvo;


namespace {

using namespace engine;
using namespace kelvo::blurtest;

constexpr int kW = 1280, kH = 720;

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::unique_ptr<Player> MakePlayer() {
    PlayerOptions options;
    options.clock = std::make_shared<ManualClock>();
    options.asyncMode = AsyncMode::Inline;
    return std::make_unique<Player>(options);
}

// ---- the Gaussian the blur is held to ----

// Two full-resolution passes (horizontal, then vertical) of a Gaussian of `sigma`: the weights of
// offsets -4 sigma .. 4 sigma from the error function, neighbouring pairs merged into one bilinear
// tap between them.
std::shared_ptr<Shader> SeparableGaussianShader(double sigma) {
    int radius = 0;
    const std::vector<double> w = GaussianWeights(sigma, &radius);
    std::vector<double> offsets{0}, weights{w[size_t(radius)]};
    for (int k = 1; k <= radius; k += 2) {
        const double a = w[size_t(radius + k)], b = k + 1 <= radius ? w[size_t(radius + k + 1)] : 0;
        offsets.push_back((k * a + (k + 1) * b) / (a + b));
        weights.push_back(a + b);
    }
    std::string list, weightList;
    for (size_t i = 0; i < offsets.size(); ++i) {
        list += (i ? ", " : "") + std::to_string(offsets[i]);
        weightList += (i ? ", " : "") + std::to_string(weights[i]);
    }
    const std::string n = std::to_string(offsets.size());
    ShaderDesc d;
    d.name = "Bench/SeparableGaussian";
    for (const char* axis : {"vec2(1.0, 0.0)", "vec2(0.0, 1.0)"}) {
        ShaderPass p;
        p.vertex =
            "uniform vec4 _BlitScaleOffset; in vec3 a_Position; in vec2 a_TexCoord0; out vec2 v_uv;\n"
            "void main() { v_uv = a_TexCoord0 * _BlitScaleOffset.xy + _BlitScaleOffset.zw; gl_Position = vec4(a_Position.xy, 0.0, 1.0); }\n";
        p.fragment = "uniform sampler2D _MainTex; uniform vec4 _MainTex_TexelSize; in vec2 v_uv; out vec4 fragColor;\n"
                     "const float offsets[" + n + "] = float[](" + list + ");\n"
                     "const float weights[" + n + "] = float[](" + weightList + ");\n"
                     "void main() {\n"
                     "    vec2 step = " + axis + " * _MainTex_TexelSize.xy;\n"
                     "    vec4 sum = texture(_MainTex, v_uv) * weights[0];\n"
                     "    for (int i = 1; i < " + n + "; ++i) {\n"
                     "        sum += (texture(_MainTex, v_uv + step * offsets[i]) + texture(_MainTex, v_uv - step * offsets[i])) * weights[i];\n"
                     "    }\n"
                     "    fragColor = sum;\n"
                     "}\n";
        p.state.cull = {float(CullMode::Off), {}};
        p.state.zTest = {float(CompareFunction::Always), {}};
        p.state.zWrite = {0, {}};
        d.passes.push_back(p);
    }
    return std::make_shared<Shader>(d);
}

// On request, the UI camera's target through the two passes into a kept full-size target.
class GaussianFeature : public RenderFeature {
public:
    class Pass : public RenderPass {
    public:
        std::shared_ptr<Material> material;
        std::shared_ptr<RenderTexture> output;
        bool requested = false;
        void Execute(RenderContext& context, RenderingData& data) override {
            if (!requested) return;
            requested = false;
            const RenderTextureDescriptor& camera = data.cameraTargetDescriptor;
            RenderTextureDescriptor d;
            d.width = camera.width;
            d.height = camera.height;
            if (!output) output = std::make_shared<RenderTexture>("gaussian", d);
            auto across = RenderTexture::GetTemporary(d, FilterMode::Bilinear);
            CommandBuffer cmd("gaussian");
            cmd.Blit(RenderTargetIdentifier::CameraTarget(), RenderTargetIdentifier(across), material, 0);
            cmd.Blit(RenderTargetIdentifier(across), RenderTargetIdentifier(output), material, 1);
            cmd.SetRenderTarget(RenderTargetIdentifier::CameraTarget());
            context.ExecuteCommandBuffer(cmd);
            RenderTexture::ReleaseTemporary(across);
        }
    };
    Pass pass;
    void AddRenderPasses(CameraRenderer& renderer, RenderingData&) override {
        pass.renderPassEvent = RenderPassEvent::AfterRenderingTransparents;
        renderer.EnqueuePass(&pass);
    }
};

// The one player and renderer of the program: GL on a hidden window (offscreen EGL without a
// display), or the null device where no GL context can be made (the flares' figures only).
struct Stage {
    std::unique_ptr<Player> player = MakePlayer();
    RenderWindow* window = nullptr;
    std::unique_ptr<RenderSystem> render;
    std::string error;
    Stage() {
        WindowOptions options;
        options.width = 640;
        options.height = 360;
        options.hidden = true;
        window = RenderWindow::Open(options, &error).release();
        render = std::make_unique<RenderSystem>(window ? window->CreateDevice() : std::make_unique<NullDevice>(640, 360));
        render->Attach(*player);
    }
};

Stage& TheStage() {
    static Stage* stage = new Stage();
    return *stage;
}

void ShowFlares(bool show);

struct BlurBench {
    Player* player = TheStage().player.get();
    RenderWindow* window = TheStage().window;
    RenderSystem* render = TheStage().render.get();
    std::unique_ptr<BlurRig> rig;
    std::shared_ptr<GaussianFeature> gaussian = std::make_shared<GaussianFeature>();
    int level = 0;
    double sigma = 0;
    std::string error;

    BlurBench() {
        if (!window) {
            error = TheStage().error;
            return;
        }
        auto material = ShippedBlurMaterial(&error);
        if (!material) return;
        ShowFlares(false);
        rig = std::make_unique<BlurRig>(*render, kW, kH, material);
        // The level whose response to a 16 x 16 square fits sigma 20 best, averaged over four
        // places against the halving grid.
        for (int loop = 1; loop <= 5; ++loop) {
            double sum = 0;
            for (auto [x, y] : {std::pair{600, 330}, {617, 347}, {633, 313}, {650, 361}}) {
                std::vector<uint8_t> square(size_t(kW) * kH * 4, 0);
                for (size_t i = 3; i < square.size(); i += 4) square[i] = 255;
                for (int sy = y; sy < y + 16; ++sy)
                    for (int sx = x; sx < x + 16; ++sx)
                        for (int c = 0; c < 3; ++c) square[(size_t(sy) * kW + sx) * 4 + c] = 255;
                sum += FitSigma(FromRgba(rig->Blur(square, loop), kW, kH), x, y, x + 16, y + 16);
            }
            const double s = sum / 4;
            std::printf("dual blur, %d levels: fitted sigma %.2f px\n", loop, s);
            if (level == 0 || std::fabs(s - 20) < std::fabs(sigma - 20)) level = loop, sigma = s;
        }
        std::printf("timed: %d levels (sigma %.2f px) against a separable Gaussian of sigma %.2f px\n", level, sigma, sigma);
        const std::vector<uint8_t> busy = BusyPicture(kW, kH);
        const Picture blurred = FromRgba(rig->Blur(busy, level), kW, kH);
        gaussian->pass.material = std::make_shared<Material>("gaussian", SeparableGaussianShader(sigma));
        render->pipeline().AddFeature(gaussian);
        gaussian->pass.requested = true;
        player->RunFrames(1, 1.0 / 60);
        std::vector<uint8_t> reference;
        render->ReadPixels(gaussian->pass.output, &reference);
        const Picture cpu = GaussianBlur(FromRgba(busy, kW, kH), sigma);
        std::printf("the GL Gaussian against the CPU one: PSNR %.2f dB; the dual blur against the CPU one: SSIM %.4f, PSNR %.2f dB\n",
                    Psnr(FromRgba(reference, kW, kH), cpu), Ssim(blurred, cpu), Psnr(blurred, cpu));
    }
};

BlurBench*& BlurSlotRef() {
    static BlurBench* bench = nullptr;
    return bench;
}
BlurBench* BlurSlot() { return BlurSlotRef(); }

BlurBench& Blur() {
    if (!BlurSlotRef()) BlurSlotRef() = new BlurBench();
    return *BlurSlotRef();
}

void TimeFrames(benchmark::State& state, const std::function<void()>& ask) {
    BlurBench& b = Blur();
    if (!b.rig) {
        state.SkipWithError(("no GL blur: " + b.error).c_str());
        return;
    }
    ShowFlares(false);
    b.rig->SetActive(true);
    for (auto _ : state) {
        ask();
        b.player->RunFrames(1, 1.0 / 60);
        glFinish();
    }
    state.SetLabel(b.window->glRenderer());
}

void BM_DualBlur(benchmark::State& state) {
    TimeFrames(state, [] {
        kelvo::BlurImg::canShot = true;
        Blur().rig->feature().setting.loop = Blur().level;
        Blur().rig->feature().Create();
    });
}
BENCHMARK(BM_DualBlur)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_SeparableGaussian(benchmark::State& state) {
    TimeFrames(state, [] { Blur().gaussian->pass.requested = true; });
}
BENCHMARK(BM_SeparableGaussian)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_FrameWithoutBlur(benchmark::State& state) {
    TimeFrames(state, [] {});
}
BENCHMARK(BM_FrameWithoutBlur)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// ---- flares ----

struct FlareScene {
    Player* player = TheStage().player.get();
    RenderSystem* render = TheStage().render.get();
    std::vector<SceneObject*> roots;
    std::vector<kelvo::FlareBatch*> batches;
    std::vector<kelvo::FlareSource*> sources;
    kelvo::FlareSource* watched = nullptr;
    SceneObject* wall = nullptr;

    FlareScene() {
        SceneObject* eye = SceneObject::Create("Game");
        roots.push_back(eye);
        eye->localPosition = {0, 0, -10};
        eye->tag = "MainCamera";
        auto* game = eye->AddComponent<Camera>();
        game->cullingMask = 0;  // the scene itself is not what is measured
        // A few walls the rays meet, none in front of the sources.
        for (int i = 0; i < 8; ++i) {
            SceneObject* w = SceneObject::Create("Wall");
            roots.push_back(w);
            w->localPosition = {float(i) * 6 - 21, -12, 30};
            w->AddComponent<BoxCollider>()->SetSize({4, 4, 4});
        }
        auto atlas = std::make_shared<kelvo::FlareAtlas>("flares");
        atlas->Atlas = Texture2D::CreateBlank("flares", 256, 256, TextureFormat::RGBA8);
        for (int i = 0; i < 4; ++i) atlas->AddSubTexture({0.5f, 0.5f, 0.5f * float(i % 2), 0.5f * float(i / 2)});
        ShaderDesc shader;
        shader.name = "Bench/Flare";
        ShaderPass pass;
        pass.vertex = "void main() {}";
        pass.fragment = "uniform sampler2D _MainTex; void main() {}";
        shader.passes.push_back(pass);
        shader.renderQueue = 3000;
        for (int n = 0; n < 2; ++n) {
            SceneObject* flareEye = SceneObject::Create("FlareCamera" + std::to_string(n));
            flareEye->localPosition = {1000.0f * float(n + 1), 0, 0};
            roots.push_back(flareEye);
            auto* camera = flareEye->AddComponent<Camera>();
            camera->orthographic = true;
            camera->targetTexture = RenderTexture::Make("flares", 1280, 720, 24);
            camera->depth = float(n + 1);
            camera->cullingMask = 1u << (8 + n);
            camera->clearFlags = CameraClearFlags::Depth;
            SceneObject* o = SceneObject::Create("Flares" + std::to_string(n));
            roots.push_back(o);
            o->layer = 8 + n;
            auto* batch = o->AddComponent<kelvo::FlareBatch>();
            batch->m_FlareCamera = camera;
            batch->m_Materail = std::make_shared<Material>("Flares" + std::to_string(n), std::make_shared<Shader>(shader));
            for (int s = 0; s < 64; ++s) {
                SceneObject* so = SceneObject::Create("Source");
                roots.push_back(so);
                so->localPosition = {float(s % 8) * 2.5f - 9, float(s / 8) * 1.4f - 5 + float(n) * 0.3f, 40};
                auto* source = so->AddComponent<kelvo::FlareSource>();
                source->FadeDuration = 0.5f;
                source->ScaleCurve = AnimationCurve::Linear(0, 0, 1, 1);
                source->AlphaCurve = AnimationCurve::Linear(0, 0, 1, 0.5f);
                for (int e = 0; e < 8; ++e) {
                    auto f = std::make_shared<kelvo::Flare>();
                    f->Atlas = atlas;
                    f->Index = e % 4;
                    f->Distance = float(e) * 2;
                    f->ScaleRange = {0.5f, 1.5f};
                    f->Rotation = float(e) * 10;
                    f->RotateWith = e % 2 == 0;
                    source->Flares.push_back(f);
                }
                batch->m_SourceList.emplace_back(source);
                sources.push_back(source);
            }
            batches.push_back(batch);
        }
        watched = sources[9];
        player->RunFrames(90, 1.0 / 60);  // every source faded in, every array grown
    }
};

FlareScene*& FlareSceneSlot() {
    static FlareScene* scene = nullptr;
    return scene;
}

FlareScene& Flares() {
    FlareScene*& scene = FlareSceneSlot();
    // The blur's camera and picture stand aside while the flares are timed.
    if (BlurBench* blur = BlurSlot(); blur && blur->rig) blur->rig->SetActive(false);
    if (!scene) scene = new FlareScene();
    ShowFlares(true);
    return *scene;
}

void ShowFlares(bool show) {
    if (FlareScene* scene = FlareSceneSlot())
        for (SceneObject* o : scene->roots) o->SetActive(show);
}

void BM_FlareMeshBuild(benchmark::State& state) {
    FlareScene& scene = Flares();
    // Allocations are counted around the work only, not around the benchmark's own loop.
    long allocations = 0;
    const double cpu0 = ThreadSeconds();
    for (auto _ : state) {
        const long before = kelvo::test::AllocationCount();
        for (kelvo::FlareBatch* batch : scene.batches) batch->Rebuild();
        allocations += kelvo::test::AllocationCount() - before;
    }
    const double cpu = ThreadSeconds() - cpu0;
    const double frames = double(state.iterations());
    state.counters["cpu_ms_per_batch"] = cpu / frames / double(scene.batches.size()) * 1e3;
    state.counters["allocations_per_frame"] = double(allocations) / frames;
    state.counters["quads_per_batch"] = double(scene.batches[0]->quadCount());
}
BENCHMARK(BM_FlareMeshBuild)->MinTime(0.5);

void BM_FlareSources(benchmark::State& state) {
    FlareScene& scene = Flares();
    long allocations = 0;
    const double cpu0 = ThreadSeconds();
    for (auto _ : state) {
        const long before = kelvo::test::AllocationCount();
        for (kelvo::FlareSource* source : scene.sources) source->Update();
        allocations += kelvo::test::AllocationCount() - before;
    }
    const double frames = double(state.iterations());
    state.counters["cpu_ms_128_sources"] = (ThreadSeconds() - cpu0) / frames * 1e3;
    state.counters["allocations_per_frame"] = double(allocations) / frames;
}
BENCHMARK(BM_FlareSources)->MinTime(0.5);

void BM_FlareFrame(benchmark::State& state) {
    FlareScene& scene = Flares();
    for (auto _ : state) scene.player->RunFrames(1, 1.0 / 60);
    // The device's draw calls of a frame with one batch's renderer on, less those of a frame
    // with none: what that batch drew.
    auto drawsWith = [&](int shown) {
        for (size_t n = 0; n < scene.batches.size(); ++n) scene.batches[n]->m_MeshRenderer->SetEnabled(int(n) == shown);
        scene.player->RunFrames(1, 1.0 / 60);
        return scene.render->lastFrameStats().drawCalls;
    };
    const int none = drawsWith(-1);
    for (size_t n = 0; n < scene.batches.size(); ++n) state.counters["draws_batch" + std::to_string(n)] = drawsWith(int(n)) - none;
    for (kelvo::FlareBatch* batch : scene.batches) batch->m_MeshRenderer->SetEnabled(true);
    scene.player->RunFrames(1, 1.0 / 60);
    state.counters["device_draws"] = scene.render->lastFrameStats().drawCalls;
}
BENCHMARK(BM_FlareFrame)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Seconds from the moment a wall stands between the camera and a visible source until it is gone.
double FadeOutSeconds() {
    FlareScene& scene = Flares();
    kelvo::FlareSource* s = scene.watched;
    const Vector3 eye = s->m_GameCamera->sceneObject()->position(), at = s->sceneObject()->position();
    SceneObject* wall = SceneObject::Create("Blocker");
    wall->localPosition = eye + (at - eye) * 0.5f;
    wall->AddComponent<BoxCollider>()->SetSize({0.5f, 0.5f, 0.5f});
    int frames = 0;
    while (s->IsVisible && frames < 600) {
        scene.player->RunFrames(1, 1.0 / 60);
        ++frames;
    }
    Object::DestroyImmediate(wall);
    scene.player->RunFrames(60, 1.0 / 60);
    std::printf("an occluded source (FadeDuration %.2f s) faded out in %d frames of 1/60 s\n", s->FadeDuration, frames);
    return frames / 60.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.AtMostTimes("blur 1280x720 at sigma ~20: dual blur / Gaussian", "BM_DualBlur", "BM_SeparableGaussian", 0.25);
        r.TimesOnly("frame without a blur / Gaussian (information)", "BM_FrameWithoutBlur", "BM_SeparableGaussian");
        r.CounterAtMost("flares: mesh build per batch (512 quads)", "BM_FlareMeshBuild", "cpu_ms_per_batch", 0.1, "ms");
        r.CounterAtMost("flares: allocations per frame (mesh build)", "BM_FlareMeshBuild", "allocations_per_frame", 0, "allocs");
        r.CounterAtMost("flares: allocations per frame (128 sources)", "BM_FlareSources", "allocations_per_frame", 0, "allocs");
        std::vector<double> d0 = r.CounterValues("BM_FlareFrame", "draws_batch0"), d1 = r.CounterValues("BM_FlareFrame", "draws_batch1");
        if (d0.empty() || d1.empty()) r.NotMeasured("flares: draw calls per batch, off exactly one");
        else
            r.ValueAtMost("flares: draw calls per batch, off exactly one",
                          std::max(std::fabs(kelvo::bench::RatioReporter::Median(d0) - 1), std::fabs(kelvo::bench::RatioReporter::Median(d1) - 1)),
                          0, "draws");
        const double fade = FadeOutSeconds();
        r.ValueAtMost("flares: occluded fade-out, off its FadeDuration", std::fabs(fade - 0.5), 1.0 / 60, "s");
        std::printf("flares: the 128 sources' own work per frame (information): %.3f ms\n",
                    r.CounterValues("BM_FlareSources", "cpu_ms_128_sources").empty()
                        ? 0.0
                        : kelvo::bench::RatioReporter::Median(r.CounterValues("BM_FlareSources", "cpu_ms_128_sources")));
    });
}
