/*
 * Keeps the tree of scene objects, their components and their transforms. An object is owned by
 * one list, its parent's children or its scene's roots, while m_parent and m_scene point back
 * without owning; moving an object means taking it out of one list and putting it in another.
 * Transforms are stored relative to the parent, and world values are computed by walking up.
 * Activity is cached per object and pushed down the tree by RefreshActive. Destruction disables
 * and tears down the subtree first, then hands its memory to the player's graveyard.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cassert>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/PlayerScenes.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

namespace engine {

SceneObject::SceneObject(std::string name) : Object(std::move(name)) {}

SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
    assert(Player::IsMainThread() && "scene objects are created on the main thread");
    std::unique_ptr<SceneObject> object(new SceneObject(std::move(name)));
    SceneObject* raw = object.get();
    // A destroyed parent is treated like none: the new object becomes a root of the active scene.
    if (parent && !parent->IsDestroyed()) {
        raw->m_parent = parent;
        raw->m_scene = parent->m_scene;
        // Copying the flag is enough here, since a new object has no components or children to
        // refresh.
        raw->m_activeInHierarchy = parent->m_activeInHierarchy;
        parent->m_children.push_back(std::move(object));
    } else {
        Scene* scene = SceneManager::GetActiveScene();
        raw->m_scene = scene;
        scene->AdoptRoot(std::move(object));
    }
    return raw;
}

namespace {
SceneObject* FindByName(const std::vector<std::unique_ptr<SceneObject>>& list, std::string_view name) {
    for (auto& o : list) {
        // Skipping the whole subtree loses nothing, because nothing below an inactive object is
        // active.
        if (o->IsDestroyed() || !o->activeInHierarchy()) continue;
        if (o->name() == name) return o.get();
        if (auto* found = FindByName(o->children(), name)) return found;
    }
    return nullptr;
}
}  // namespace

// A plain name is searched depth first through the loaded scenes, then the persistent one. A name
// with a slash is a path whose first part must be a root: "/Root/Arm/Hand" looks for root "Root",
// then "Arm/Hand" below it.
SceneObject* SceneObject::Find(std::string_view nameOrPath) {
    Player* player = Player::TryCurrent();
    if (!player) return nullptr;
    auto& scenes = player->scenes();
    std::vector<Scene*> all;
    for (auto& s : scenes.loaded) all.push_back(s.get());
    all.push_back(scenes.persistent.get());
    if (nameOrPath.find('/') != std::string_view::npos) {
        std::string_view path = nameOrPath;
        if (!path.empty() && path.front() == '/') path.remove_prefix(1);
        auto slash = path.find('/');
        std::string_view rootName = path.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        for (Scene* scene : all) {
            for (auto& root : scene->roots()) {
                if (root->IsDestroyed() || root->name() != rootName) continue;
                SceneObject* found = rest.empty() ? root.get() : root->FindChild(rest);
                // FindChild also walks through inactive objects, so activity is checked on the
                // result. If it fails, the search goes on with the next root of that name.
                if (found && found->activeInHierarchy()) return found;
            }
        }
        return nullptr;
    }
    for (Scene* scene : all)
        if (auto* found = FindByName(scene->roots(), nameOrPath)) return found;
    return nullptr;
}

// Moves the whole tree that contains the object, since only roots are listed by a scene.
void SceneObject::DontDestroyOnLoad(SceneObject* object) {
    if (Object::IsNullOrDestroyed(object)) return;
    SceneObject* root = object->root();
    Scene* persistent = SceneManager::PersistentScene();
    if (root->m_scene == persistent) return;
    auto owned = root->DetachFromOwner();
    owned->SetSceneRecursive(persistent);
    persistent->AdoptRoot(std::move(owned));
}

SceneObject* SceneObject::root() {
    SceneObject* o = this;
    while (o->m_parent) o = o->m_parent;
    return o;
}

SceneObject* SceneObject::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return m_children[index].get();
}

// Follows the path one level at a time, taking the first live child with each name and never
// backtracking: with two children "A", only the first is searched for "A/B". An empty path gives
// null, not this object.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* current = this;
    while (!path.empty() && current) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const SceneObject* next = nullptr;
        for (auto& child : current->m_children)
            if (!child->IsDestroyed() && child->name() == part) {
                next = child.get();
                break;
            }
        current = next;
    }
    return const_cast<SceneObject*>(current == this ? nullptr : current);
}

std::string SceneObject::Path() const {
    std::string path = name();
    for (const SceneObject* o = m_parent; o; o = o->m_parent) path = o->name() + "/" + path;
    return path;
}

std::vector<std::unique_ptr<SceneObject>>& SceneObject::OwnerList() {
    return m_parent ? m_parent->m_children : m_scene->rootList();
}

// The object must be in its owner list. The caller has to keep the returned pointer, or the
// subtree is freed. m_scene stays set, so an object detached from a parent can still become a root
// of the same scene.
std::unique_ptr<SceneObject> SceneObject::DetachFromOwner() {
    auto& list = OwnerList();
    auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
    std::unique_ptr<SceneObject> owned = std::move(*it);
    list.erase(it);
    m_parent = nullptr;
    return owned;
}

void SceneObject::SetSceneRecursive(Scene* scene) {
    m_scene = scene;
    for (auto& child : m_children) child->SetSceneRecursive(scene);
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
    if (parent == m_parent || IsDestroyed()) return;
    // The walk starts at the new parent itself, so parenting an object to itself is refused too. A
    // cycle would make root() and the other upward walks endless.
    for (SceneObject* p = parent; p; p = p->m_parent)
        if (p == this) {
            Log::Error("SetParent: cannot parent '" + name() + "' under its own descendant");
            return;
        }
    // Read before detaching, because the world position depends on the old parent.
    Vector3 world = position();
    auto owned = DetachFromOwner();
    if (parent) {
        m_parent = parent;
        SetSceneRecursive(parent->m_scene);
        parent->m_children.push_back(std::move(owned));
    } else {
        m_scene->AdoptRoot(std::move(owned));
    }
    // Only the position is preserved; local rotation and scale now apply under the new parent.
    // World (12,0,0) under an unrotated, unscaled parent at (10,0,0) becomes local (2,0,0).
    if (worldPositionStays) SetPosition(world);
    RefreshActive(m_parent ? m_parent->m_activeInHierarchy : true);
}

int SceneObject::GetSiblingIndex() const {
    auto& list = const_cast<SceneObject*>(this)->OwnerList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

void SceneObject::SetSiblingIndex(int index) {
    auto& list = OwnerList();
    int current = GetSiblingIndex();
    index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    if (current < 0 || current == index) return;
    auto owned = std::move(list[current]);
    list.erase(list.begin() + current);
    // The index is the final place, counted after removal: moving A to 2 in A,B,C,D leaves B,C,D,
    // then gives B,C,A,D.
    list.insert(list.begin() + index, std::move(owned));
}

void SceneObject::SetActive(bool active) {
    if (m_activeSelf == active || IsDestroyed()) return;
    m_activeSelf = active;
    // Under an inactive parent only m_activeSelf changes; it takes effect when the parent becomes
    // active.
    RefreshActive(m_parent ? m_parent->m_activeInHierarchy : true);
}

void SceneObject::RefreshActive(bool parentActive) {
    bool now = parentActive && m_activeSelf;
    // An unchanged state ends the walk, so a child switched off by itself keeps its subtree off
    // when the parent is activated.
    if (now == m_activeInHierarchy) return;
    m_activeInHierarchy = now;
    // Components first on activation (parents awake before children), children first on deactivation.
    if (now) {
        // Indexing rereads the size on each pass, so the loop survives a component being added
        // during Refresh.
        for (size_t i = 0; i < m_components.size(); ++i) m_components[i]->Refresh();
        for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->RefreshActive(m_activeInHierarchy);
    } else {
        for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->RefreshActive(false);
        for (size_t i = 0; i < m_components.size(); ++i) m_components[i]->Refresh();
    }
}

Vector3 SceneObject::TransformPoint(Vector3 local) const {
    // Scale, then rotate, then move: with scale 2, no rotation and position (5,0,0), local (1,0,0)
    // becomes (7,0,0) in the parent's space.
    Vector3 p = localRotation.Rotate(local.Scale(localScale)) + localPosition;
    return m_parent ? m_parent->TransformPoint(p) : p;
}

// Undoes TransformPoint from the outermost parent inwards, with the steps reversed. An axis with
// zero scale cannot be inverted and yields 0 instead of a division by zero.
Vector3 SceneObject::InverseTransformPoint(Vector3 world) const {
    Vector3 p = m_parent ? m_parent->InverseTransformPoint(world) : world;
    p = localRotation.Inverse().Rotate(p - localPosition);
    auto inv = [](float s) { return s == 0 ? 0.0f : 1.0f / s; };
    return {p.x * inv(localScale.x), p.y * inv(localScale.y), p.z * inv(localScale.z)};
}

Vector3 SceneObject::position() const { return m_parent ? m_parent->TransformPoint(localPosition) : localPosition; }

void SceneObject::SetPosition(Vector3 world) { localPosition = m_parent ? m_parent->InverseTransformPoint(world) : world; }

Quaternion SceneObject::rotation() const { return m_parent ? m_parent->rotation() * localRotation : localRotation; }

void SceneObject::SetRotation(Quaternion world) {
    localRotation = m_parent ? m_parent->rotation().Inverse() * world : world;
}

// Directions are only rotated; position and scale do not affect them.
Vector3 SceneObject::TransformDirection(Vector3 local) const { return rotation().Rotate(local); }

Vector3 SceneObject::InverseTransformDirection(Vector3 world) const { return rotation().Inverse().Rotate(world); }

void SceneObject::Rotate(Vector3 degrees, bool relativeToWorld) {
    const Quaternion turn = Quaternion::Euler(degrees);
    // Multiplying on the left turns about the world axes, on the right about the object's own.
    if (relativeToWorld) SetRotation(turn * rotation());
    else localRotation = localRotation * turn;
}

void SceneObject::LookAt(Vector3 worldPoint, Vector3 worldUp) {
    const Vector3 forward = worldPoint - position();
    // A point at the object's own position gives no direction, so the rotation is left alone.
    if (forward.Length() == 0) return;
    SetRotation(Quaternion::LookRotation(forward, worldUp));
}

// Multiplies scales per axis and ignores rotation, so it is not exact for a rotated object under
// an unevenly scaled parent.
Vector3 SceneObject::lossyScale() const { return m_parent ? m_parent->lossyScale().Scale(localScale) : localScale; }

Component* SceneObject::AddComponent(std::string_view typeName) {
    auto component = ComponentRegistry::Create(typeName);
    if (!component) {
        Log::Error("AddComponent: unknown component type '" + std::string(typeName) + "' on '" + name() + "'");
        return nullptr;
    }
    return AddComponentInstance(std::move(component));
}

Component* SceneObject::AddComponentInstance(std::unique_ptr<Component> component) {
    assert(Player::IsMainThread() && "components are added on the main thread");
    Component* raw = component.get();
    raw->Attach(this);
    // Stored before Refresh, so code run from there can already find the component on this object.
    m_components.push_back(std::move(component));
    if (!IsDestroyed()) raw->Refresh();
    return raw;
}

Component* SceneObject::GetComponent(std::string_view typeName) const {
    for (auto& c : m_components)
        if (!c->IsDestroyed() && typeName == c->TypeName()) return c.get();
    return nullptr;
}

void SceneObject::RemoveDestroyedComponents() {
    Player* player = Player::TryCurrent();
    for (size_t i = 0; i < m_components.size();) {
        if (m_components[i]->IsDestroyed()) {
            if (player) player->Bury(std::move(m_components[i]));
            // The next element moves into slot i, so i is not advanced. Without a player the
            // component is freed here.
            m_components.erase(m_components.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void SceneObject::TeardownRecursive() {
    // Everything in the subtree is disabled before anything is destroyed.
    if (m_activeInHierarchy) {
        // Clearing the object's own flag keeps a later refresh from the parent from enabling it
        // again.
        m_activeSelf = false;
        RefreshActive(false);
    }
    for (auto& child : m_children) child->TeardownRecursive();
    for (auto& c : m_components) c->Teardown();
    MarkDestroyed();
}

void SceneObject::DestroyDeferred() {
    // Repeated requests queue the object only once.
    if (m_pendingDestroy) return;
    m_pendingDestroy = true;
    Player::Current().QueueDestroy(this);
}

void SceneObject::DestroyNow() {
    // Runs while the object is still attached, so teardown can still reach its parent and scene.
    TeardownRecursive();
    Player* player = Player::TryCurrent();
    auto owned = DetachFromOwner();
    // Without a player, the subtree is freed when owned goes out of scope, so nothing may touch
    // this object afterwards.
    if (player)
        player->Bury(std::move(owned));
}

}  // namespace engine
