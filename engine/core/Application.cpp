/*
 * Holds the application's process-wide profile (platform, package and data paths, clipboard,
 * reachability, version) in one state object that the static methods read and write. Quitting is
 * passed on to the current player. Low-memory notices take two steps: raising one only bumps an
 * atomic counter, and the main thread later turns the count into handler calls.
 */
#include "engine/core/Application.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "engine/core/Player.h"

namespace engine {
namespace {
// Only lowMemoryRaised is atomic. The other fields have no lock, so they must not be changed while
// another thread uses them.
struct AppState {
    RuntimePlatform platform = RuntimePlatform::Android;
    std::string package;
    bool archive = false;
    std::string persistent;
    bool runInBackground = false;
    int sleepTimeout = 30;
    std::map<int, std::function<void()>> lowMemory;
    int nextHandle = 1;
    std::atomic<int> lowMemoryRaised{0};
    std::string clipboard;
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    std::string version = "1.0.0";
};
AppState& A() {
    // Built on first use, so it is ready even for calls made during static initialisation.
    static AppState state;
    return state;
}

}  // namespace

std::optional<RuntimePlatform> Application::ParsePlatform(const std::string& name) {
    static const std::map<std::string, RuntimePlatform> names = {
        {"Android", RuntimePlatform::Android},         {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
        {"WindowsPlayer", RuntimePlatform::WindowsPlayer}, {"OSXPlayer", RuntimePlatform::OSXPlayer},
        {"WindowsEditor", RuntimePlatform::WindowsEditor}, {"OSXEditor", RuntimePlatform::OSXEditor},
        {"WebGLPlayer", RuntimePlatform::WebGLPlayer}};
    // The match is exact and case-sensitive: "android" yields nullopt.
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

const char* Application::PlatformName(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
        case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
        case RuntimePlatform::OSXPlayer: return "OSXPlayer";
        case RuntimePlatform::WindowsEditor: return "WindowsEditor";
        case RuntimePlatform::OSXEditor: return "OSXEditor";
        case RuntimePlatform::WebGLPlayer: return "WebGLPlayer";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Android";
}

RuntimePlatform Application::platform() { return A().platform; }
void Application::SetPlatform(RuntimePlatform platform) { A().platform = platform; }
bool Application::isEditor() {
    return A().platform == RuntimePlatform::WindowsEditor || A().platform == RuntimePlatform::OSXEditor;
}
bool Application::isMobilePlatform() {
    return A().platform == RuntimePlatform::Android || A().platform == RuntimePlatform::IPhonePlayer;
}

// Stores an absolute, normalised path without trailing slashes, so later changes of the working
// directory do not matter and callers can append "/name". For example "/a/b/../c/" becomes "/a/c",
// while the root "/" keeps its slash.
void Application::SetPackage(const std::string& directoryOrZip) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(directoryOrZip, ec);
    std::string path = ec ? directoryOrZip : absolute.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    A().package = path;
    // Decided once, when the path is set. A path that does not exist counts as a directory.
    A().archive = std::filesystem::is_regular_file(path, ec);
}
const std::string& Application::packagePath() { return A().package; }
bool Application::packageIsArchive() { return A().archive; }
std::string Application::streamingAssetsPath() { return A().archive ? A().package + "!" : A().package; }
// For the archive "/a/game.zip" this gives "/a/game.zip!/Data", for the directory "/a/game" it
// gives "/a/game/Data".
std::string Application::dataPath() { return A().archive ? A().package + "!/Data" : A().package + "/Data"; }

void Application::SetPersistentDataPath(const std::string& directory) {
    std::error_code ec;
    // A failure to create the directory is not reported; the path is stored all the same and shows
    // up when a file is written there.
    std::filesystem::create_directories(directory, ec);
    auto absolute = std::filesystem::absolute(directory, ec);
    std::string path = ec ? directory : absolute.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    A().persistent = path;
}
const std::string& Application::persistentDataPath() { return A().persistent; }

bool Application::runInBackground() { return A().runInBackground; }
void Application::SetRunInBackground(bool run) { A().runInBackground = run; }
int Application::sleepTimeout() { return A().sleepTimeout; }
void Application::SetSleepTimeout(int seconds) { A().sleepTimeout = seconds; }

void Application::Quit(int exitCode) {
    // Without a current player the request is dropped, and isQuitting stays false.
    if (Player* p = Player::TryCurrent()) p->RequestQuit(exitCode);
}
bool Application::isQuitting() {
    Player* p = Player::TryCurrent();
    return p && p->quitRequested();
}

int Application::AddLowMemoryHandler(std::function<void()> handler) {
    // Handles count up from 1 and are not reused, so removing an old handle cannot hit a newer
    // handler.
    int handle = A().nextHandle++;
    A().lowMemory[handle] = std::move(handler);
    return handle;
}
void Application::RemoveLowMemoryHandler(int handle) { A().lowMemory.erase(handle); }
void Application::RaiseLowMemory() { A().lowMemoryRaised.fetch_add(1); }
void Application::DeliverLowMemory() {
    // Reads and clears the count in one step, so a notice raised while handlers run is kept for
    // the next call. Two notices with three handlers make six calls.
    int raised = A().lowMemoryRaised.exchange(0);
    for (int i = 0; i < raised; ++i) {
        // Iterating over a copy lets a handler add or remove handlers safely. One removed midway
        // still runs for this notice but not for the next.
        auto handlers = A().lowMemory;
        for (auto& [handle, handler] : handlers) handler();
    }
}


std::string Application::clipboard() { return A().clipboard; }
void Application::SetClipboard(const std::string& text) { A().clipboard = text; }

NetworkReachability Application::internetReachability() { return A().reachability; }
void Application::SetInternetReachability(NetworkReachability reachability) { A().reachability = reachability; }

std::string Application::version() { return A().version; }
void Application::SetVersion(const std::string& version) { A().version = version; }

void Application::Reset() {
    // nextHandle is not rewound, so a handle kept from before the reset cannot remove a handler
    // added after it.
    AppState& a = A();
    a.platform = RuntimePlatform::Android;
    a.package.clear();
    a.archive = false;
    a.persistent.clear();
    a.runInBackground = false;
    a.sleepTimeout = 30;
    a.lowMemory.clear();
    a.lowMemoryRaised = 0;
    a.clipboard.clear();
    a.reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
}

}  // namespace engine
