#pragma once
// The per-frame UI pass, run at the player's render phase: size the Screen to the surface (when
// one is set), let canvases size their roots, run the before-pass steps, rebuild dirty rectangles
// (parents before children), rebuild the meshes of dirty graphics, then let
// every root canvas produce its draw batches and hand them to the submitter (the renderer's UI
// step; none on the null path). Also runs on demand (EnsureLayout) for readers that need fresh
// positions between passes (ray casts, corner queries).
//
// Installed into the current player on first use; state from an earlier player is dropped.
// Main thread only.
#include <functional>
#include <vector>

namespace engine {

class UiRect;
class Graphic;
class Canvas;

class UiUpdate {
public:
    static void MarkLayoutDirty(UiRect* rect);
    static void MarkGraphicDirty(Graphic* graphic);
    static void RegisterCanvas(Canvas* canvas);
    static void UnregisterCanvas(Canvas* canvas);
    // Canvases enabled now, in enable order (destroyed ones removed).
    static std::vector<Canvas*> Canvases();

    // Rebuilds pending rectangles now (cheap when nothing is pending).
    static void EnsureLayout();
    // The whole pass: layout, canvas roots, meshes, batches, submit.
    static void PerformUpdate();
    // The pass unless it already ran in this frame (the renderer and the player's render phase
    // both ask for it; whichever comes first does the work).
    static void PerformUpdateOnce();

    // Steps that place what the pass draws from positions the frame has settled (a highlight that
    // follows a control moved by a script, a scroll view or a tween): run at the start of every
    // pass, before the layout, in the order added. A step may add or remove steps; those added
    // wait for the next pass. Steps belong to the current player and go with it.
    static int AddBeforePass(std::function<void()> step);
    static void RemoveBeforePass(int handle);

    // Called once per frame with the root canvases, ordered back to front, after batching.
    using Submitter = std::function<void(const std::vector<Canvas*>&)>;
    static void SetSubmitter(Submitter submitter);

    // What the pass sizes the Screen to before it lays anything out: the renderer's back buffer
    // while a UiRenderer draws the canvases, so the pass runs once a frame at the right size
    // whichever of the player's UI step and the renderer's pre-render step comes first. Null: the
    // Screen keeps whatever size it was given. `owner` identifies the installer; ClearSurface
    // removes the surface only if that owner installed it. Survives a change of player.
    using Surface = std::function<void(int* width, int* height)>;
    static void SetSurface(const void* owner, Surface surface);
    static void ClearSurface(const void* owner);

    // Work done by the last pass (benchmarks and tests read it).
    struct Stats {
        int layoutRebuilds = 0;
        int meshRebuilds = 0;
        int batchRebuilds = 0;  // canvases whose batches were rebuilt
        int drawCalls = 0;
    };
    static const Stats& lastStats();

    // Makes sure the pass is hooked into the current player.
    static void Install();
};

}  // namespace engine
