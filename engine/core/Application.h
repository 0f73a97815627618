#pragma once
// Application control and the device profile the player runs as.
#include <functional>
#include <optional>
#include <string>

namespace engine {

enum class RuntimePlatform { Android, IPhonePlayer, WindowsPlayer, OSXPlayer, WindowsEditor, OSXEditor, WebGLPlayer };

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };

class Application {
public:
    // "Android", "IPhonePlayer", ... as on the command line (--platform).
    static std::optional<RuntimePlatform> ParsePlatform(const std::string& name);
    static const char* PlatformName(RuntimePlatform platform);

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool isEditor();
    static bool isMobilePlatform();

    // The application package: a directory or a zip archive. Read-only.
    static void SetPackage(const std::string& directoryOrZip);
    static const std::string& packagePath();
    static bool packageIsArchive();
    // Where the package's content is read from, without a trailing separator: the directory itself,
    // or "<archive>!" so that "<archive>!/name" addresses an entry (see FileSystem).
    static std::string streamingAssetsPath();
    // The directory that holds the engine's own data (its parent is the package root on desktops).
    static std::string dataPath();
    // The writable directory (created when set).
    static void SetPersistentDataPath(const std::string& directory);
    static const std::string& persistentDataPath();

    static bool runInBackground();
    static void SetRunInBackground(bool run);
    // Seconds before the screen dims; kNeverSleep keeps it on.
    static constexpr int kNeverSleep = -1;
    static int sleepTimeout();
    static void SetSleepTimeout(int seconds);

    // Ends the player after the current frame with the exit code.
    static void Quit(int exitCode = 0);
    static bool isQuitting();

    // Low-memory notice: handlers run on the main thread during the platform-event phase after
    // RaiseLowMemory (which any thread may call).
    static int AddLowMemoryHandler(std::function<void()> handler);
    static void RemoveLowMemoryHandler(int handle);
    static void RaiseLowMemory();
    // Main thread, player loop: runs the handlers once per notice raised since the last call.
    static void DeliverLowMemory();

    static std::string clipboard();
    static void SetClipboard(const std::string& text);

    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability reachability);

    static std::string version();
    static void SetVersion(const std::string& version);

    // Back to the start-up state (tests).
    static void Reset();
};

}  // namespace engine
