// bench_language_switch: switching the language from 3 to 4 with 200 LanguageEffect objects on screen, each with one visual
// of its own: 40 skeletal UI graphics (eight skeletons, five graphics each drawing from one atlas),
// 40 sprite renderers, 20 mesh renderers, 20 particle renderers, 40 images and 40 other graphics
// (texture images with a material). 168 distinct language textures (64 x 64 PNG) per language come
// from packs through the asset manager, decoded on its workers, with the placeholder loaded as at a
// game start. The player runs on a manual clock, the null device draws every frame.
//
// One iteration: the world is in language 3 with every load done; the switch to 4 and the frames
// until every load has completed (plus one) are measured, each frame in main-thread CPU time. After
// each frame, every load that completed in it must show its texture in that very frame (read from
// what each visual drew: its run material, sprite, shared material or material); after the last,
// no visual may show a language-3 texture and no language-3 request may still be referenced. The
// world then goes back to 3 (not measured) and drops the unused language-4 requests, so the next
// switch loads from the packs again. A program of its own: the renderers' registry is process-wide,
// so another benchmark's frames would draw this world too.
//  - BM_SwitchLanguage: counters max_frame_ms (the longest frame), frames, late (loads whose visual
//    did not show them in their frame), lang3_shown, lang3_held. Goals: no frame over 8 ms, and
//    zero for the other three.
#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "client/assets/Assets.h"
#include "client/i18n/LanguageEffect.h"
#include "client/i18n/LanguageMgr.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/PackWriter.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "engine/ui/TextureImage.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRenderer.h"

using namespace kelvo;

namespace {

using namespace engine;
namespace fs = std::filesystem;
using kelvo::LanguageEffect;

// Eight skeletons with five graphics each give 40 visuals, and four more groups of kPerKind give
// 160, so 200 in all. The five graphics of a skeleton share one page texture, hence 8 + 160 = 168
// texture names per language.
constexpr int kSkeletonData = 8;
constexpr int kGraphicsPerSkeleton = 5;
constexpr int kPerKind = 40;
constexpr int kTextureSide = 64;

// CPU time of the calling thread alone. Work done on the asset workers, and time in which this
// thread is descheduled, does not count towards a frame, so a busy machine disturbs the figures
// less than wall time would.
double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string Png(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba(size_t(kTextureSide * kTextureSide * 4));
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // i / 4 is the pixel index, so red runs through r to r + 6. A row has 64 pixels and 64 % 7
        // is 1, so each row starts one step further on than the row above. Callers must keep r at
        // 249 or less, or the byte wraps.
        rgba[i] = uint8_t(r + (i / 4) % 7);
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    std::string out;
    // The callback appends to the string passed as context, so the result is right in however many
    // pieces the encoder delivers the file. It captures nothing because stb takes a plain function
    // pointer.
    stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), size_t(n)); }, &out,
                           kTextureSide, kTextureSide, 4, rgba.data(), kTextureSide * 4);
    return out;
}

// Builds a skeleton whose single page texture is named exactly pageName. That name has to be one
// of TextureNames(), as the language packs hold textures for those names and no others.
std::shared_ptr<SkeletonData> FourPartSkeleton(const std::string& pageName) {
    SkeletonDesc d;
    d.name = pageName;
    d.pages.push_back({"Bench/" + pageName + ".png", kTextureSide, kTextureSide, "Sprites/Default"});
    d.bones.push_back({"root"});
    d.imageSets.push_back({"default", {}});
    for (int p = 0; p < 4; ++p) {
        // Four 30 x 30 regions on a 32-pixel grid. For p = 3 the corner is (32, 32) and the region
        // ends at 62, still inside the 64-pixel page.
        d.regions.push_back({"r" + std::to_string(p), 0, (p % 2) * 32, (p / 2) * 32, 30, 30});
        d.imageNames.push_back("i" + std::to_string(p));
        d.parts.push_back({"p" + std::to_string(p), 0, {1, 1, 1, 1}, p});
        ImageDesc image;
        image.part = p;
        image.name = p;
        image.region = p;
        image.x = float(p % 2) * 20;
        image.y = float(p / 2) * 20;
        image.width = image.height = 18;
        d.imageSets[0].images.push_back(image);
    }
    std::string error;
    // The description is moved from here, so d must not be read afterwards. A skeleton that cannot
    // be built ends the program, since the run would otherwise measure fewer visuals than it
    // reports.
    auto data = SkeletonData::Create(std::move(d), {Texture2D::CreateBlank(pageName, kTextureSide, kTextureSide, TextureFormat::RGBA8)}, &error);
    if (!data) {
        std::fprintf(stderr, "language bench skeleton: %s\n", error.c_str());
        std::abort();
    }
    return data;
}

