// The widgets' goals, each measured in this run and printed with its verdict:
//  - BM_ImageExOneAtlas / BM_ImageExGrayed: 500 ImageEx showing sprites of one atlas page (built
//    from 16 pictures by the content pipeline's atlas source, set by name through the asset manager)
//    on one canvas, a whole frame with the renderer on the null
//    device; then the same after one SetGraying(true, true) on their parent. Goals: 1 draw call;
//    graying adds 1 at most.
//  - BM_LanguageSwitch: 1,000 TextEx labels bound to keys; the language switches (new text table,
//    OnLocalize, each label's language font already loaded) and the next frame lays them out again.
//    Goal: switch and relayout within 20 ms of main-thread CPU, every label showing its new text and
//    font in that frame.
//  - BM_FontArrival: the same switch with the language's font not loaded yet: the frames between the
//    one in which the font's load completes and the one in which the labels draw with it. Goal: 0.
//  - BM_UrlPictures: 1,000 SetTextureByUrl calls over 50 names on 100 images whose picture is
//    reassigned every few frames, against a loopback server answering after a random 0-300 ms, in
//    real time. Goals: no picture shown that belongs to an earlier call; no main-thread frame over
//    8 ms of CPU.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "apps/content/AtlasBuilder.h"
#include "apps/content/SpriteAtlasSources.h"
#include "bench/support/RatioReporter.h"
#include "client/assets/Assets.h"
#include "client/i18n/ILanguageScriptHost.h"
#include "client/i18n/LanguageMgr.h"
#include "client/i18n/Localization.h"
#include "client/i18n/LocalizationManager.h"
#include "client/ui/ImageEx.h"
#include "client/ui/TextEx.h"
#include "client/ui/UiWidgets.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/packs/PackWriter.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRenderer.h"
#include "engine/ui/UiUpdate.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

using namespace engine;
using kelvo::Assets;
using kelvo::ImageEx;
using kelvo::TextEx;

