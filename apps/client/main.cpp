// kelvo-client: the player. Boots the client with a device profile, an application package and a
// writable directory, then runs frames until the game quits.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <rapidjson/document.h>

#include "apps/client/ClientDisplay.h"
#include "apps/client/ClientOptions.h"
#include "apps/client/PackageCheck.h"
#include "apps/client/ReachabilityFile.h"
#include "apps/client/PlayScript.h"
#include "apps/client/RecordingBridge.h"
#include "apps/client/ScriptedPlay.h"
#include "apps/client/UpdateWindowWatch.h"
#include "client/boot/ClientWiring.h"
#include "client/boot/FramePacer.h"
#include "client/boot/GameInit.h"
#include "client/boot/ServerType.h"
#include "client/diagnostics/DiagnosticsSwitch.h"
#include "client/diagnostics/HUDFPS.h"
#include "client/luahost/XLuaManager.h"
#include "client/updateui/MessageBox.h"
#include "apps/client/MessageBoxAutoAnswer.h"
#include "client/updateui/UpdateWindow.h"
#include "client/util/ScenePaths.h"
#include "client/util/Settings.h"
#include "engine/core/Allocator.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/http/WebRequest.h"
#include "engine/lua/LuaEnv.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"

// kelvo-client is the client's own program: it names the client's classes as the client does.
using namespace kelvo;

namespace {

// A file that cannot be opened gives an empty string, not an error. BootFields then reports it as
// not being a JSON object, since empty text does not parse.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The boot JSON as component fields; server types may be given as numbers or by their names.
bool BootFields(const std::string& path, engine::FieldMap* fields) {
    // The error_code overloads keep a failing file system query from throwing; it simply counts as
    // "not a regular file".
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        std::cerr << "kelvo-client: " << path << (std::filesystem::exists(path, ec) ? " is not a file\n" : " does not exist\n");
        return false;
    }
    std::string text = ReadFile(path);
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        std::cerr << "kelvo-client: " << path << " is not a JSON object\n";
        return false;
    }
    for (auto& m : doc.GetObject()) {
        std::string key(m.name.GetString(), m.name.GetStringLength());
        const auto& v = m.value;
        // The order of the tests matters: an integer also passes IsNumber, so it has to be caught
        // first. 3 is stored as int64_t and 3.0 as double. Nulls, arrays and nested objects match
        // no branch and are left out of the fields.
        if (v.IsBool()) fields->values[key] = v.GetBool();
        else if (v.IsInt64()) fields->values[key] = static_cast<int64_t>(v.GetInt64());
        else if (v.IsNumber()) fields->values[key] = v.GetDouble();
        else if (v.IsString()) {
            std::string s(v.GetString(), v.GetStringLength());
            std::optional<ServerType> named;
            // Only these two keys are tried as server type names. A string that is no known name
            // stays a string, as it would under any other key.
            if (key == "centerServerType" || key == "resServerType") named = kelvo::ServerTypeFromName(s);
            if (named) fields->values[key] = static_cast<int64_t>(*named);
            else fields->values[key] = s;
        }
    }
    return true;
}

// Makes a child whose rectangle is exactly the span of its anchors, because the size delta is
// zero. Anchors {0, 0} to {1, 1} fill the parent; {0, 1} to {1, 1} give a strip along the top edge
// with no height yet.
engine::SceneObject* StretchedChild(const std::string& name, engine::SceneObject* parent, engine::Vector2 anchorMin,
                                    engine::Vector2 anchorMax, engine::Vector2 pivot) {
    auto* o = engine::SceneObject::Create(name, parent);
    auto* r = o->AddComponent<engine::UiRect>();
    r->SetAnchors(anchorMin, anchorMax);
    r->SetPivot(pivot);
    r->SetSizeDelta({0, 0});
    return o;
}