// Makes a new material and a new blank texture on every call, so no two visuals share either. Like
// the skeleton pages, the texture bears a name from TextureNames().
std::shared_ptr<Material> TexturedMaterial(const std::string& shader, const std::string& name) {
    auto material = std::make_shared<Material>(name, shader);
    material->SetTexture("_MainTex", Texture2D::CreateBlank(name, kTextureSide, kTextureSide, TextureFormat::RGBA8));
    return material;
}

// One visual: the texture it drew in the last frame for its slot.
struct Visual {
    LanguageEffect* effect = nullptr;
    // Looks the texture up at the moment of the call instead of remembering one, so it follows a
    // material or sprite that was replaced. A null result matches no loaded texture, and a load
    // that completes meanwhile then counts as late.
    std::function<const Texture*()> drawn;
};

// Outcome of one switch. The counts mean something only when completed is true; it stays false
// after a timeout or when a load ended without a texture.
struct SwitchResult {
    bool completed = false;
    int frames = 0;
    double maxFrameSeconds = 0;
    int late = 0;
    int lang3Shown = 0;
    int lang3Held = 0;
};

struct World {
    fs::path dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Player> player;
    std::unique_ptr<RenderSystem> render;
    std::unique_ptr<UiRenderer> ui;
    std::vector<Visual> visuals;
    // Set once the placeholder texture has arrived, so that Prepare() waits for it the first time
    // only.
    bool ready = false;

