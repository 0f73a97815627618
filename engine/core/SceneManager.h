#pragma once
// Scenes by name or build index, loaded synchronously or asynchronously (with held activation),
// replacing the open scenes or added to them, and unloaded.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/AsyncOperation.h"

namespace engine {

class Scene;
struct TemplateNode;

enum class LoadSceneMode { Single = 0, Additive = 1 };

// Something that can build a scene by name: the build's own scene list, or open packs.
class ISceneSource {
public:
    virtual ~ISceneSource() = default;
    // The scene's root nodes, or nothing when this source does not know the name.
    virtual std::optional<std::vector<TemplateNode>> FindScene(const std::string& name) = 0;
};

class SceneManager {
public:
    static Scene* GetActiveScene();
    static void SetActiveScene(Scene* scene);
    static Scene* CreateScene(const std::string& name);
    static int sceneCount();
    static Scene* GetSceneAt(int index);
    static Scene* GetSceneByName(const std::string& name);
    // The scene that holds objects marked to survive scene changes.
    static Scene* PersistentScene();

    // Scenes built into the client, in build-index order.
    static int AddBuildScene(const std::string& name, std::vector<TemplateNode> roots);
    static int sceneCountInBuildSettings();
    static std::string GetBuildSceneName(int buildIndex);
    static void AddSource(std::shared_ptr<ISceneSource> source);
    static void RemoveSource(const std::shared_ptr<ISceneSource>& source);

    // A load that cannot start (no source knows the scene) is logged as an error and reported by
    // the result; `error`, when given, receives the same sentence, which names the scene.
    // Synchronous: the scene exists when the call returns. False when no source knows it.
    static bool LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single, std::string* error = nullptr);
    static bool LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single, std::string* error = nullptr);
    // Asynchronous: progress over frames, held at 0.9 while allowSceneActivation is false.
    // Null when no source knows the scene: no operation runs, none will complete.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single,
                                                          std::string* error = nullptr);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single,
                                                          std::string* error = nullptr);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(const std::string& name);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene* scene);

    // Called with (scene, mode) after a scene has been loaded and activated.
    static int OnSceneLoaded(std::function<void(Scene&, LoadSceneMode)> callback);
    static void RemoveSceneLoaded(int handle);
};

}  // namespace engine