// The boot scene's UI root, as the demo's "Assets/UI/Kasto/UIRoot.kasto" has it: a pixel-sized
// overlay canvas with a ray caster, the area the update window and boxes go under, the four
// letter-box bars (hidden until the update window sizes them) and the event system.
void BuildUiRoot() {
    auto* ui = engine::SceneObject::Create(kelvo::ScenePaths::UIRoot);
    auto* canvas = engine::SceneObject::Create(kelvo::ScenePaths::RootCanvas, ui);
    canvas->AddComponent<engine::UiRect>();
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::CanvasScaler>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    StretchedChild(kelvo::ScenePaths::ShowAreaName, canvas, {0, 0}, {1, 1}, {0.5f, 0.5f});
    auto* out = StretchedChild("OutArea", canvas, {0, 0}, {1, 1}, {0.5f, 0.5f});
    // Each pivot lies on the edge its bar hugs, so a bar given a thickness grows inwards: "up" has
    // pivot y 1 and extends downwards, "left" has pivot x 0 and extends to the right.
    const struct {
        const char* name;
        engine::Vector2 min, max, pivot;
    } bars[] = {{"up", {0, 1}, {1, 1}, {0.5f, 1}}, {"down", {0, 0}, {1, 0}, {0.5f, 0}},
                {"left", {0, 0}, {0, 1}, {0, 0.5f}}, {"right", {1, 0}, {1, 1}, {1, 0.5f}}};
    for (const auto& b : bars) {
        auto* bar = StretchedChild(b.name, out, b.min, b.max, b.pivot);
        bar->AddComponent<engine::Image>()->SetColor({0, 0, 0, 1});
        bar->SetActive(false);
    }
    engine::SceneObject::Create("EventSystem", ui)->AddComponent<engine::EventSystem>();
}

// The screenshot's file must be creatable: its directory exists and takes new files, and the path
// itself is not a directory.
bool ScreenshotPathWritable(const std::string& path, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    if (fs::is_directory(file, ec)) {
        *why = "it is a directory";
        return false;
    }
    // A bare file name such as "shot.png" has no parent path, so the current directory is the one
    // to check.
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(dir, ec)) {
        *why = "the directory " + dir.string() + " does not exist";
        return false;
    }
    if (::access(dir.c_str(), W_OK) != 0) {
        *why = "the directory " + dir.string() + " is not writable";
        return false;
    }
    return true;
}

// The writable directory exists afterwards (it is made when missing) and takes new files.
bool UsableDataDirectory(const std::string& path, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Something other than a directory at this path is refused here, before the attempt to create
    // one, so the message can say what is in the way.
    if (fs::exists(path, ec) && !fs::is_directory(path, ec)) {
        *why = "it is not a directory";
        return false;
    }
    // create_directories also returns false when there was nothing to create, so the directory
    // test has to come first or an existing directory would be reported as a failure.
    if (!fs::is_directory(path, ec) && !fs::create_directories(path, ec)) {
        *why = "it cannot be made: " + ec.message();
        return false;
    }
    if (::access(path.c_str(), W_OK) != 0) {
        *why = "it is not writable";
        return false;
    }
    return true;
}

// What a script's `until` and `stats` reach in the Lua game.
kelvo::ScriptedPlay::Hooks ScriptHooks(ClientDisplay& screen, engine::Player& player) {
    // The hooks keep references to the screen and the player, so both must outlive whatever holds
    // them. In main the ScriptedPlay that takes them is destroyed before either.
    kelvo::ScriptedPlay::Hooks hooks;
    // Expressions are compiled once and kept by their text, since an `until` may be evaluated many
    // times. The map is shared because copying the hook must not copy or lose the compiled
    // functions.
    auto compiled = std::make_shared<std::map<std::string, engine::LuaFunction>>();
    // Three answers are possible: true, false for "not yet", and nullopt with the error text
    // filled in when the expression does not compile or fails while running.
    hooks.evaluate = [compiled](const std::string& expression, std::string* error) -> std::optional<bool> {
        const auto& lua = XLuaManager::luaEnv;
        if (!lua || !XLuaManager::isLoad) return false;  // not yet: the game has not started
        auto it = compiled->find(expression);
        if (it == compiled->end()) {
            // Wrapping turns an expression into a chunk that returns it: "a.b == 3" is loaded as
            // "return (a.b == 3)". A text that does not compile is not stored in the map.
            engine::LuaFunction f = lua->LoadString("return (" + expression + ")", "script", error);
            if (!f.IsValid()) return std::nullopt;
            it = compiled->emplace(expression, std::move(f)).first;
        }
        engine::LuaResult r = it->second.Call();
        if (!r.ok) {
            *error = r.message;
            return std::nullopt;
        }
        return !r.values.empty() && r.values[0].Truthy();
    };
    hooks.shot = [&screen](const std::string& path, const std::string& what) { screen.CaptureThisFrame(path, what); };
    // The full collection comes before the measurement, so the figure shows memory still in use
    // and not garbage that happens to be waiting. Without a render system the texture count is
    // given as 0.
    hooks.stats = [&screen] {
        std::string lua = "no Lua";
        if (const auto& env = XLuaManager::luaEnv) {
            env->FullGc();
            lua = std::to_string(env->MemoryInUse() / 1024) + " KiB of Lua memory";
        }
        const int textures = screen.renderSystem() ? screen.renderSystem()->device().liveCounts().textures : 0;
        return std::to_string(engine::Object::LiveCount()) + " live objects, " + std::to_string(textures) + " textures, " + lua;
    };
    hooks.quit = [&player](int code) { player.RequestQuit(code); };
    return hooks;
}

}  // namespace

