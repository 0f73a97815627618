#pragma once
// Turns what a canvas's walk found (its graphics in draw order, with placement, clipping, stencil
// level and group alpha) into draw batches: consecutive graphics that share material, texture, clip
// rectangle and stencil state merge into one mesh in canvas space. When nothing changed since the
// last build (same graphics, meshes, placement, colours, materials and textures) the batches are
// kept as they are and only their sort order is refreshed.
//
// The batcher keeps, per graphic, a canvas-space copy of the graphic's mesh (its placement), reused
// while the graphic's mesh and matrix are unchanged: moving one panel re-places only its graphics.
// An entry is keyed by the graphic and checked against it on use, so a destroyed graphic's copy
// never serves another; copies of graphics that left the canvas are dropped at the next build.
//
// Main thread only; one per canvas.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiMatrix.h"

namespace engine {

enum class UiStencilOp : int { Keep = 0, Increment = 1, Decrement = 2 };

struct UiStencil {
    bool test = false;      // compare the stencil buffer with `ref` (equal passes)
    int ref = 0;
    UiStencilOp op = UiStencilOp::Keep;
    bool colorWrite = true;
    bool operator==(const UiStencil&) const = default;
};

// One draw: a mesh in canvas space with its state. Owned by the canvas's batcher; valid until its
// next build that changes anything (the canvas's batchVersion() moves) or until the canvas is
// disabled. A renderer that keeps anything derived from a batch keys it by that version.
struct UiBatch {
    std::shared_ptr<Material> material;  // null: the default UI material
    UiTexture texture;                   // empty: plain white
    std::vector<UiVertex> vertices;
    std::vector<uint32_t> indices;
    bool clip = false;
    Rect clipRect;  // canvas space; meaningful only when `clip`
    UiStencil stencil;
    int sortingOrder = 0;
};

// One graphic as a canvas's walk found it. `graphic` is valid for the pass that collected it (the
// walk runs at the start of each UI pass); `ref` says whether it is still alive after that.
struct CanvasEntry {
    Graphic* graphic = nullptr;
    UiMatrix toCanvas;
    float alpha = 1;
    bool blocksRaycasts = true;
    bool clip = false;
    Rect clipRect;
    UiStencil stencil;
    bool unmask = false;  // the stencil mask's closing draw: never ray cast
    // Ray casts below a stencil mask hit only inside the mask's rectangle (canvas space).
    bool hitClipSet = false;
    Rect hitClip;
    Ref<Graphic> ref;
};

class CanvasBatcher {
public:
    // Rebuilds the batches from `entries` when anything changed since the last build; `order` is
    // the sort order the canvas draws with. True when the batches were rebuilt.
    bool Build(const std::vector<CanvasEntry>& entries, int order);
    // Forgets the last build, so the next one rebuilds (the canvas was enabled again).
    void Invalidate() { m_lastKeys.clear(); }
    // Drops batches and copies (the canvas was disabled); the version moves.
    void Clear();

    const std::vector<UiBatch>& batches() const { return m_batches; }
    // Bumped whenever the batches were rebuilt or cleared.
    uint64_t version() const { return m_version; }

private:
    // What a build compares with the last one, per entry.
    struct Key {
        const Graphic* graphic;
        uint64_t meshVersion;
        float matrix[12];
        Color color;
        bool clip;
        Rect clipRect;
        UiStencil stencil;
        const Material* material;
        UiTexture texture;
        uint64_t textureLayout;
        bool operator==(const Key& o) const;
    };
    // A graphic's mesh in canvas space, for the mesh version and matrix it was made with.
    struct Placement {
        Ref<Graphic> owner;
        uint64_t meshVersion = 0;
        float matrix[12] = {};
        std::vector<UiVertex> vertices;
        Rect bounds;
        // The sub-mesh tags of the mesh's triangles in ascending order; empty when all are 0.
        std::vector<int> subMeshes;
        uint64_t usedInBuild = 0;
    };

    void MakeKeys(const std::vector<CanvasEntry>& entries);
    // True (and the sort order refreshed) when the keys equal the last build's.
    bool KeepIfUnchanged(int order);
    // The entry's placement, made again when its mesh or matrix changed.
    const Placement& Place(const CanvasEntry& entry, const Key& key);
    // True when a clipped entry lies wholly outside its clip rectangle (stencil draws never are).
    static bool Culled(const CanvasEntry& entry, const Placement& placed);
    // The last batch when it takes this state, else a new one.
    UiBatch& BatchFor(const std::shared_ptr<Material>& material, const CanvasEntry& entry, const Key& key, int order);
    // The whole mesh into one batch, tinted.
    void AppendWhole(const CanvasEntry& entry, const Key& key, const Placement& placed, int order);
    // One batch per sub-mesh tag, in tag order, each holding only the vertices its triangles use.
    void AppendBySubMesh(const CanvasEntry& entry, const Key& key, const Placement& placed, int order);
    // Copies of graphics this build did not use go.
    void DropUnusedPlacements();

    std::vector<UiBatch> m_batches;
    uint64_t m_version = 0;
    std::vector<Key> m_lastKeys;
    std::vector<Key> m_keys;
    std::unordered_map<const Graphic*, Placement> m_placements;
    uint64_t m_builds = 0;
    std::vector<uint32_t> m_remap;
};

}  // namespace engine