// CPU time of the calling thread alone: sleeps and work on other threads do not count. Only the
// difference between two readings on one thread means anything.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A file that cannot be opened gives an empty string, with no error reported.
std::string FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A w x h PNG of one colour (the content build's page encoder).
std::string Png(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    content::AtlasPage page;
    page.width = w;
    page.height = h;
    // Filling with 255 sets every alpha to opaque; the loop below then writes only the three
    // colour bytes of each 4-byte pixel. A 30 x 30 page is 3,600 bytes.
    page.rgba.resize(size_t(w) * size_t(h) * 4, 255);
    for (size_t i = 0; i < page.rgba.size(); i += 4) {
        page.rgba[i] = r;
        page.rgba[i + 1] = g;
        page.rgba[i + 2] = b;
    }
    return content::EncodePng(page);
}

SceneObject* Place(SceneObject* parent, const char* name, Vector2 size, Vector2 pos) {
    SceneObject* o = SceneObject::Create(name, parent);
    auto* rect = o->AddComponent<UiRect>();
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(pos);
    return o;
}

// The asset manager over packs written into a temporary base directory.
struct AssetWorld {
    // Outlives the destructor's body, so Assets is reset while the directory object still exists.
    kelvo::test::TempDir dir;
    // Pairs of asset path and pack name from every AddPack so far. Each manifest is rebuilt from
    // this list, so a later pack does not drop the earlier ones.
    std::vector<std::pair<std::string, std::string>> listed;

    // The reset clears what an earlier world left in the static state. The base path is set before
    // Instance() is called, so the manager starts on this world's directory.
    AssetWorld() {
        Assets::ResetForTests();
        kelvo::UpdateStore::Install(std::make_shared<kelvo::UpdateStore>());
        Assets::basePath = dir.str();
        Assets::Instance();
        kelvo::RegisterUiWidgets();
    }
    ~AssetWorld() { Assets::ResetForTests(); }

    // Writes the pack file first, then hands Assets a manifest naming it. The name is appended to
    // the directory's path without a separator, and each entry's path needs at least one slash,
    // because it is split at the last one.
    void AddPack(const std::string& name, const std::vector<std::tuple<std::string, AssetType, std::string>>& entries) {
        PackWriter writer;
        for (const auto& [entry, type, bytes] : entries) writer.Add(entry, type, bytes);
        writer.WriteFile(dir.str() + name);
        kelvo::Manifest manifest;
        for (const auto& [entry, type, bytes] : entries) listed.emplace_back(entry, name);
        std::map<std::string, int32_t> bundles, dirs;
        for (const auto& [path, pack] : listed) {
            if (!bundles.count(pack)) {
                kelvo::BundleRef ref;
                ref.name = pack;
                ref.id = int32_t(manifest.bundles->size());
                // The id is the bundle's index in the manifest: the size is read before the push,
                // so the first pack gets 0. Directories are numbered the same way below.
                bundles[pack] = ref.id;
                manifest.bundles->push_back(ref);
            }
            // "Assets/UI/Atlas/icons/icons.spriteatlas" becomes directory "Assets/UI/Atlas/icons"
            // and name "icons.spriteatlas"; assets in the same directory share one directory
            // entry.
            const std::string d = path.substr(0, path.rfind('/'));
            if (!dirs.count(d)) {
                dirs[d] = int32_t(manifest.dirs->size());
                manifest.dirs->push_back(d);
            }
            kelvo::AssetRef asset;
            asset.name = path.substr(path.rfind('/') + 1);
            asset.dir = dirs[d];
            asset.bundle = bundles[pack];
            manifest.assets->push_back(asset);
        }
        Assets::OnLoadManifest(manifest);
    }
};

// Inline mode uses no workers, so asynchronous work falls on the thread whose CPU time is
// measured.
PlayerOptions Manual() {
    PlayerOptions options;
    options.clock = std::make_shared<ManualClock>();
    options.asyncMode = AsyncMode::Inline;
    return options;
}

// ---- 500 images from one atlas page ----

struct AtlasScreen {
    // The member order matters: the renderer refers to the render system above it, and destruction
    // runs upwards, so the asset world is reset while the renderer and the player still exist.
    Player player{Manual()};
    RenderSystem render{std::make_unique<NullDevice>(1280, 720)};
    UiRenderer ui{render};
    AssetWorld world;
    ImageEx* panel = nullptr;
    // Textures the atlas builder produced; reported beside the draw calls, since one draw for all
    // images depends on their sharing a page.
    size_t pages = 0;

    AtlasScreen() {
        render.Attach(player);
        Screen::SetSize(1280, 720);
        // The atlas as kelvo-content builds it from a folder of 16 pictures: one page.
        for (int i = 0; i < 16; ++i)
            world.dir.Write("src/icons/images/icon" + std::to_string(i) + ".png", Png(30, 30, uint8_t(i * 15), 120, 200));
        // "images" is the folder beside this source that the loop above filled. Its pictures
        // differ in red, from 0 to 225 in steps of 15.
        const std::string source = world.dir.Write("src/icons/icons.spriteatlas", R"({ "images": "images" })");
        content::BuiltSpriteAtlas built;
        std::string error;
        // A failed build throws out of the constructor, so no figures are reported for a screen
        // without its sprites.
        if (!content::BuildSpriteAtlasSource(source, "Assets/UI/Atlas/icons/icons.spriteatlas", &built, &error))
            throw std::runtime_error("atlas: " + error);
        // The atlas and its page textures go into the same pack, under the names the builder gave
        // them.
        std::vector<std::tuple<std::string, AssetType, std::string>> entries = {
            {"Assets/UI/Atlas/icons/icons.spriteatlas", AssetType::SpriteAtlas, built.bytes}};
        for (auto& [name, png] : built.textures) entries.emplace_back(name, AssetType::Texture2D, png);
        pages = built.textures.size();
        world.AddPack("ui/atlas_icons.qpak", entries);
        SceneObject* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        // The panel is an ImageEx too, showing icon0, so the canvas holds 501 of them. As parent
        // of all the icons it is the one object that BM_ImageExGrayed has to gray.
        panel = Place(canvas, "Panel", {1200, 700}, {0, 0})->AddComponent<ImageEx>();
        panel->SetSpriteNew("icon0", "icons", false, 1);
        for (int i = 0; i < 500; ++i) {
            // 25 columns by 20 rows, from (-560, -320) to (544, 288). Rows are 32 units apart and
            // icons 40 high, so neighbouring rows overlap by 8 units.
            auto* image = Place(panel->sceneObject(), "Icon", {40, 40}, {float(i % 25) * 46 - 560, float(i / 25) * 32 - 320})
                              ->AddComponent<ImageEx>();
            // Icons 1 to 15 in turn: i = 14 takes icon15 and i = 15 starts again at icon1.
            image->SetSpriteNew("icon" + std::to_string(1 + i % 15), "icons", false, 1);
        }
        // Settles the screen before any timing, so the benchmarks start from frames in which
        // nothing changes.
        player.RunFrames(3);
    }
};

void BM_ImageExOneAtlas(benchmark::State& state) {
    AtlasScreen screen;
    for (auto _ : state) screen.player.RunFrames(1);
    // The statistics describe the last UI pass, so they are read while this screen is still the
    // one being drawn.
    state.counters["draw_calls"] = UiUpdate::lastStats().drawCalls;
    state.counters["device_draws"] = screen.render.lastFrameStats().drawCalls;
    state.counters["atlas_pages"] = double(screen.pages);
}
BENCHMARK(BM_ImageExOneAtlas)->Unit(benchmark::kMicrosecond);

// The graying and the first frame after it come before the timed loop, which therefore measures a
// grayed screen at rest and not the change itself.
void BM_ImageExGrayed(benchmark::State& state) {
    AtlasScreen screen;
    // Taken from the settled, ungrayed screen. With 1 draw before and 2 after, added_draws is 1,
    // which just meets the goal.
    const double before = UiUpdate::lastStats().drawCalls;
    screen.panel->SetGraying(true, true);
    screen.player.RunFrames(1);
    for (auto _ : state) screen.player.RunFrames(1);
    state.counters["draw_calls"] = UiUpdate::lastStats().drawCalls;
    state.counters["added_draws"] = UiUpdate::lastStats().drawCalls - before;
}
BENCHMARK(BM_ImageExGrayed)->Unit(benchmark::kMicrosecond);

// ---- 1,000 keyed labels and a language switch ----

// Serves the text tables and the font mapping as the Lua loader would, in the current language.
class BenchScriptHost : public ILanguageScriptHost {
public:
    // Picks the table when called, from the language type set at that moment, so the type has to
    // change before the text is loaded again. Other module names give no text.
    std::optional<std::string> LoadModuleText(const std::string& name) override {
        // Language 0 maps to the font "base" and language 2 to "serif2" as font_01;
        // LabelScreen::Stale() expects these same two names.
        if (name == "Config.font_library_relation")
            return R"([{"type": 0, "font_01": "base", "font_02": "b2", "font_03": "b3"},
                       {"type": 2, "font_01": "serif2", "font_02": "b2", "font_03": "b3"}])";
        if (name == "Config.lang") return LanguageMgr::Instance().languageType() == 2 ? second : first;
        return std::nullopt;
    }
    void CallFunction(const std::string&, const std::vector<Arg>&) override {}
    // Text tables of "key = text" lines: first serves every language type but 2, second serves
    // type 2.
    std::string first, second;
};