    // The order matters: the player exists before the render system attaches to it, the UI
    // renderer needs the render system, and the packs and manifest are in place before Build()
    // creates effects that refer to their textures.
    World() {
        dir = fs::temp_directory_path() / ("kelvo-language-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        PlayerOptions options;
        options.clock = clock;
        // Loads run on worker threads, so their completion is spread over frames as in the game.
        // Inline loading would put the decoding into the main-thread time measured here.
        options.asyncMode = AsyncMode::Threaded;
        player = std::make_unique<Player>(options);
        auto device = std::make_unique<NullDevice>(1280, 720);
        device->SetTracing(false);
        render = std::make_unique<RenderSystem>(std::move(device));
        render->Attach(*player);
        ui = std::make_unique<UiRenderer>(*render);
        RegisterSkeletonComponents();
        RegisterParticleComponents();
        Screen::SetSize(1280, 720);

        auto env = std::make_shared<EnvConfig>();
        env->isSingleLanguage = false;
        EnvConfig::SetInstance(env);
        kelvo::UpdateStore::Install(std::make_shared<kelvo::UpdateStore>());
        kelvo::Assets::basePath = dir.string() + "/";
        kelvo::Assets::Instance();
        WriteContent();
        Build();
    }

    // The names the packs must contain. Build() takes the fx_ names in order: sprites 0 to 39,
    // meshes 40 to 59, particles 60 to 79, images 80 to 119, texture images 120 to 159. A new
    // visual there that calls next() needs a larger count here.
    static std::vector<std::string> TextureNames() {
        std::vector<std::string> names;
        for (int k = 0; k < kSkeletonData; ++k) names.push_back("page_" + std::to_string(k));
        for (int i = 0; i < 4 * kPerKind; ++i) names.push_back("fx_" + std::to_string(i));
        return names;
    }

    // Writes three packs into dir and describes them in one manifest: the placeholder (one
    // texture) and one pack per language (168 textures each), so 337 assets in 3 bundles.
    void WriteContent() {
        kelvo::Manifest manifest;
        auto addPack = [&](const std::string& pack, const std::vector<std::pair<std::string, std::string>>& entries) {
            PackWriter writer;
            std::string error;
            for (const auto& [path, bytes] : entries)
                if (!writer.Add(path, AssetType::Texture2D, bytes, &error)) Fail("pack " + pack + ": " + error);
            if (!writer.WriteFile((dir / pack).string(), &error)) Fail("pack " + pack + ": " + error);
            // Taken before the push, so the number is the position the bundle is about to get: 0
            // for the placeholder, 1 for language 3 and 2 for language 4. The assets refer to
            // their bundle by it.
            const int32_t bundle = int32_t(manifest.bundles->size());
            kelvo::BundleRef ref;
            ref.name = pack;
            ref.id = bundle;
            manifest.bundles->push_back(ref);
            for (const auto& [path, bytes] : entries) {
                // Splits at the last slash: "a/b/c.png" becomes directory "a/b" and name "c.png".
                // Paths are expected to contain a slash. A directory entry is added per asset,
                // repeated or not, so the index of the last entry is the right one.
                const auto slash = path.find_last_of('/');
                manifest.dirs->push_back(path.substr(0, slash));
                kelvo::AssetRef asset;
                asset.name = path.substr(slash + 1);
                asset.bundle = bundle;
                asset.dir = int32_t(manifest.dirs->size() - 1);
                manifest.assets->push_back(asset);
            }
        };
        addPack("placeholder.qpak", {{LanguageEffect::kAlphaTexturePath, Png(0, 0, 0)}});
        for (int language : {3, 4}) {
            std::vector<std::pair<std::string, std::string>> entries;
            // Becomes the green value and starts again for each language, running from 0 to 167,
            // which fits a byte. Red is 120 for language 3 and 160 for language 4, so no two of
            // these images have the same pixels.
            int n = 0;
            for (const std::string& name : TextureNames())
                entries.push_back({LanguageEffect::LanguageTexturePath(0, language, name), Png(uint8_t(language * 40), uint8_t(n++), 90)});
            addPack("lang_" + std::to_string(language) + "_effect.qpak", entries);
        }
        // Handed over last, when the packs it names are complete on disk.
        kelvo::Assets::OnLoadManifest(manifest);
    }

    // Adds an effect with one data entry for the object itself. Pass slot = true where the texture
    // sits in a material: the entry then names material 0 and "_MainTex". Sprite renderers and
    // images pass false, as they show their texture through a sprite. The scene object keeps the
    // component; the returned pointer is a plain reference.
    LanguageEffect* Effect(SceneObject* go, bool slot) {
        auto* effect = go->AddComponent<LanguageEffect>();
        auto data = std::make_shared<LanguageEffect::LangEff_Data>();
        data->go = go;
        if (slot) data->effMats.push_back(std::make_shared<LanguageEffect::LangEff_Mat>(LanguageEffect::LangEff_Mat{0, "_MainTex", ""}));
        effect->dataList.push_back(data);
        return effect;
    }

    // Creates the 200 visuals and records, for each, its effect and a way to read what it draws.
    // Skeletons, images and texture images go under the canvas; sprites, meshes and particles
    // stand in the world before the camera.
    void Build() {
        SceneObject* cameraObject = SceneObject::Create("Camera");
        cameraObject->AddComponent<Camera>()->orthographic = true;
        cameraObject->localPosition = {0, 0, -10};
        SceneObject* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        auto place = [&](const std::string& name, int i) {
            SceneObject* o = SceneObject::Create(name, canvas);
            auto* rect = o->AddComponent<UiRect>();
            rect->SetSizeDelta({48, 48});
            // Twenty columns, 60 units apart, for boxes of 48. For i = 45 that is column 5, row 2,
            // so x = 300 - 600 = -300 and y = 120 - 300 = -180.
            rect->SetAnchoredPosition({float(i % 20) * 60 - 600, float(i / 20) * 60 - 300});
            return o;
        };
        // Counts canvas objects across the three UI kinds, so they share one grid without
        // overlapping: skeletons take 0 to 39, images 40 to 79 and texture images 80 to 119.
        int at = 0;
        for (int k = 0; k < kSkeletonData; ++k) {
            auto data = FourPartSkeleton("page_" + std::to_string(k));
            for (int g = 0; g < kGraphicsPerSkeleton; ++g) {
                SceneObject* o = place("skeleton", at++);
                auto* graphic = o->AddComponent<SkeletalGraphic>();
                graphic->SetSkeletonData(data);
                visuals.push_back({Effect(o, true), [graphic]() -> const Texture* {
                                       const auto& m = graphic->SubMeshMaterial(1);
                                       return m ? m->GetTexture("_MainTex").get() : nullptr;
                                   }});
            }
        }
        int texture = 0;
        // Hands out a fresh name per call. The loops below call it 4 * kPerKind = 160 times,
        // exactly the number of fx_ names in the packs.
        auto next = [&] { return "fx_" + std::to_string(texture++); };
        for (int i = 0; i < kPerKind; ++i) {
            SceneObject* o = SceneObject::Create("sprite");
            o->localPosition = {float(i % 10) - 5, float(i / 10) - 2, 0};
            auto* r = o->AddComponent<SpriteRenderer>();
            r->SetSprite(Sprite::FromTexture(Texture2D::CreateBlank(next(), kTextureSide, kTextureSide, TextureFormat::RGBA8)));
            visuals.push_back({Effect(o, false), [r]() -> const Texture* { return r->DrawTexture(); }});
        }
        // The first half are meshes and the second half particles. Their rows start at y = 2,
        // above the sprites, whose rows run from -2 to 1.
        for (int i = 0; i < kPerKind; ++i) {
            SceneObject* o = SceneObject::Create(i < kPerKind / 2 ? "mesh" : "particles");
            o->localPosition = {float(i % 10) - 5, float(i / 10) + 2, 0};
            Renderer* r = nullptr;
            if (i < kPerKind / 2) {
                auto mesh = std::make_shared<Mesh>("quad");
                mesh->SetVertices({{0, 0, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, 0, 0}});
                mesh->SetUVs(0, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
                // Two triangles that share the diagonal from corner 0 to corner 2.
                mesh->SetTriangles({0, 1, 2, 0, 2, 3});
                o->AddComponent<MeshFilter>()->mesh = mesh;
                r = o->AddComponent<MeshRenderer>();
                r->sharedMaterials = {TexturedMaterial("Unlit/Texture", next())};
            } else {
                o->AddComponent<ParticleSystem>()->Emit(20);
                r = o->AddComponent<ParticleRenderer>();
                r->SetSharedMaterial(TexturedMaterial("Particles/Default", next()));
            }
            // Reads through the renderer, so a material swapped in by the effect is seen. at(0)
            // throws if the list is ever empty, where an index would be undefined behaviour.
            visuals.push_back({Effect(o, true), [r]() -> const Texture* { return r->sharedMaterials.at(0)->GetTexture("_MainTex").get(); }});
        }
        for (int i = 0; i < kPerKind; ++i) {
            SceneObject* o = place("image", at++);
            auto* image = o->AddComponent<Image>();
            image->SetSprite(Sprite::FromTexture(Texture2D::CreateBlank(next(), kTextureSide, kTextureSide, TextureFormat::RGBA8)));
            visuals.push_back({Effect(o, false), [image]() -> const Texture* { return image->mainTexture().texture.get(); }});
        }
        for (int i = 0; i < kPerKind; ++i) {
            SceneObject* o = place("graphic", at++);
            auto* g = o->AddComponent<TextureImage>();
            g->SetMaterial(TexturedMaterial("UI/Default", next()));
            visuals.push_back({Effect(o, true), [g]() -> const Texture* {
                                   return g->material() ? g->material()->GetTexture("_MainTex").get() : nullptr;
                               }});
        }
    }

    // One frame advances the game clock by 1/60 s however long it really takes. The number of
    // frames a switch needs therefore depends on how fast the workers are.
    void Frame() { player->RunFrames(1, 1.0 / 60.0); }

    [[noreturn]] static void Fail(const std::string& why) {
        std::fprintf(stderr, "language bench: %s\n", why.c_str());
        std::abort();
    }

    // Every load completed with a texture (a benchmark of loads that failed measures nothing).
    bool AllSucceeded() const {
        // An effect without load items passes this loop unnoticed. Call it after AllLoaded() has
        // returned true, which rules that case out.
        for (const Visual& v : visuals)
            for (const auto& [slot, item] : v.effect->matLoadItemDic)
                if (!item->request || !item->request->asset) return false;
        return true;
    }

    bool AllLoaded() const {
        for (const Visual& v : visuals) {
            // An effect that has not begun any load is still pending. Without this test an empty
            // map would pass as finished and the wait would end too early.
            if (v.effect->matLoadItemDic.empty()) return false;
            for (const auto& [slot, item] : v.effect->matLoadItemDic)
                if (item->loadState != LanguageEffect::LoadState::LOADED) return false;
        }
        return true;
    }

    // Frames (yielding to the workers between them) until every load has completed; false after
    // 30 s of real time, a deadlock guard.
    bool RunUntilLoaded(const std::function<void(double cpuSeconds)>& perFrame = nullptr) {
        // Measured in real time, because the manual clock moves only with the frames. The limit is
        // tested between frames, so it does not interrupt a frame that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!AllLoaded()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The measured span covers the frame alone; the AllLoaded() scan, the callback and the
            // yield stay outside it.
            const double start = ThreadCpuSeconds();
            Frame();
            if (perFrame) perFrame(ThreadCpuSeconds() - start);
            std::this_thread::yield();
        }
        return true;
    }

    // Language 3 everywhere, every load done; the first time also the placeholder, as a game start.
    bool Prepare() {
        if (!ready) {
            LanguageEffect::LoadAlphaTexture();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!LanguageEffect::alphaTexture()) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                Frame();
                std::this_thread::yield();
            }
            ready = true;
        }
        LanguageMgr::Instance().UpdateLanguageType(3, true);
        // The wait runs no frame at all if the items already read LOADED. It relies on
        // UpdateLanguageType() having left the items of the old language behind by the time it
        // returns.
        if (!RunUntilLoaded() || !AllSucceeded()) return false;
        // One more frame after the last load, as the measured switch has too, before unused
        // requests are dropped.
        Frame();
        // The language-4 requests nobody holds go, so the next switch reads the packs again.
        kelvo::Assets::Instance()->UnloadUnusedAssetsNow();
        return true;
    }
};

