/*
 * Turns scene names into live scenes and keeps the list of open ones, all in state that belongs to
 * the current Player. Synchronous and asynchronous loads both resolve the name to template nodes
 * first and finish in Activate, which opens the scene, builds its objects and runs the callbacks.
 * An asynchronous load waits in a pending list in between, moved on by a system registered at the
 * first such request. The active scene matters throughout, because new objects without a parent
 * are created in it.
 */
#include "engine/core/SceneManager.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/PlayerScenes.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

namespace engine {
namespace {

Player::Scenes& S() { return Player::Current().scenes(); }

// Build scenes win over sources, and the first match wins within each. A scene found in a source
// keeps build index -1.
std::optional<std::vector<TemplateNode>> Resolve(const std::string& name, int* buildIndex) {
    auto& s = S();
    *buildIndex = -1;
    for (size_t i = 0; i < s.build.size(); ++i)
        if (s.build[i].name == name) {
            *buildIndex = static_cast<int>(i);
            // Returned as a copy, so the nodes stay valid if a callback changes the build list
            // during the load.
            return s.build[i].roots;
        }
    for (auto& source : s.sources)
        if (auto roots = source->FindScene(name)) return roots;
    return std::nullopt;
}

// Shared last step of both kinds of load. The order matters: old scenes go, the new one becomes
// active, its objects are built, and only then do callbacks see it.
Scene* Activate(const std::string& name, int buildIndex, const std::vector<TemplateNode>& roots, LoadSceneMode mode) {
    auto& s = S();
    if (mode == LoadSceneMode::Single) {
        // Every open scene goes; persistent objects stay.
        auto old = std::move(s.loaded);
        // The list is emptied and the active pointer cleared before teardown, so code that runs
        // during it cannot reach a dying scene through the manager.
        s.loaded.clear();
        s.active = nullptr;
        for (auto& scene : old) scene->DestroyAll();
    }
    auto scene = std::make_unique<Scene>(name, buildIndex);
    scene->SetHandle(s.nextHandle++);
    Scene* raw = scene.get();
    s.loaded.push_back(std::move(scene));
    Scene* previousActive = s.active;
    s.active = raw;  // objects of the new scene are created in it
    for (const auto& node : roots) Instantiate(node);
    if (mode == LoadSceneMode::Single) {
        Player::Current().timeState().levelLoadTime = Player::Current().timeState().time;
    } else if (previousActive) {
        // An additive load only borrows the active slot while it builds. With no scene active
        // before, the new one keeps it.
        s.active = previousActive;
    }
    // Iterates over a copy, so a callback may add or remove callbacks without breaking the loop.
    // One removed during the loop still runs this time.
    auto callbacks = s.loadedCallbacks;
    for (auto& [handle, callback] : callbacks) callback(*raw, mode);
    return raw;
}

// Registers the loading system once; a non-zero handle means it is already there.
void EnsureSystem() {
    auto& s = S();
    if (s.systemHandle) return;
    // Asynchronous loads advance once per frame with the routines' inputs: first frame reads,
    // next frames hold at 0.9 until activation is allowed, then the scene is built.
    s.systemHandle = Player::Current().AddSystem(Phase::BeforeRoutines, [] {
        auto& sc = S();
        // No increment here: a finished load is erased, which slides the next one into slot i.
        for (size_t i = 0; i < sc.pending.size();) {
            auto& load = sc.pending[i];
            ++load.framesWaited;
            // With activation allowed from the start, the first pass reports 0.5, and the second
            // reports 0.9, builds the scene and completes, all in that pass.
            if (load.framesWaited == 1) {
                load.operation->SetProgress(0.5f);
                ++i;
                continue;
            }
            load.operation->SetProgress(0.9f);
            if (!load.operation->allowSceneActivation) {
                ++i;
                continue;
            }
            // Taken out of the list before Activate, whose callbacks may queue another load. That
            // could reallocate the list and leave the reference dangling.
            auto done = std::move(load);
            sc.pending.erase(sc.pending.begin() + static_cast<long>(i));
            Activate(done.name, done.buildIndex, done.roots, done.mode);
            done.operation->Complete();
        }
    });
}

std::string UnknownScene(const std::string& name) {
    return "Scene '" + name + "' couldn't be loaded: it is neither a build scene nor in an open pack";
}

std::string UnknownBuildIndex(int buildIndex) {
    return "Scene with build index " + std::to_string(buildIndex) + " couldn't be loaded: no such build scene";
}

// Always returns false, so a bool caller can return the result directly. The text is logged before
// it is moved into error.
bool CannotStart(std::string text, std::string* error) {
    Log::Error(text);
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

// Not a plain getter: with no active scene it creates and opens one named "Untitled", so callers
// get a usable scene even after the last one was unloaded.
Scene* SceneManager::GetActiveScene() {
    auto& s = S();
    if (!s.active) {
        // Never leave object creation without a scene.
        auto scene = std::make_unique<Scene>("Untitled", -1);
        scene->SetHandle(s.nextHandle++);
        s.active = scene.get();
        s.loaded.push_back(std::move(scene));
    }
    return s.active;
}

// A null or unloaded scene is ignored and the active scene stays as it was.
void SceneManager::SetActiveScene(Scene* scene) {
    if (scene && scene->isLoaded()) S().active = scene;
}

// Opens an empty scene without making it active; loaded callbacks do not run.
Scene* SceneManager::CreateScene(const std::string& name) {
    auto& s = S();
    auto scene = std::make_unique<Scene>(name, -1);
    scene->SetHandle(s.nextHandle++);
    Scene* raw = scene.get();
    s.loaded.push_back(std::move(scene));
    return raw;
}

int SceneManager::sceneCount() { return static_cast<int>(S().loaded.size()); }

Scene* SceneManager::GetSceneAt(int index) {
    auto& s = S();
    if (index < 0 || index >= static_cast<int>(s.loaded.size())) return nullptr;
    return s.loaded[index].get();
}

// Returns the first match in opening order. The persistent scene is kept outside this list and is
// not found here.
Scene* SceneManager::GetSceneByName(const std::string& name) {
    for (auto& scene : S().loaded)
        if (scene->name() == name) return scene.get();
    return nullptr;
}

Scene* SceneManager::PersistentScene() { return S().persistent.get(); }

int SceneManager::AddBuildScene(const std::string& name, std::vector<TemplateNode> roots) {
    auto& s = S();
    s.build.push_back({name, std::move(roots)});
    // The new entry's position is its build index, so the first scene added gets 0.
    return static_cast<int>(s.build.size()) - 1;
}

int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(S().build.size()); }

std::string SceneManager::GetBuildSceneName(int buildIndex) {
    auto& s = S();
    if (buildIndex < 0 || buildIndex >= static_cast<int>(s.build.size())) return {};
    return s.build[buildIndex].name;
}

void SceneManager::AddSource(std::shared_ptr<ISceneSource> source) { S().sources.push_back(std::move(source)); }

void SceneManager::RemoveSource(const std::shared_ptr<ISceneSource>& source) {
    auto& v = S().sources;
    v.erase(std::remove(v.begin(), v.end(), source), v.end());
}

bool SceneManager::LoadScene(const std::string& name, LoadSceneMode mode, std::string* error) {
    int buildIndex;
    auto roots = Resolve(name, &buildIndex);
    if (!roots) return CannotStart(UnknownScene(name), error);
    Activate(name, buildIndex, *roots, mode);
    return true;
}

bool SceneManager::LoadScene(int buildIndex, LoadSceneMode mode, std::string* error) {
    std::string name = GetBuildSceneName(buildIndex);
    // An empty name is how GetBuildSceneName reports an index out of range.
    if (name.empty()) return CannotStart(UnknownBuildIndex(buildIndex), error);
    return LoadScene(name, mode, error);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode, std::string* error) {
    int buildIndex;
    auto roots = Resolve(name, &buildIndex);
    if (!roots) {
        CannotStart(UnknownScene(name), error);
        return nullptr;
    }
    EnsureSystem();
    auto operation = std::make_shared<AsyncOperation>();
    // The resolved nodes are stored with the request, so removing the source later does not affect
    // this load.
    S().pending.push_back({name, std::move(*roots), mode, operation, buildIndex});
    return operation;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode, std::string* error) {
    std::string name = GetBuildSceneName(buildIndex);
    if (name.empty()) {
        CannotStart(UnknownBuildIndex(buildIndex), error);
        return nullptr;
    }
    return LoadSceneAsync(name, mode, error);
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(const std::string& name) {
    return UnloadSceneAsync(GetSceneByName(name));
}

// Objects are destroyed during the call; only the completion is posted to the player's queue.
// Returns null for a scene that is not in the open list, the persistent one included.
std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
    auto& s = S();
    auto it = std::find_if(s.loaded.begin(), s.loaded.end(), [scene](auto& p) { return p.get() == scene; });
    if (!scene || it == s.loaded.end()) return nullptr;
    auto operation = std::make_shared<AsyncOperation>();
    std::unique_ptr<Scene> owned = std::move(*it);
    s.loaded.erase(it);
    // The replacement is chosen before teardown, so objects created meanwhile do not land in the
    // dying scene. With none left, GetActiveScene makes one on demand.
    if (s.active == scene) s.active = s.loaded.empty() ? nullptr : s.loaded.front().get();
    owned->DestroyAll();
    // The shared_ptr keeps the emptied Scene alive as long as the posted callback, and makes the
    // lambda copyable, which a captured unique_ptr would not.
    Player::Current().queue().Post([operation, owned = std::shared_ptr<Scene>(std::move(owned))] { operation->Complete(); });
    return operation;
}

int SceneManager::OnSceneLoaded(std::function<void(Scene&, LoadSceneMode)> callback) {
    auto& s = S();
    int handle = s.nextCallback++;
    s.loadedCallbacks[handle] = std::move(callback);
    return handle;
}

void SceneManager::RemoveSceneLoaded(int handle) { S().loadedCallbacks.erase(handle); }

}  // namespace engine
