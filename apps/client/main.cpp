// kelvo-client: the player. Boots the client with a device profile, an application package and a
// writable directory, then runs frames until the game quits.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <rapidjson/document.h>

#include "apps/client/ClientDisplay.h"
#include "apps/client/PackageCheck.h"
#include "apps/client/ReachabilityFile.h"
#include "apps/client/RecordingBridge.h"
#include "apps/client/UpdateWindowWatch.h"
#include "client/boot/ClientWiring.h"
#include "client/boot/FramePacer.h"
#include "client/boot/GameInit.h"
#include "client/update/MessageBox.h"
#include "client/update/MessageBoxAutoAnswer.h"
#include "client/update/UpdateWindow.h"
#include "client/util/Settings.h"
#include "engine/core/Allocator.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/http/WebRequest.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"

namespace {

void Usage() {
    std::cout << "usage: kelvo-client [--platform NAME] [--package DIR|ZIP] [--data DIR] [--settings FILE]\n"
                 "                    [--boot FILE] [--headless] [--window WxH] [--title TEXT]\n"
                 "                    [--screenshot FILE [--screenshot-frame N]] [--screenshot-box FILE]\n"
                 "                    [--screenshot-last FILE] [--answer ok|no|ask]\n"
                 "                    [--answer-delay S] [--answer-count N] [--quit-after-seconds S]\n"
                 "                    [--log FILE] [--reachability-file FILE]\n"
                 "  --platform NAME         device profile: Android (default), IPhonePlayer, WindowsPlayer,\n"
                 "                          OSXPlayer, WindowsEditor, OSXEditor, WebGLPlayer\n"
                 "  --package DIR|ZIP       the application package (default ./package)\n"
                 "  --data DIR              the writable directory (default ./kelvo-data)\n"
                 "  --settings FILE         the settings file shared with kelvo-content (default: built-in defaults)\n"
                 "  --boot FILE             JSON of the boot scene's configured values: the configuration record's\n"
                 "                          fields, centerServerType and resServerType (0..3)\n"
                 "  --headless              no window: the null renderer runs the same frames without drawing\n"
                 "  --window WxH            size of the window (default 1280x720)\n"
                 "  --title TEXT            title of the window (default Kelvo)\n"
                 "  --screenshot FILE       write the back buffer of one frame as a PNG file (needs the window;\n"
                 "                          with SDL_VIDEODRIVER=offscreen it renders without a display)\n"
                 "  --screenshot-frame N    the frame to write, counted from 1 (default 1)\n"
                 "  --screenshot-box FILE   write the frame after the first message box appeared (the update's\n"
                 "                          window with its box, before --answer presses a button)\n"
                 "  --screenshot-last FILE  write the frame in which the game asked to quit\n"
                 "  --answer ok|no|ask      how the update's message boxes are answered: ok or no presses that\n"
                 "                          button through the event system a frame after the box appears;\n"
                 "                          ask (the default) waits for a person. Every box is logged.\n"
                 "  --answer-delay S        with --answer ok|no: press S seconds of real time after the box\n"
                 "                          appears (default: the next frame)\n"
                 "  --answer-count N        with --answer ok|no: answer only the first N boxes; later ones\n"
                 "                          are logged as waiting and left to a person\n"
                 "  --quit-after-seconds S  stop after S seconds of real time even if the game has not quit\n"
                 "  --log FILE              also append the log to FILE\n"
                 "  --reachability-file FILE  (tests, development) the internet reachability follows FILE,\n"
                 "                          read every 0.1 s: \"none\" as its first word means no network;\n"
                 "                          anything else, or no file, the local network\n"
                 "Exit code: the game's own (0 when it quits normally); 2 for bad arguments or a package\n"
                 "that cannot be opened; 4 when no window or OpenGL 3.3 context can be made (the reason is\n"
                 "printed; --headless runs without one); 5 when the game quit normally but the screenshot asked\n"
                 "for was not written.\n";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The boot JSON as component fields; server types may be given as numbers or by their names.
bool BootFields(const std::string& path, engine::FieldMap* fields) {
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
    const char* typeNames[] = {"内网", "内网正式", "外网测试", "外网正式"};
    for (auto& m : doc.GetObject()) {
        std::string key(m.name.GetString(), m.name.GetStringLength());
        const auto& v = m.value;
        if (v.IsBool()) fields->values[key] = v.GetBool();
        else if (v.IsInt64()) fields->values[key] = static_cast<int64_t>(v.GetInt64());
        else if (v.IsNumber()) fields->values[key] = v.GetDouble();
        else if (v.IsString()) {
            std::string s(v.GetString(), v.GetStringLength());
            bool named = false;
            if (key == "centerServerType" || key == "resServerType")
                for (int i = 0; i < 4; ++i)
                    if (s == typeNames[i]) {
                        fields->values[key] = static_cast<int64_t>(i);
                        named = true;
                    }
            if (!named) fields->values[key] = s;
        }
    }
    return true;
}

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
    auto* ui = engine::SceneObject::Create("UIRoot");
    auto* canvas = engine::SceneObject::Create("RootCanvas", ui);
    canvas->AddComponent<engine::UiRect>();
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::CanvasScaler>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    StretchedChild("ShowArea", canvas, {0, 0}, {1, 1}, {0.5f, 0.5f});
    auto* out = StretchedChild("OutArea", canvas, {0, 0}, {1, 1}, {0.5f, 0.5f});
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
    if (fs::exists(path, ec) && !fs::is_directory(path, ec)) {
        *why = "it is not a directory";
        return false;
    }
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

}  // namespace

int main(int argc, char** argv) {
    engine::ConfigureAllocatorForClient();
    std::string platform = "Android", package = "package", data = "kelvo-data", settingsPath, bootPath, logPath;
    double quitAfter = 0;
    DisplayOptions display;
    MessageBoxAutoAnswer::Mode answer = MessageBoxAutoAnswer::Mode::Ask;
    double answerDelay = 0;
    int answerCount = -1;
    std::string reachabilityPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "kelvo-client: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--platform") platform = next();
        else if (arg == "--package") package = next();
        else if (arg == "--data") data = next();
        else if (arg == "--settings") settingsPath = next();
        else if (arg == "--boot") bootPath = next();
        else if (arg == "--headless") display.headless = true;
        else if (arg == "--window") {
            if (!ParseWindowSize(next(), &display.width, &display.height)) {
                std::cerr << "kelvo-client: --window takes WIDTHxHEIGHT, for example 1280x720\n";
                return 2;
            }
        } else if (arg == "--title") display.title = next();
        else if (arg == "--screenshot") display.screenshotPath = next();
        else if (arg == "--screenshot-box") display.screenshotBoxPath = next();
        else if (arg == "--screenshot-last") display.screenshotLastPath = next();
        else if (arg == "--screenshot-frame") {
            std::string n = next();
            char* end = nullptr;
            errno = 0;
            display.screenshotFrame = std::strtoll(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || errno == ERANGE || display.screenshotFrame < 1) {
                std::cerr << "kelvo-client: --screenshot-frame takes a frame number from 1\n";
                return 2;
            }
        } else if (arg == "--answer") {
            if (!MessageBoxAutoAnswer::ParseMode(next(), &answer)) {
                std::cerr << "kelvo-client: --answer takes ok, no or ask\n";
                return 2;
            }
        } else if (arg == "--answer-delay") {
            std::string n = next();
            char* end = nullptr;
            answerDelay = std::strtod(n.c_str(), &end);
            if (n.empty() || *end != '\0' || !std::isfinite(answerDelay) || answerDelay < 0) {
                std::cerr << "kelvo-client: --answer-delay takes a number of seconds from 0\n";
                return 2;
            }
        } else if (arg == "--answer-count") {
            std::string n = next();
            char* end = nullptr;
            errno = 0;
            const long long count = std::strtoll(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || errno == ERANGE || count < 0 || count > 1000000) {
                std::cerr << "kelvo-client: --answer-count takes a number of boxes from 0\n";
                return 2;
            }
            answerCount = static_cast<int>(count);
        } else if (arg == "--reachability-file") {
            reachabilityPath = next();
            if (reachabilityPath.empty()) {
                std::cerr << "kelvo-client: --reachability-file needs a file name\n";
                return 2;
            }
        } else if (arg == "--quit-after-seconds") {
            // A value that is not a positive number would silently mean "never stop".
            std::string n = next();
            char* end = nullptr;
            quitAfter = std::strtod(n.c_str(), &end);
            if (n.empty() || *end != '\0' || !std::isfinite(quitAfter) || quitAfter <= 0) {
                std::cerr << "kelvo-client: --quit-after-seconds takes a number of seconds above 0\n";
                return 2;
            }
        }
        else if (arg == "--log") logPath = next();
        else {
            std::cerr << "kelvo-client: unknown option " << arg << "\n";
            Usage();
            return 2;
        }
    }
    auto profile = engine::Application::ParsePlatform(platform);
    if (!profile) {
        std::cerr << "kelvo-client: unknown platform " << platform << "\n";
        return 2;
    }
    if (!logPath.empty() && !engine::Log::SetFileSink(logPath)) {
        std::cerr << "kelvo-client: cannot write the log to " << logPath << "\n";
        return 2;
    }
    if (std::string why; !display.screenshotPath.empty() && !ScreenshotPathWritable(display.screenshotPath, &why)) {
        // Found now rather than after the frames it would take to get there.
        std::cerr << "kelvo-client: cannot write the screenshot to " << display.screenshotPath << ": " << why << "\n";
        return 2;
    }
    if (std::string why; !UsableDataDirectory(data, &why)) {
        std::cerr << "kelvo-client: cannot use " << data << " as the writable directory: " << why << "\n";
        return 2;
    }
    if (std::error_code ec; !settingsPath.empty() && !std::filesystem::is_regular_file(settingsPath, ec)) {
        // Named on the command line, so running on the defaults instead would hide the mistake.
        std::cerr << "kelvo-client: --settings " << settingsPath
                  << (std::filesystem::exists(settingsPath, ec) ? " is not a file\n" : " does not exist\n");
        return 2;
    }
    engine::FieldMap bootFields;
    if (!bootPath.empty() && !BootFields(bootPath, &bootFields)) return 2;
    if (std::string why; !PackageCheck::CanOpen(package, &why)) {
        std::cerr << "kelvo-client: cannot open the application package " << package << ": " << why << "\n";
        return 2;
    }

    engine::Application::SetPlatform(*profile);
    engine::Application::SetPackage(package);
    engine::Application::SetPersistentDataPath(data);
    if (!settingsPath.empty()) Settings::SetCurrent(Settings::Load(settingsPath));
    RecordingBridge::Install();
    ClientWiring::Install();
    engine::RegisterUiComponents();

    engine::PlayerOptions options;
    options.asyncMode = engine::AsyncMode::Threaded;
    int exitCode = 0;
    {
        engine::Player player(options);
        ClientDisplay screen;
        std::string displayError;
        if (!screen.Start(display, player, &displayError)) {
            std::cerr << "kelvo-client: cannot start the display: " << displayError << "\n";
            engine::Log::SetFileSink("");
            return 4;
        }
        engine::Log::Info(std::string("kelvo-client: platform ") + engine::Application::PlatformName(*profile) + ", package " +
                          engine::Application::packagePath() + ", data " + engine::Application::persistentDataPath());
        MessageBoxAutoAnswer answerer(player, answer);
        answerer.SetDelay(answerDelay);
        answerer.SetCount(answerCount);
        std::unique_ptr<ReachabilityFile> reachability;
        if (!reachabilityPath.empty()) {
            reachability = std::make_unique<ReachabilityFile>(player, reachabilityPath);
            reachability->Poll();
        }
        UpdateWindowWatch windowWatch(player);
        // The boot scene: the UI root the splash, the update window and its boxes go under, and
        // the boot object.
        BuildUiRoot();
        auto* boot = engine::SceneObject::Create("GameInit");
        boot->SetActive(false);
        auto* init = boot->AddComponent<GameInit>();
        init->ApplyFields(bootFields);
        boot->SetActive(true);

        const auto started = std::chrono::steady_clock::now();
        const auto frame = std::chrono::microseconds(16667);
        auto nextFrame = started;
        // Main-thread frame times, for the log line at the end: all frames, and those the hot
        // update's transfers ran in.
        double longestFrame = 0, longestDownloadFrame = 0;
        int64_t longestAt = 0, downloadFrames = 0;
        const char* lastPace = "";
        while (!player.quitRequested()) {
            const auto frameStart = std::chrono::steady_clock::now();
            const bool downloading = kelvo::FramePacer::Downloading();
            player.RunFrame();
            const double frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
            if (frameMs > longestFrame) {
                longestFrame = frameMs;
                longestAt = player.timeState().frameCount;
            }
            if (downloading || kelvo::FramePacer::Downloading()) {
                ++downloadFrames;
                longestDownloadFrame = std::max(longestDownloadFrame, frameMs);
            }
            if (quitAfter > 0 && std::chrono::steady_clock::now() - started > std::chrono::duration<double>(quitAfter)) {
                engine::Log::Warning("kelvo-client: stopping after " + std::to_string(quitAfter) + " s; the game did not quit");
                player.RequestQuit(3);
                break;
            }
            nextFrame += frame;
            auto now = std::chrono::steady_clock::now();
            // Start-up frames with nothing in flight follow at once (FramePacer.h).
            const char* pace = kelvo::FramePacer::Reason();
            if (pace != lastPace && !(pace && lastPace && std::strcmp(pace, lastPace) == 0)) {
                engine::Log::Info(std::string("kelvo-client: frames ") + (pace ? std::string("paced: ") + pace : "unpaced") +
                                  " (frame " + std::to_string(player.timeState().frameCount) + ")");
                lastPace = pace;
            }
            if (!pace) nextFrame = now;
            else if (nextFrame > now) {
                // The wait ends early when what held the pace was a transfer that has now ended.
                engine::WebRequest::WaitUntil(nextFrame, [] { return !kelvo::FramePacer::Paced(); });
                if (!kelvo::FramePacer::Paced()) nextFrame = std::chrono::steady_clock::now();
            }
            else nextFrame = now;
        }
        exitCode = player.exitCode();
        engine::Log::Info("kelvo-client: frames " + std::to_string(player.timeState().frameCount) + ", longest " +
                          std::to_string(longestFrame) + " ms (frame " + std::to_string(longestAt) + "); while downloading " +
                          std::to_string(downloadFrames) + ", longest " + std::to_string(longestDownloadFrame) + " ms");
        screen.Finish(player.timeState().frameCount);
        MessageBox::Dispose();
        // A run asked for a picture that never came must not read as a success to a script.
        if (!display.screenshotPath.empty() && !screen.screenshotWritten() && exitCode == 0) exitCode = 5;
    }
    engine::Log::Info("kelvo-client: exit code " + std::to_string(exitCode));
    engine::Log::SetFileSink("");
    return exitCode;
}