World& TheWorld() {
    // Lives for the process (its player owns the scene); only its packs are removed at exit.
    static World* world = [] {
        auto* w = new World();
        // A copy with static storage, since the handler passed to atexit cannot capture anything.
        // It is constructed before the handler is registered, so at exit the handler runs before
        // the path is destroyed.
        static fs::path dir = w->dir;
        std::atexit([] {
            // With an error code, remove_all reports a failed removal without throwing, which at
            // exit would terminate the program.
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        });
        return w;
    }();
    return *world;
}

// Requires that Prepare() has just returned true. It switches, runs frames until the loads are
// done, checks each frame, and then looks for remains of language 3.
SwitchResult SwitchThreeToFour() {
    World& w = TheWorld();
    SwitchResult result;
    // What each visual shows of language 3, to find any that is left over afterwards.
    std::set<const Texture*> three;
    // Collected before the clock starts and before the switch, while the visuals still show
    // language 3. The addresses serve for comparison only; the set keeps no texture alive.
    for (const auto& [key, request] : kelvo::Assets::_assets)
        if (key.find("/lang_3/") != std::string::npos && request->asset) three.insert(dynamic_cast<const Texture*>(request->asset.get()));

    // State of each load item after the previous frame, keyed by address. A load is judged in the
    // one frame where it turns LOADED: the next snapshot holds LOADED for it, so later frames pass
    // it over.
    std::map<const LanguageEffect::LoadItem*, LanguageEffect::LoadState> before;
    auto snapshot = [&] {
        before.clear();
        for (const Visual& v : w.visuals)
            for (const auto& [slot, item] : v.effect->matLoadItemDic) before[item.get()] = item->loadState;
    };
    auto check = [&](double cpu) {
        ++result.frames;
        result.maxFrameSeconds = std::max(result.maxFrameSeconds, cpu);
        for (const Visual& v : w.visuals)
            for (const auto& [slot, item] : v.effect->matLoadItemDic) {
                auto it = before.find(item.get());
                // An item missing from the snapshot was created during the frame. If it is already
                // LOADED, it counts as completed now.
                const bool completedNow = item->loadState == LanguageEffect::LoadState::LOADED &&
                                          (it == before.end() || it->second != LanguageEffect::LoadState::LOADED);
                // Compares addresses: the visual must have drawn the very texture object the
                // request delivered, not merely one that looks alike.
                if (completedNow && item->request && v.drawn() != dynamic_cast<const Texture*>(item->request->asset.get())) ++result.late;
            }
        snapshot();
    };

    const double start = ThreadCpuSeconds();
    LanguageMgr::Instance().UpdateLanguageType(4, true);
    // Taken after the switch. An earlier snapshot would still say LOADED from language 3 for any
    // item that is reused, and its completion in language 4 would go unchecked.
    snapshot();
    // The switch itself belongs to the first frame.
    const double switchCost = ThreadCpuSeconds() - start;
    bool first = true;
    result.completed = w.RunUntilLoaded([&](double cpu) {
        // A switch of 2 ms followed by a first frame of 3 ms counts as one frame of 5 ms. The cpu
        // value was taken before this call, so the checks add nothing to the longest frame.
        check(first ? cpu + switchCost : cpu);
        first = false;
    }) && w.AllSucceeded();
    // The extra frame is checked and counted like the others: if the last load completes in frame
    // 5, frames is 6.
    const double last = ThreadCpuSeconds();
    w.Frame();
    check(ThreadCpuSeconds() - last);

    for (const Visual& v : w.visuals)
        if (three.count(v.drawn())) ++result.lang3Shown;
    // Requests may stay in the table after the switch; a positive reference count is what shows
    // that something still holds them.
    for (const auto& [key, request] : kelvo::Assets::_assets)
        if (key.find("/lang_3/") != std::string::npos && request->refCount > 0) ++result.lang3Held;
    return result;
}

