#pragma once
// A canvas: the root of a UI subtree that is drawn together. Each frame the UI pass walks the
// canvas's objects in hierarchy order, collects its graphics with their placement, the clip rects of
// rectangular masks, the stencil levels of stencil masks and the alpha of groups, and hands them to
// its CanvasBatcher, which merges consecutive graphics that share material, texture, clip and
// stencil state into draw batches (and keeps the last frame's when nothing changed).
//
// A nested canvas draws its subtree itself, after its parent canvas, ordered by sort order.
// Overlay canvases live in screen pixels: the root's rectangle is the screen divided by the scale
// factor, its scale is the scale factor. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/CanvasBatcher.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/UiMatrix.h"

namespace engine {

enum class RenderMode : int { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// Vertex channels beyond position, colour and the first texture coordinate that a canvas passes
// to its shaders. Bit flags.
enum AdditionalCanvasShaderChannels : uint32_t {
    kChannelNone = 0,
    kChannelTexCoord1 = 1,
    kChannelTexCoord2 = 2,
    kChannelTexCoord3 = 4,
    kChannelNormal = 8,
    kChannelTangent = 16,
};

class Camera;

// Where a screen point (pixels, bottom-left origin) lies in world space for the UI object's root
// canvas: on the canvas plane seen through its camera for a camera-mode canvas, else (x, y, 0).
Vector3 ScreenToUiWorld(const SceneObject* uiObject, Vector2 screen);

class Canvas : public Component {
    KELVO_COMPONENT(Canvas)
public:
    RenderMode renderMode() const { return m_renderMode; }
    void SetRenderMode(RenderMode mode) { m_renderMode = mode; }
    int sortingOrder() const { return m_sortingOrder; }
    void SetSortingOrder(int order) { m_sortingOrder = order; }
    // For a nested canvas: use its own sort order instead of its parent's.
    bool overrideSorting() const { return m_overrideSorting; }
    void SetOverrideSorting(bool on) { m_overrideSorting = on; }
    float scaleFactor() const { return m_scaleFactor; }
    // Refused when not finite or not above zero.
    void SetScaleFactor(float factor);
    float referencePixelsPerUnit() const { return m_referencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float v) {
        if (v > 0) m_referencePixelsPerUnit = v;
    }
    uint32_t additionalShaderChannels() const { return m_channels; }
    void SetAdditionalShaderChannels(uint32_t channels) { m_channels = channels; }
    float planeDistance() const { return m_planeDistance; }
    void SetPlaneDistance(float d) { m_planeDistance = d; }
    // Camera mode: the camera the canvas faces at `planeDistance` and is drawn by. Without one (or
    // in overlay mode) the canvas is drawn over everything in screen pixels.
    Camera* worldCamera() const;
    void SetWorldCamera(Camera* camera);
    // True when the canvas is drawn by `worldCamera` rather than as a screen overlay.
    bool drawnByCamera() const;

    bool isRootCanvas() const;
    Canvas* rootCanvas();
    // The sort order this canvas draws with (its own, or its parent's when not overriding).
    int renderOrder() const;

    // Canvas space to world space (overlay: screen pixels).
    UiMatrix canvasToWorld() const;

    // What the last UI pass produced (ownership and validity: UiBatch in CanvasBatcher.h).
    const std::vector<UiBatch>& batches() const { return m_batcher.batches(); }
    // Bumped whenever the batches were rebuilt.
    uint64_t batchVersion() const { return m_batcher.version(); }
    // Nested canvases found in this canvas's subtree in the last walk, in hierarchy order.
    const std::vector<Canvas*>& nestedCanvases() const { return m_nested; }

    // One graphic as the walk found it, in draw order (first drawn first).
    using Entry = CanvasEntry;
    // Walks the subtree now (layout brought up to date first).
    const std::vector<Entry>& CollectEntries();
    const std::vector<Entry>& entries() const { return m_entries; }

    // The UI pass's batching: walk (unless the entries were just collected), then let the batcher
    // rebuild the batches when anything changed. True when batches were rebuilt.
    bool BuildBatches(bool collect = true);

    // Sizes the root rectangle of an overlay (or camera) root canvas to the screen.
    void UpdateRootRect();

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    void OnEnable() override;
    void OnDisable() override;
    uint32_t WantedCallbacks() const override { return 0; }

private:
    struct WalkState;
    void Walk(SceneObject* object, const UiMatrix& toCanvas, WalkState state, bool isSelf);

    RenderMode m_renderMode = RenderMode::ScreenSpaceOverlay;
    int m_sortingOrder = 0;
    bool m_overrideSorting = false;
    float m_scaleFactor = 1;
    float m_referencePixelsPerUnit = 100;
    uint32_t m_channels = kChannelNone;
    float m_planeDistance = 100;
    ObjectField<Camera> m_worldCamera;

    std::vector<Entry> m_entries;
    bool m_relayout = false;
    std::vector<Canvas*> m_nested;
    CanvasBatcher m_batcher;
};

}  // namespace engine