// A canvas of 1,000 labels over static language state: the constructor installs the script host
// and the asset check, Switch() flips the language, and Stale() tells after a frame which labels
// have not followed.
struct LabelScreen {
    Player player{Manual()};
    RenderSystem render{std::make_unique<NullDevice>(1280, 720)};
    UiRenderer ui{render};
    AssetWorld world;
    std::shared_ptr<BenchScriptHost> host = std::make_shared<BenchScriptHost>();
    std::vector<TextEx*> labels;
    // Request for the second language's font, kept as long as the screen; null when the font is
    // not preloaded.
    std::shared_ptr<kelvo::AssetRequest> held;
    // The language type last set, 0 or 2. Stale() derives the expected word and font from it, so
    // the language should change only through Switch().
    int language = 0;

    explicit LabelScreen(bool preloadFont) {
        render.Attach(player);
        Screen::SetSize(1280, 720);
        for (int i = 0; i < 1000; ++i) {
            // Label 7 reads "Level 7 reward" in the first language and "Niveau 7 prime" in the
            // second; the differing first word is what Stale() looks for.
            host->first += "k" + std::to_string(i) + " = Level " + std::to_string(i) + " reward\n";
            host->second += "k" + std::to_string(i) + " = Niveau " + std::to_string(i) + " prime\n";
        }
        LanguageMgr::SetScriptHost(host);
        LanguageMgr::SetAssetExistsCheck([](const std::string& path) { return Assets::CheckExistPath(path); });
        // The type is set before the font mapping and the text table are loaded, because the host
        // chooses the table by it.
        LanguageMgr::Instance().set_languageType(0);
        LanguageMgr::InitFontNameMapping();
        Localization::Reset();
        Localization::SetLanguage({"lang"});
        world.AddPack("ui/fonts.qpak", {{"Assets/UI/Font/serif2.ttf", AssetType::Font,
                                         FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf")}});
        // Without this the font is in the pack but not requested here, so the first Switch() has
        // to bring it in; BM_FontArrival relies on that.
        if (preloadFont) {
            held = Assets::LoadAsset("Assets/UI/Font/serif2.ttf", AssetType::Font, false, 1);
        }
        // Static, so the file is read once and every LabelScreen shares the font. It comes
        // straight from a file and not from a pack.
        static auto base = std::make_shared<Font>("base", std::make_shared<const std::string>(
                                                              FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")));
        SceneObject* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        for (int i = 0; i < 1000; ++i) {
            // 10 columns by 100 rows, from (-620, -350) to (505, 343). Rows are 7 units apart and
            // labels 18 high, so they overlap, but all 1,000 are placed within the 1280 x 720
            // screen.
            SceneObject* o = Place(canvas, "Label", {120, 18}, {float(i % 10) * 125 - 620, float(i / 10) * 7 - 350});
            // Inactive while it is set up, so the label first becomes active with its font, key
            // and localize flag already in place.
            o->SetActive(false);
            auto* label = o->AddComponent<TextEx>();
            label->SetFont(Text::FontFromAsset(base));
            label->SetFontSize(12);
            label->KeyString = "k" + std::to_string(i);
            label->IsOpenLocalize = true;
            o->SetActive(true);
            labels.push_back(label);
        }
        player.RunFrames(3);
    }
    // Undoes the static state before the members go: the asset check calls into Assets, which the
    // world resets afterwards. Clear() drops every OnLocalize handler, not just those of these
    // labels.
    ~LabelScreen() {
        LanguageMgr::Instance().set_languageType(0);
        LanguageMgr::SetScriptHost(nullptr);
        LanguageMgr::SetAssetExistsCheck(nullptr);
        LocalizationManager::OnLocalize.Clear();
    }
    // Alternates between types 0 and 2. The type must change first: the table keeps the name
    // "lang", and the host decides by the type whether that means the first or the second text.
    void Switch() {
        language = language == 0 ? 2 : 0;
        LanguageMgr::Instance().set_languageType(language);
        Localization::SetLanguage({"lang"});
    }
    // Labels whose last mesh does not show the current language's text and font.
    int Stale() const {
        int stale = 0;
        const char* word = language == 2 ? "Niveau" : "Level";
        const char* fontName = language == 2 ? "serif2" : "base";
        for (TextEx* label : labels) {
            // The text alone is not enough: a label whose vertices are still dirty holds the new
            // string but has not rebuilt its mesh. Call this after a frame, not straight after
            // Switch().
            const bool textOk = label->text().rfind(word, 0) == 0 && !label->verticesDirty();
            // A label with no font counts as stale.
            const bool fontOk = label->font() && label->font()->name() == fontName;
            stale += !(textOk && fontOk);
        }
        return stale;
    }
};

// Successive iterations switch back and forth, so with two or more the worst time covers both
// directions.
void BM_LanguageSwitch(benchmark::State& state) {
    LabelScreen screen(true);
    double worst = 0;
    int stale = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        screen.Switch();
        screen.player.RunFrames(1);
        worst = std::max(worst, ThreadCpuSeconds() - start);
        state.PauseTiming();
        // Summed over all iterations, outside the timing: one label late in two switches counts 2,
        // and the goal of 0 holds for every switch.
        stale += screen.Stale();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["stale_labels"] = stale;
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

void BM_FontArrival(benchmark::State& state) {
    int late = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new screen for each iteration, so the font starts out not loaded; building it is not
        // timed.
        auto screen = std::make_unique<LabelScreen>(false);
        state.ResumeTiming();
        screen->Switch();
        // The first label's request stands for all of them. The shared pointer held here keeps it
        // available for the isDone() check whatever the label does with its own.
        std::shared_ptr<kelvo::AssetRequest> request = screen->labels.front()->m_pFontAssetRequest;
        int64_t done = -1, shown = -1;
        // Stops at the first frame with no stale label, or gives up after 600 frames.
        for (int frame = 0; frame < 600 && shown < 0; ++frame) {
            screen->player.RunFrames(1);
            if (done < 0 && request && request->isDone()) done = frame;
            if (screen->Stale() == 0) shown = frame;
        }
        // Done and shown in the same frame gives 0; done in frame 3 and shown in frame 4 gives 1.
        // If either never happened the result is 1000, so a font that never arrives misses the
        // goal instead of passing as 0.
        late = std::max(late, int(shown < 0 || done < 0 ? 1000 : shown - done));
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["frames_late"] = late;
}
BENCHMARK(BM_FontArrival)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- URL pictures against a slow loopback server ----

struct SlowServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Filled before the server starts and only read afterwards, so the handler threads share it
    // without a lock. The keys are whole request paths.
    std::map<std::string, std::string> pictures;

    SlowServer() {
        for (int i = 0; i < 50; ++i) pictures["/Android/pic" + std::to_string(i) + ".png"] = Png(24, 24, uint8_t(i * 5), 90, uint8_t(255 - i * 5));
        // A handler sleeps on its pool thread, so a small pool would queue requests and stretch
        // the delays beyond 300 ms; 128 threads let that many wait at once.
        server.new_task_queue = [] { return new httplib::ThreadPool(128); };
        server.Get(R"(/Android/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // One generator per thread, because handlers run at the same time and a shared one
            // would be a data race. Random seeds make the order of answers differ between runs.
            thread_local std::mt19937 random{std::random_device{}()};
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
            // The path excludes the query, so "pic3.png?c=17" and "pic3.png?c=90" find the same
            // picture.
            auto it = pictures.find(req.path);
            if (it == pictures.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "image/png");
        });
        // Binding before the thread starts makes the port known to the constructor; the system
        // picks a free one.
        port = server.bind_to_any_port("127.0.0.1");
        // listen_after_bind() blocks until stop(), hence the thread. The wait below keeps a
        // request from being sent before the server is running.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~SlowServer() {
        // stop() makes the listening call return, which lets join() finish; destroying the thread
        // unjoined would end the program.
        server.stop();
        thread.join();
    }
};

void BM_UrlPictures(benchmark::State& state) {
    SlowServer server;
    int stale = 0;
    double worstFrame = 0;
    for (auto _ : state) {
        auto player = std::make_unique<Player>();  // the system clock: the server's delays are real
        {
            // Lives in the inner block so that Assets is reset before the player is destroyed.
            AssetWorld world;
            auto config = std::make_shared<EnvConfig>();
            config->resServerUrl = "http://127.0.0.1:" + std::to_string(server.port) + "/";
            EnvConfig::SetInstance(config);
            SceneObject* canvas = SceneObject::Create("Canvas");
            canvas->AddComponent<Canvas>();
            std::vector<ImageEx*> images;
            // For each image, the number of the last call made on it and of the call whose picture
            // it showed after the previous frame; -1 for none.
            std::vector<int> latest(100, -1), shown(100, -1);
            for (int i = 0; i < 100; ++i)
                images.push_back(Place(canvas, "Picture", {30, 30}, {float(i % 10) * 32, float(i / 10) * 32})->AddComponent<ImageEx>());
            // A fixed seed gives the same images and names on every run; only the server's delays
            // vary.
            std::mt19937 random(7);
            // The callbacks hold a reference to answered, so the loop below must not end before
            // the last one has run. It therefore needs one callback for every call, including a
            // call overtaken by a later one.
            int calls = 0, answered = 0;
            // Reads the call number back from the texture's name: "pic12.png?c=345" gives 345.
            // This needs each texture shown to be named with its query; no picture gives -1.
            auto shownCall = [](const ImageEx* image) {
                const auto& sprite = image->sprite();
                if (!sprite || !sprite->texture()) return -1;
                const std::string& name = sprite->texture()->name();
                return std::stoi(name.substr(name.find("?c=") + 3));
            };
            // 12 calls every third frame make 83 full batches and a last one of 4 in frame 249;
            // the frames after that only wait for outstanding answers.
            for (int frame = 0; calls < 1000 || answered < calls; ++frame) {
                // Every third frame a few images get their picture reassigned.
                if (frame % 3 == 0)
                    for (int k = 0; k < 12 && calls < 1000; ++k) {
                        // One image can be drawn several times, even within a batch, which is how
                        // a call gets overtaken while its answer is still on the way.
                        const int i = std::uniform_int_distribution<int>(0, 99)(random);
                        const int name = std::uniform_int_distribution<int>(0, 49)(random);
                        latest[size_t(i)] = calls;
                        // The call number makes every URL distinct although there are only 50
                        // names. The flag alternates between batches: frames 0, 3 and 6 give true,
                        // false and true.
                        images[size_t(i)]->SetTextureByUrl("pic" + std::to_string(name) + ".png?c=" + std::to_string(calls),
                                                           frame % 2 == 0, [&answered](ImageEx*, int) { ++answered; });
                        ++calls;
                    }
                // Covers the frame alone, not the calls before it or the checks after it.
                const double start = ThreadCpuSeconds();
                player->RunFrames(1);
                worstFrame = std::max(worstFrame, ThreadCpuSeconds() - start);
                for (size_t i = 0; i < images.size(); ++i) {
                    // Keeping an old picture while a new one loads is not stale, since nothing
                    // changed. If an image shows call 10 and calls 40 and 55 follow, 40 appearing
                    // counts as stale and 55 does not.
                    const int now = shownCall(images[i]);
                    // A picture that appeared in this frame must be the latest call's.
                    if (now != shown[i] && now != latest[i]) ++stale;
                    shown[i] = now;
                }
                // Paces the loop at roughly 60 frames a second and gives the server real time to
                // answer; sleeping adds nothing to the CPU time measured.
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
            EnvConfig::SetInstance(nullptr);
        }
        player.reset();
    }
    state.counters["stale_pictures"] = stale;
    state.counters["worst_frame_ms"] = worstFrame * 1e3;
}
// Each repetition runs the whole function again, with its own server and its own counters, so
// main() gets one value of each counter per repetition.
BENCHMARK(BM_UrlPictures)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.CounterAtMost("500 ImageEx of one atlas page: draw calls", "BM_ImageExOneAtlas", "draw_calls", 1, "draws");
        r.CounterAtMost("graying them from their parent: added draw calls", "BM_ImageExGrayed", "added_draws", 1, "draws");
        // The worst switch is a counter in milliseconds, while the median below is compared in
        // seconds: 20 and 20e-3 are the same limit.
        r.CounterAtMost("1,000 TextEx language switch + relayout (worst)", "BM_LanguageSwitch", "worst_ms", 20, "ms");
        r.TimeAtMost("1,000 TextEx language switch + relayout (median)", "BM_LanguageSwitch", 20e-3);
        r.CounterAtMost("labels not showing the new text and font", "BM_LanguageSwitch", "stale_labels", 0, "labels");
        r.CounterAtMost("frames between a font's load and its labels", "BM_FontArrival", "frames_late", 0, "frames");
        std::vector<double> stale = r.CounterValues("BM_UrlPictures", "stale_pictures");
        std::vector<double> worst = r.CounterValues("BM_UrlPictures", "worst_frame_ms");
        // The lists are empty if the benchmark did not run, for instance when a filter left it
        // out. Dereferencing max_element of an empty list would be undefined, so the goals are
        // reported as not measured.
        if (stale.empty() || worst.empty()) {
            r.NotMeasured("URL pictures from earlier calls shown");
            r.NotMeasured("URL pictures: longest main-thread frame");
        } else {
            // The highest value over the repetitions is judged, so a single bad run misses the
            // goal.
            r.ValueAtMost("URL pictures from earlier calls shown (all runs)", *std::max_element(stale.begin(), stale.end()), 0, "pictures");
            r.ValueAtMost("URL pictures: longest main-thread frame (all runs)", *std::max_element(worst.begin(), worst.end()), 8, "ms");
        }
    });
}