// Checks the inputs first, then boots, runs frames and tears down. Exit code 2 means a bad option
// or an unusable input, 3 that the time limit ended the run, 4 that the display did not start and
// 5 that a wanted screenshot is lacking. Otherwise the code is the one the player was asked to
// quit with.
int main(int argc, char** argv) {
    // Comes first, so the allocator is configured before the option parsing and everything after
    // it allocate.
    engine::ConfigureAllocatorForClient();
    kelvo::ClientOptions o;
    std::string optionError;
    switch (kelvo::ParseClientOptions(argc, argv, &o, &optionError)) {
        case kelvo::ParseOutcome::Help:
            kelvo::PrintClientUsage(std::cout);
            return 0;
        case kelvo::ParseOutcome::Error:
            std::cerr << "kelvo-client: " << optionError << "\n";
            // rfind with position 0 is a "starts with" test: the usage text follows an unknown
            // option, while other option errors print only their own message.
            if (optionError.rfind("unknown option", 0) == 0) kelvo::PrintClientUsage(std::cout);
            return 2;
        case kelvo::ParseOutcome::Run: break;
    }
    if (o.debugUi) kelvo::DiagnosticsSwitch::SetShown(true);
    const auto profile = engine::Application::ParsePlatform(o.platform);  // checked by the parser
    const std::string& data = o.data;
    const std::string& package = o.package;
    DisplayOptions& display = o.display;
    if (!o.logPath.empty() && !engine::Log::SetFileSink(o.logPath)) {
        std::cerr << "kelvo-client: cannot write the log to " << o.logPath << "\n";
        return 2;
    }
    if (std::string why; !display.screenshotPath.empty() && !ScreenshotPathWritable(display.screenshotPath, &why)) {
        // Found now rather than after the frames it would take to get there.
        std::cerr << "kelvo-client: cannot write the screenshot to " << display.screenshotPath << ": " << why << "\n";
        return 2;
    }
    // This check has a side effect: a missing directory is created, so it exists when the path is
    // handed to the application below.
    if (std::string why; !UsableDataDirectory(data, &why)) {
        std::cerr << "kelvo-client: cannot use " << data << " as the writable directory: " << why << "\n";
        return 2;
    }
    if (std::error_code ec; !o.settingsPath.empty() && !std::filesystem::is_regular_file(o.settingsPath, ec)) {
        // Named on the command line, so running on the defaults instead would hide the mistake.
        std::cerr << "kelvo-client: --settings " << o.settingsPath
                  << (std::filesystem::exists(o.settingsPath, ec) ? " is not a file\n" : " does not exist\n");
        return 2;
    }
    engine::FieldMap bootFields;
    if (!o.bootPath.empty() && !BootFields(o.bootPath, &bootFields)) return 2;
    std::optional<kelvo::PlayScript> script;
    if (!o.scriptPath.empty()) {
        // Found now, before the boot, rather than at the frame that would stumble on it.
        std::string why;
        script = kelvo::PlayScript::Load(o.scriptPath, &why);
        if (!script) {
            std::cerr << "kelvo-client: " << why << "\n";
            return 2;
        }
        if (display.headless && script->NeedsWindow()) {
            std::cerr << "kelvo-client: the script " << o.scriptPath << " takes screenshots (shot), which need the window: "
                      << "run without --headless (SDL_VIDEODRIVER=offscreen draws without a display)\n";
            return 2;
        }
        // The returned text is the complaint itself; an empty string means that the script fits
        // the display size.
        if (std::string outside = script->CheckInside(display.width, display.height); !outside.empty()) {
            std::cerr << "kelvo-client: " << outside << "\n";
            return 2;
        }
    }
    if (engine::Result<> opens = PackageCheck::CanOpen(package); !opens) {
        std::cerr << "kelvo-client: cannot open the application package " << package << ": " << opens.reason() << "\n";
        return 2;
    }

    // These are process-wide settings, filled in before the wiring is installed and the player is
    // built, so that code running from there on can read them.
    engine::Application::SetPlatform(*profile);
    engine::Application::SetPackage(package);
    engine::Application::SetPersistentDataPath(data);
    if (!o.settingsPath.empty()) Settings::SetCurrent(Settings::Load(o.settingsPath));
    RecordingBridge::Install();
    ClientWiring::Install();
    engine::RegisterUiComponents();

    engine::PlayerOptions options;
    options.asyncMode = engine::AsyncMode::Threaded;
    // The clock is shared between the player's options and the end-of-frame system below, and
    // stays null when frames follow real time.
    std::shared_ptr<engine::ManualClock> frameClock;
    if (o.fixedFrameTime) {
        frameClock = std::make_shared<engine::ManualClock>();
        options.clock = frameClock;
    }
    // Lives outside the block because it is reported and returned after the player and everything
    // attached to it have been destroyed.
    int exitCode = 0;
    {
        // Declared first in the block and so destroyed last: the objects below keep references to
        // it, and UpdateWindowWatch still calls it from its destructor.
        engine::Player player(options);
        // The clock moves one step before the first frame and one at the end of each, so 60 frames
        // make up one second of game time even if they take ten seconds to run.
        if (frameClock) {
            // Each frame is 1/60 s later than the one before, however long it took.
            frameClock->Advance(1.0 / 60);
            player.AddSystem(engine::Phase::EndOfFrame, [frameClock] { frameClock->Advance(1.0 / 60); });
        }
        // Exists before the script player, whose hooks refer to it, but is started only after it.
        ClientDisplay screen;
        // Before the display, so the script's step comes first in the render phase.
        std::unique_ptr<kelvo::ScriptedPlay> play;
        // The script is moved into the ScriptedPlay here, so later code asks `play`, not `script`,
        // whether a script is running.
        if (script) play = std::make_unique<kelvo::ScriptedPlay>(player, std::move(*script), ScriptHooks(screen, player));
        std::string displayError;
        if (!screen.Start(display, player, &displayError)) {
            std::cerr << "kelvo-client: cannot start the display: " << displayError << "\n";
            // This return skips the end of main, so the log file has to be closed here as well.
            engine::Log::SetFileSink("");
            return 4;
        }
        engine::Log::Info(std::string("kelvo-client: platform ") + engine::Application::PlatformName(*profile) + ", package " +
                          engine::Application::packagePath() + ", data " + engine::Application::persistentDataPath());
        MessageBoxAutoAnswer answerer(player, o.answer);
        answerer.SetDelay(o.answerDelay);
        answerer.SetCount(o.answerCount);
        // FramePacer keeps this callback beyond the current statement and it refers to a local
        // object, so it is taken back after the loop, before answerer is destroyed.
        kelvo::FramePacer::SetAnswerer([&answerer] { return answerer.AnswersEveryOpenBoxAtOnce(); });
        std::unique_ptr<ReachabilityFile> reachability;
        if (!o.reachabilityPath.empty()) {
            reachability = std::make_unique<ReachabilityFile>(player, o.reachabilityPath);
            // One poll by hand, before the boot object exists, so the first reading does not wait
            // for a frame.
            reachability->Poll();
        }
        UpdateWindowWatch windowWatch(player);
        // The boot scene: the UI root the splash, the update window and its boxes go under, and
        // the boot object.
        BuildUiRoot();
        if (kelvo::DiagnosticsSwitch::shown()) {
            auto* fps = engine::SceneObject::Create("HUDFPS");
            fps->AddComponent<kelvo::HUDFPS>();
            // Keeps the frame counter when a scene load clears the other objects.
            engine::SceneObject::DontDestroyOnLoad(fps);
        }
        auto* boot = engine::SceneObject::Create("GameInit");
        // The object stays inactive while the component is added and its fields are applied.
        // Activating it last lets GameInit start with the values of the boot file; started
        // earlier, it would see its defaults.
        boot->SetActive(false);
        auto* init = boot->AddComponent<GameInit>();
        init->ApplyFields(bootFields);
        boot->SetActive(true);

        // Real time, even with a fixed frame clock: the time limit and the pacing below are
        // measured against this clock and not the game's.
        const auto started = std::chrono::steady_clock::now();
        const auto frame = std::chrono::microseconds(16667);
        auto nextFrame = started;
        // Main-thread frame times, for the log line at the end: all frames, and those the hot
        // update's transfers ran in.
        double longestFrame = 0, longestDownloadFrame = 0;
        int64_t longestAt = 0, downloadFrames = 0;
        // Neither null nor the text of a reason, so the first pass through the loop logs the pace
        // whichever it is.
        const char* lastPace = "";
        while (!player.quitRequested()) {
            const auto frameStart = std::chrono::steady_clock::now();
            // Asked before the frame and again after it, so frames in which a transfer starts or
            // ends count as download frames too.
            const bool downloading = kelvo::FramePacer::Downloading();
            player.RunFrame();
            // Covers RunFrame alone; the pacing wait further down is not part of the frame time.
            const double frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
            if (frameMs > longestFrame) {
                longestFrame = frameMs;
                longestAt = player.timeState().frameCount;
            }
            if (downloading || kelvo::FramePacer::Downloading()) {
                ++downloadFrames;
                longestDownloadFrame = std::max(longestDownloadFrame, frameMs);
            }
            // A limit of zero or less means no limit. The request sets exit code 3, and the break
            // leaves at once without waiting for the next frame's time.
            if (o.quitAfter > 0 && std::chrono::steady_clock::now() - started > std::chrono::duration<double>(o.quitAfter)) {
                engine::Log::Warning("kelvo-client: stopping after " + std::to_string(o.quitAfter) + " s; the game did not quit");
                player.RequestQuit(3);
                break;
            }
            // The deadline advances from the previous deadline and not from the present, so waking
            // slightly late does not add up. With deadlines at 16.7 and 33.3 ms, a wait that ends
            // at 17 ms still leaves the next deadline at 33.3.
            nextFrame += frame;
            auto now = std::chrono::steady_clock::now();
            // Start-up frames with nothing in flight follow at once (FramePacer.h).
            const char* pace = kelvo::FramePacer::Reason();
            // Null means unpaced, so strcmp is reached only with two real strings. Comparing the
            // text as well as the pointer keeps an equal reason at another address from being
            // logged as a change.
            if (pace != lastPace && !(pace && lastPace && std::strcmp(pace, lastPace) == 0)) {
                engine::Log::Info(std::string("kelvo-client: frames ") + (pace ? std::string("paced: ") + pace : "unpaced") +
                                  " (frame " + std::to_string(player.timeState().frameCount) + ")");
                lastPace = pace;
            }
            // An unpaced or late frame restarts the schedule from now. After a frame of 40 ms the
            // next deadline is about 56.7 ms, and the missed frames are not made up in a burst.
            if (!pace) nextFrame = now;
            else if (nextFrame > now) {
                // The wait ends early when what held the pace was a transfer that has now ended.
                engine::WebRequest::WaitUntil(nextFrame, [] { return !kelvo::FramePacer::Paced(); });
                // When the wait was cut short the old deadline still lies ahead. If the transfer
                // ended at 5 ms of a 16.7 ms wait, keeping that deadline would put the next one at
                // 33.3 ms; restarting puts it near 21.7.
                if (!kelvo::FramePacer::Paced()) nextFrame = std::chrono::steady_clock::now();
            }
            else nextFrame = now;
        }
        exitCode = player.exitCode();
        // The callback refers to answerer, which goes out of scope at the end of this block.
        kelvo::FramePacer::SetAnswerer({});
        engine::Log::Info("kelvo-client: frames " + std::to_string(player.timeState().frameCount) + ", longest " +
                          std::to_string(longestFrame) + " ms (frame " + std::to_string(longestAt) + "); while downloading " +
                          std::to_string(downloadFrames) + ", longest " + std::to_string(longestDownloadFrame) + " ms");
        // Must come before the screenshot checks below, which ask the screen for its final result.
        screen.Finish(player.timeState().frameCount);
        // Message boxes are disposed of while the player and the screen still exist.
        MessageBox::Dispose();
        // A run asked for a picture that never came must not read as a success to a script.
        if (!display.screenshotPath.empty() && !screen.screenshotWritten() && exitCode == 0) exitCode = 5;
        // Covers the shots a script asked for, as the line above covers the one from the command
        // line. Only a code of 0 is replaced, so a run stopped by the time limit still reports 3.
        if (play && screen.screenshotFailed() && exitCode == 0) exitCode = 5;
        // Destroyed by hand so that it goes before the objects declared after it, and while the
        // screen and player its hooks refer to are alive.
        play.reset();
    }
    // Logged after the block, so anything written during the teardown comes before it; the file is
    // closed last of all.
    engine::Log::Info("kelvo-client: exit code " + std::to_string(exitCode));
    engine::Log::SetFileSink("");
    return exitCode;
}