// The figure to judge is max_frame_ms. The time the library reports per iteration also includes
// the checks between frames.
void BM_SwitchLanguage(benchmark::State& state) {
    double longest = 0;
    int64_t frames = 0, late = 0, shown = 0, held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The first call also builds the world and writes the packs, all while the timer is
        // paused.
        const bool prepared = TheWorld().Prepare();
        state.ResumeTiming();
        if (!prepared) {
            state.SkipWithError("language 3 did not load (30 s, or a texture missing)");
            return;
        }
        const SwitchResult r = SwitchThreeToFour();
        if (!r.completed) {
            state.SkipWithError("language 4 did not load (30 s, or a texture missing)");
            return;
        }
        longest = std::max(longest, r.maxFrameSeconds);
        frames += r.frames;
        late += r.late;
        shown += r.lang3Shown;
        held += r.lang3Held;
    }
    // Frames are averaged over the iterations, while late, lang3_shown and lang3_held are sums, so
    // one failure in any iteration shows. With 6, 7 and 8 frames the counter reads 7; with one
    // late load in the second iteration, late reads 1. The maximum of 1 avoids a division by zero.
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["max_frame_ms"] = longest * 1e3;
    state.counters["frames"] = double(frames) / n;
    state.counters["late"] = double(late);
    state.counters["lang3_shown"] = double(shown);
    state.counters["lang3_held"] = double(held);
    state.counters["visuals"] = double(TheWorld().visuals.size());
}
// The count is fixed because every iteration loads language textures from the packs twice, once
// unmeasured, and because the summed counters should cover the same number of switches in each
// run.
BENCHMARK(BM_SwitchLanguage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.CounterHighestAtMost("language 3 -> 4, 200 effects: longest frame (CPU)", "BM_SwitchLanguage", "max_frame_ms", 8, "ms");
        r.CounterHighestAtMost("language 3 -> 4: loads not shown in their frame", "BM_SwitchLanguage", "late", 0, "loads");
        r.CounterHighestAtMost("language 3 -> 4: visuals showing language 3 after", "BM_SwitchLanguage", "lang3_shown", 0, "visuals");
        r.CounterHighestAtMost("language 3 -> 4: language-3 requests still held", "BM_SwitchLanguage", "lang3_held", 0, "requests");
        auto frames = r.CounterValues("BM_SwitchLanguage", "frames");
        // The list is empty when the benchmark gave no values, for example when a filter left it
        // out; there is no median to print then.
        if (!frames.empty())
            std::printf("%-52s %10.1f frames (median, for information)\n", "frames from the switch to the last load",
                        kelvo::bench::RatioReporter::Median(frames));
    });
}
