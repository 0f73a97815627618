/*
 * Moves field values, object references and whole subtrees between live objects and plain data.
 * The getters and the Put overloads agree on the order of the numbers, so a written value reads
 * back the same. CloneObject ties the rest together: CaptureTree snapshots the original,
 * Instantiate builds the copy from that, and CopyRuntime then hands over state the fields don't
 * carry.
 */
#include "engine/ui/UiFields.h"

#include "engine/core/Log.h"

namespace engine::uifields {

namespace {
std::vector<double> Nums(const FieldMap& f, const std::string& key) { return f.GetNumbers(key); }
}  // namespace

// A list whose length isn't exactly two gives the whole fallback; the two are never mixed.
Vector2 GetVector2(const FieldMap& f, const std::string& key, Vector2 fallback) {
    auto n = Nums(f, key);
    return n.size() == 2 ? Vector2{float(n[0]), float(n[1])} : fallback;
}
Vector3 GetVector3(const FieldMap& f, const std::string& key, Vector3 fallback) {
    auto n = Nums(f, key);
    return n.size() == 3 ? Vector3{float(n[0]), float(n[1]), float(n[2])} : fallback;
}
Color GetColor(const FieldMap& f, const std::string& key, Color fallback) {
    auto n = Nums(f, key);
    if (n.size() == 4) return {float(n[0]), float(n[1]), float(n[2]), float(n[3])};
    // Three numbers are a colour without alpha, which becomes opaque.
    if (n.size() == 3) return {float(n[0]), float(n[1]), float(n[2]), 1};
    return fallback;
}
Rect GetRect(const FieldMap& f, const std::string& key, Rect fallback) {
    auto n = Nums(f, key);
    return n.size() == 4 ? Rect{float(n[0]), float(n[1]), float(n[2]), float(n[3])} : fallback;
}
void Put(FieldMap& f, const std::string& key, Vector2 v) { f.values[key] = std::vector<double>{v.x, v.y}; }
void Put(FieldMap& f, const std::string& key, Vector3 v) { f.values[key] = std::vector<double>{v.x, v.y, v.z}; }
void Put(FieldMap& f, const std::string& key, Color v) { f.values[key] = std::vector<double>{v.r, v.g, v.b, v.a}; }
void Put(FieldMap& f, const std::string& key, Rect v) {
    f.values[key] = std::vector<double>{v.x, v.y, v.width, v.height};
}

// An empty path gives `from` itself. Among live children with the same name the first one wins.
SceneObject* FindRelative(SceneObject* from, std::string_view path) {
    SceneObject* at = from;
    while (at && !path.empty()) {
        size_t slash = path.find('/');
        std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            // Above the root this becomes null, which ends the loop and leaves the whole path
            // unresolved.
            at = at->parent();
            continue;
        }
        SceneObject* next = nullptr;
        for (auto& c : at->children())
            if (c->name() == step && !c->IsDestroyed()) {
                next = c.get();
                break;
            }
        at = next;
    }
    return at;
}

std::string RelativePath(const SceneObject* from, const SceneObject* to) {
    if (!from || !to) return {};
    if (from == to) return ".";
    // Walk up from `from` until an ancestor of `to` is found.
    std::string up;
    // Each round tests one ancestor `a`, starting with `from` itself, and climbs from `to` until
    // it meets `a`. From A/B to A/C/D the first round misses and adds ".."; at A the chain holds
    // D, C, which is read backwards to give "../C/D".
    for (const SceneObject* a = from; a; a = a->parent()) {
        std::vector<const SceneObject*> chain;
        const SceneObject* b = to;
        while (b && b != a) {
            chain.push_back(b);
            b = b->parent();
        }
        if (b == a) {
            std::string path = up;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if (!path.empty()) path += '/';
                path += (*it)->name();
            }
            return path.empty() ? "." : path;
        }
        up += up.empty() ? ".." : "/..";
    }
    return {};
}

}  // namespace engine::uifields

namespace engine {

TemplateNode CaptureTree(const SceneObject* root) {
    TemplateNode node;
    node.name = root->name();
    node.active = root->activeSelf();
    node.layer = root->layer;
    node.tag = root->tag;
    node.localPosition = root->localPosition;
    node.localRotation = root->localRotation;
    node.localScale = root->localScale;
    for (auto& c : root->components()) {
        if (c->IsDestroyed()) continue;
        ComponentData data;
        data.type = c->TypeName();
        data.enabled = c->enabled();
        c->WriteFields(data.fields);
        node.components.push_back(std::move(data));
    }
    for (auto& child : root->children())
        if (!child->IsDestroyed()) node.children.push_back(CaptureTree(child.get()));
    return node;
}

namespace {
// Both trees have the same shape: the copy was just built from the original's snapshot.
void CopyRuntime(const SceneObject* from, SceneObject* to) {
    if (!from || !to) return;
    std::vector<const Component*> src;
    for (auto& c : from->components())
        if (!c->IsDestroyed()) src.push_back(c.get());
    size_t i = 0;
    // Pairs components by type name, in order. With A, B, C in the original and A, C in the copy,
    // B is skipped and C still meets C.
    for (auto& c : to->components()) {
        while (i < src.size() && std::string_view(src[i]->TypeName()) != c->TypeName()) ++i;
        if (i == src.size()) break;
        c->CopyRuntimeFrom(*src[i]);
        ++i;
    }
    std::vector<const SceneObject*> kids;
    for (auto& k : from->children())
        if (!k->IsDestroyed()) kids.push_back(k.get());
    // CaptureTree leaves destroyed children out, so `kids` does too; otherwise index k would pair
    // an object with the copy of its sibling.
    for (size_t k = 0; k < kids.size() && k < to->children().size(); ++k) CopyRuntime(kids[k], to->children()[k].get());
}
}  // namespace

SceneObject* CloneObject(const SceneObject* original, SceneObject* parent) {
    if (Object::IsNullOrDestroyed(original)) {
        Log::Warning("CloneObject: the object to copy is gone");
        return nullptr;
    }
    SceneObject* copy = Instantiate(CaptureTree(original), parent);
    // Needs the copy's components to exist already. A texture given to a TextureImage through
    // SetTexture, for example, has no path in the snapshot and reaches the copy only here.
    CopyRuntime(original, copy);
    return copy;
}

}  // namespace engine
